// The host's own side of KS_LIB: what the kshost runner and the tests use to set up a
// session (drawing, plug-in modules, language, state folder, event script) and to read
// what the plug-in did (drawing, transcript). Plug-ins never include this header.
#pragma once

#include <cstdint>
#include <string>

#if defined(KS_LIB_BUILD)
#define KS_HOST_API __attribute__((visibility("default")))
#else
#define KS_HOST_API
#endif

namespace kshost {

// Loads a plug-in module with dlopen, makes its module record (the 32-bit module
// handle), finds its KsResourceDirectory and calls KsModuleEntry(module, 1) when the
// module has one. Returns the handle, or 0 with a message in *error.
KS_HOST_API std::uint32_t LoadModule(const std::string& path, std::string* error);
// KsModuleEntry(module, 0), dlclose, record freed. Unknown handles are ignored.
KS_HOST_API void UnloadModule(std::uint32_t module);
// The address of an exported symbol of a loaded module, or nullptr.
KS_HOST_API void* ModuleSymbol(std::uint32_t module, const char* name);

// Interface language: 1 English (texts 1033), 0 Japanese (1041).
KS_HOST_API void SetLanguage(std::int32_t language);

// Resets the whole session: empty drawing, default settings, no script, empty transcript.
KS_HOST_API void ResetSession();

}  // namespace kshost
