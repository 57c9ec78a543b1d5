// Loading plug-in DLLs on Windows: LoadLibraryW runs the plug-in's DllMain, which asks for
// its module record through KsAttachModule (framework/src/win32/plugin_dllmain.cpp); the
// record holds the DLL's instance and its string tables, as the Linux loader's does.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/export.h"
#include "framework/lowmem.h"
#include "framework/resource_directory.h"
#include "host_state.h"
#include "kslib/host.h"
#include "win32/codepage.h"

using kslib::S;

namespace {

// The record made by the DllMain of the module being loaded, for LoadModule to find.
std::uint32_t g_attached = 0;

std::wstring Wide(const std::string& path) {
    // Paths of the host's own arguments are UTF-8 at this edge, like the drawing files.
    auto utf16 = ks::win32::Utf8ToUtf16Strict(path);
    if (!utf16) return std::wstring(path.begin(), path.end());
    return std::wstring(utf16->begin(), utf16->end());
}

}  // namespace

extern "C" KS_EXPORT std::uint32_t KsAttachModule(void* instance, const KsResDirectory* resources) {
    auto* rec = static_cast<KsModuleRecord*>(KsLowAlloc(sizeof(KsModuleRecord)));
    if (rec == nullptr) return 0;
    std::memcpy(rec->magic, "KSMD", 4);
    rec->size = sizeof(KsModuleRecord);
    rec->dl_handle = instance;
    rec->resources = resources;
    wchar_t file[MAX_PATH];
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(instance), file, MAX_PATH);
    std::snprintf(rec->path, sizeof rec->path, "%s",
                  ks::win32::Utf16ToSjis(std::u16string(file, file + (n < MAX_PATH ? n : 0))).c_str());
    g_attached = KsLowAddr(rec);
    return g_attached;
}

namespace kshost {

std::uint32_t LoadModule(const std::string& path, std::string* error) {
    g_attached = 0;
    HMODULE dll = LoadLibraryW(Wide(path).c_str());
    if (dll == nullptr) {
        if (error != nullptr) *error = "cannot load the plug-in: " + path + " (error " + std::to_string(GetLastError()) + ")";
        return 0;
    }
    const std::uint32_t module = g_attached;
    const KsModuleRecord* rec = KsModuleOf(module);
    if (rec == nullptr || rec->dl_handle != dll) {
        FreeLibrary(dll);
        if (error != nullptr) *error = "not a plug-in of this host (no module record): " + path;
        return 0;
    }
    return module;
}

void UnloadModule(std::uint32_t module) {
    const KsModuleRecord* rec = KsModuleOf(module);
    if (rec == nullptr) return;
    FreeLibrary(static_cast<HMODULE>(rec->dl_handle));  // DllMain: KsModuleEntry(module, 0)
    if (S().registered_module == module) {
        S().registered_module = 0;
        S().para_block = nullptr;
    }
    auto* w = const_cast<KsModuleRecord*>(rec);
    std::memset(w->magic, 0, 4);
    KsLowFree(w);
}

void* ModuleSymbol(std::uint32_t module, const char* name) {
    const KsModuleRecord* rec = KsModuleOf(module);
    if (rec == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(rec->dl_handle), name));
}

}  // namespace kshost
