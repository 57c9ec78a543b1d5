/*
 * Runs the shared command skeleton: KsModuleEntry keeps the module handle from process attach, and
 * StartCmd stores the host window, puts that handle into the registration block, hands the block
 * to the host, copies the argument and runs CmdMain. Parameter load and store look up their key
 * text through that same handle, so both need attach to have happened first.
 */
#include <cstdio>
#include <cstring>

#include "framework/host_interface.h"
#include "framework/plugin.h"

namespace {
KsModuleState g_module{};
}

KsModuleState& KsModule() { return g_module; }

std::int32_t KsModuleEntry(std::uint32_t module, std::uint32_t reason) {
    if (reason == KS_PROCESS_ATTACH) g_module.module = module;
    return 1;
}

std::int32_t KS_CALL StartCmd(std::uint32_t host_window, const char* argument) {
    g_module.host_window = host_window;
    g_module.para_block.word[KS_PARA_MODULE_WORD] = g_module.module;
    KsSetPara(host_window, &g_module.para_block);
    // The host passes at most 255 characters; anything longer is cut, never overrun.
    std::memset(g_module.argument, 0, sizeof g_module.argument);
    if (argument != nullptr) std::strncpy(g_module.argument, argument, sizeof g_module.argument - 1);
    CmdMain();
    return 0;
}

std::int32_t CmdParaLoad(const KsCmdParam& param) {
    char key[256] = {};
    VwGetCmdMessage(g_module.module, param.key_id, key, sizeof key);
    char def[256] = {};
    std::snprintf(def, sizeof def, "%d", param.default_value);
    char value[256] = {};
    KsCmdParaGet(param.section, key, def, value);
    // Forces termination even if the host filled the whole buffer.
    value[sizeof value - 1] = '\0';
    return KsParseDecimal(value);
}

void CmdParaStore(const KsCmdParam& param, std::int32_t value) {
    char text[256] = {};
    std::snprintf(text, sizeof text, "%d", value);
    char key[256] = {};
    VwGetCmdMessage(g_module.module, param.key_id, key, sizeof key);
    KsCmdParaSet(param.section, key, text);
}
