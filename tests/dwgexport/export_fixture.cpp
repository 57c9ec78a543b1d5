#include "export_fixture.h"

#include <cstring>

#include "cmd_text.h"
#include "kslib/host.h"
#include "win32/codepage.h"

namespace qtest {

namespace {

Recorder g_rec;
std::string g_exe;

int RecordBox(const char* text, const char* caption, unsigned flags) {
    g_rec.messages.push_back(Message{text != nullptr ? text : "", caption != nullptr ? caption : "", flags});
    return g_rec.answer;
}

bool CountedDisk(std::uint64_t& clusters) {
    ++g_rec.disk_checks;
    if (g_rec.full_after >= 0 && g_rec.disk_checks > g_rec.full_after) {
        clusters = 20;  // not more than 20: full
        return true;
    }
    // Just one cluster above the reserve: the export asks again before every entity,
    // so that a test can make the disk full at the Nth entity.
    clusters = g_rec.plenty ? 1000000 : 21;
    return true;
}

}  // namespace

Recorder& Rec() { return g_rec; }

void InstallHooks(int language) {
    static std::uint32_t module = 0;
    if (module == 0) {
        std::string error;
        module = kshost::LoadModule(QTEST_PLUGIN, &error);
        ASSERT_NE(module, 0u) << error;
    }
    kshost::SetLanguage(language);
    quarnex::SetTextModule(module);
    auto& hooks = quarnex::platform::TestHooks();
    hooks.message_box = &RecordBox;
    hooks.free_clusters = &CountedDisk;
    g_rec.Reset();
}

std::string CmdTextOf(int id) {
    char buf[512] = {};
    quarnex::GetCmdString(quarnex::ModuleHandle(), id, buf, sizeof buf);
    return buf;
}

std::string Sjis(const std::string& utf8) { return ks::win32::Utf8ToSjis(utf8); }

void UseTemplateFolder(const std::string& install_dir) {
    // The template is looked for two folders above the program: <install>/CONFIG/ACAD.DWG.
    g_exe = install_dir + "/bin/kshost";
    quarnex::platform::TestHooks().executable_path = g_exe.c_str();
}

std::string UseBuildTemplate() {
    UseTemplateFolder(QTEST_INSTALL_DIR);
    return std::string(QTEST_INSTALL_DIR) + "/CONFIG/ACAD.DWG";
}

}  // namespace qtest
