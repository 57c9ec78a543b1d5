// The module entry of a plug-in DLL on Windows: the loader calls DllMain, which makes the
// module known to KS_LIB (its 32-bit module handle and its string tables) and hands the
// handle to the skeleton's KsModuleEntry, as the Linux host does after dlopen.
#include <windows.h>

#include <cstdint>

#include "framework/plugin.h"
#include "framework/resource_directory.h"

extern "C" const KsResDirectory KsResourceDirectory;  // the module's string tables (ks_rcgen)
// KS_LIB (platform/kslib/module_load_win32.cpp): the module record of a loaded DLL.
extern "C" std::uint32_t KsAttachModule(void* instance, const KsResDirectory* resources);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        KsModuleEntry(KsAttachModule(instance, &KsResourceDirectory), KS_PROCESS_ATTACH);
    } else if (reason == DLL_PROCESS_DETACH) {
        KsModuleEntry(KsModule().module, KS_PROCESS_DETACH);
    }
    return TRUE;
}
