// UNLHA32.DLL: the archive layer (ks_lha) as the updater binds it. The three entries below
// are what UNLHA32.def exports, by ordinal only; they are C functions with the host's calling
// convention for DLL calls (framework/export.h), so that a caller's function pointer types
// match on i686 as on x86_64.
#include "framework/export.h"
#include "lha/unlha.h"

extern "C" {

BOOL KS_CALL UnlhaExportMode6(BOOL value) { return UnlhaSetMode6(value); }
BOOL KS_CALL UnlhaExportMode8(BOOL value) { return UnlhaSetMode8(value); }
int KS_CALL UnlhaExportCommand(void* ownerWindow, LPCSTR commandLine, LPSTR output, DWORD outputSize) {
  return UnlhaCommand(ownerWindow, commandLine, output, outputSize);
}

}  // extern "C"
