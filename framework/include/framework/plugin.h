// The command skeleton that every plug-in shares: module attach, StartCmd, the
// registration block and the one persisted command parameter.
//
// A plug-in supplies CmdMain (its command body) and, if it is interactive, a
// KsCmdParam describing where its parameter lives.
#pragma once

#include <cstdint>

#include "framework/decimal.h"
#include "framework/export.h"
#include "framework/events.h"

// Reasons passed to the module entry, as the host's loader gives them.
enum : std::uint32_t {
    KS_PROCESS_DETACH = 0,
    KS_PROCESS_ATTACH = 1,
    KS_THREAD_ATTACH = 2,
    KS_THREAD_DETACH = 3,
};

// Module-wide state of the skeleton (one instance per loaded plug-in).
struct KsModuleState {
    std::uint32_t module;      // own module handle, stored at process attach
    std::uint32_t host_window; // first argument of StartCmd
    char argument[256];        // copy of the StartCmd argument text
    KsParaBlock para_block;    // registration block; the host keeps its address
};

KsModuleState& KsModule();

// Where an interactive command keeps its parameter in the host's store.
struct KsCmdParam {
    const char* section;   // e.g. "Tessil"
    std::int32_t key_id;   // string id whose localized text is the key
    std::int32_t default_value;
};

// Fetch the parameter (default when never stored; a non-number gives 0).
std::int32_t CmdParaLoad(const KsCmdParam& param);
// Store the value as "%d" under the localized key.
void CmdParaStore(const KsCmdParam& param, std::int32_t value);

// Each plug-in defines its command body.
void CmdMain();

// Entry points (C linkage). Which of them leave the module is said by framework/plugin.map
// on Linux and by the module's .def file on Windows (framework/win32/), where the module
// entry is called from DllMain instead (framework/src/win32/plugin_dllmain.cpp).
#define KS_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
KS_PLUGIN_EXPORT std::int32_t KsModuleEntry(std::uint32_t module, std::uint32_t reason);
KS_PLUGIN_EXPORT std::int32_t KS_CALL StartCmd(std::uint32_t host_window, const char* argument);
KS_PLUGIN_EXPORT std::int32_t KS_CALL VwCmdSaveFg();
