// Loading plug-in modules on Linux: dlopen, the module record, KsModuleEntry.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/lowmem.h"
#include "framework/resource_directory.h"
#include "host_state.h"
#include "kslib/host.h"

using kslib::S;

namespace kshost {

// Opens the plug-in with all symbols bound at once, then places its record in the low arena, so
// the record's 32-bit address can serve as the module handle. A return of 0 means failure, with
// the reason in *error when error is given.
std::uint32_t LoadModule(const std::string& path, std::string* error) {
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        if (error != nullptr) *error = std::string("cannot load the plug-in: ") + dlerror();
        return 0;
    }
    auto* rec = static_cast<KsModuleRecord*>(KsLowAlloc(sizeof(KsModuleRecord)));
    if (rec == nullptr) {
        dlclose(dl);
        if (error != nullptr) *error = "no room in the low arena for the module record";
        return 0;
    }
    std::memcpy(rec->magic, "KSMD", 4);
    rec->size = sizeof(KsModuleRecord);
    rec->dl_handle = dl;
    // The resource directory is optional: a plug-in that does not export KsResourceDirectory gets
    // a null pointer here.
    rec->resources = static_cast<const KsResDirectory*>(dlsym(dl, "KsResourceDirectory"));
    std::snprintf(rec->path, sizeof rec->path, "%s", path.c_str());
    const std::uint32_t module = KsLowAddr(rec);
    using Entry = std::int32_t (*)(std::uint32_t, std::uint32_t);
    // KsModuleEntry, when exported, is told of the load with 1; its result is ignored.
    if (auto entry = reinterpret_cast<Entry>(dlsym(dl, "KsModuleEntry"))) entry(module, 1);
    return module;
}

// KsModuleEntry is called with 0 before dlclose, while its code is still mapped. If the module had
// registered through KsSetPara, the session forgets both the module and its parameter block before
// the record is freed.
void UnloadModule(std::uint32_t module) {
    const KsModuleRecord* rec = KsModuleOf(module);
    if (rec == nullptr) return;
    using Entry = std::int32_t (*)(std::uint32_t, std::uint32_t);
    if (auto entry = reinterpret_cast<Entry>(dlsym(rec->dl_handle, "KsModuleEntry"))) entry(module, 0);
    dlclose(rec->dl_handle);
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
    return rec == nullptr ? nullptr : dlsym(rec->dl_handle, name);
}

}  // namespace kshost
