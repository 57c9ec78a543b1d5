// UNLHA32.DLL: the archive layer (ks_lha) as the updater binds it. The three entries below
// are what UNLHA32.def exports, by ordinal only: C functions with the compiler's default C
// convention, __cdecl (the convention of KS_CALL for the plug-ins' entries), which is what a
// caller's function pointer types must name on i686; x86_64 has one convention.
#include "lha/unlha.h"

extern "C" {

BOOL UnlhaExportMode6(BOOL value) { return UnlhaSetMode6(value); }
BOOL UnlhaExportMode8(BOOL value) { return UnlhaSetMode8(value); }
int UnlhaExportCommand(void* ownerWindow, LPCSTR commandLine, LPSTR output, DWORD outputSize) {
  return UnlhaCommand(ownerWindow, commandLine, output, outputSize);
}

}  // extern "C"
