/*
 * A fixture for whole-export tests, built on the shared hooks. SetUp gives each test a fresh temp
 * folder, a reset host session, the plug-in hooks, the build's template and default settings with
 * no origin shift. Load wraps an element list into a complete drawing text and loads it into the
 * host. Export then writes that drawing to a file and reads it back into dwg_, so the tests can
 * check it. The free helpers look up a block by name, and a layer or line-type name by index.
 */
#include "export_harness.h"

#include <filesystem>
#include <unistd.h>

#include "context.h"
#include "driver.h"
#include "geometry/tolerance.h"
#include "kslib/host.h"
#include "settings/store.h"

namespace qtest {

void ExportTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The pid plus the suite and test name keep parallel test processes and tests from sharing a
    // folder.
    dir_ = (std::filesystem::temp_directory_path() /
            ("quarnex_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name()))
               .string();
    // Clears anything left from an earlier run that failed and kept its folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + "/state");
    kshost::ResetSession();
    kshost::SetFolders(dir_ + "/state", dir_ + "/install");
    kshost::SetTolerances(0.001, 0.0001, 1.0);
    InstallHooks(1);
    UseBuildTemplate();
    const double tol[2] = {0.001, 0.0001};
    // The same distance and angle tolerances as SetTolerances above, for the calculation library.
    KsCAL_INIT(tol);
    quarnex::SettingsState& s = quarnex::Settings();
    quarnex::DefaultSettings(s.stored, quarnex::kGroupAll);
    // The working settings start as a copy of the stored defaults; tests then change only working.
    s.working = s.stored;
    s.options = quarnex::DwgOptions{};
    s.options.TIFFCTRL = 0;  // host coordinates unless a test asks for the shift
    // A zero shift leaves host coordinates unchanged until a test calls ComputeOriginShift.
    quarnex::Ctx().dx = quarnex::Ctx().dy = 0;
}

void ExportTest::TearDown() {
    // On failure the folder is kept, so the written file can be inspected.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
}

void ExportTest::Load(const std::string& elements, const std::string& extra, const std::string& header) {
    // extra is pasted straight after the header inside the top-level object, so it must begin with
    // a comma.
    const std::string text = R"({"format": "orvel-drawing", "version": 1, "header": )" + header + extra +
                             R"(, "elements": )" + elements + "}";
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(text, "test", &error)) << error;
}

int ExportTest::Export(const std::string& name) {
    out_ = dir_ + "/" + name;
    outcome_ = quarnex::ExportDrawing(out_.c_str());
    // The return value comes from the outcome, not from the file. A partly written file is still
    // read back so tests can inspect it.
    const int r = outcome_.Written() ? 1 : 0;
    // Cleared first, so when no file exists dwg_ is an empty drawing and not the previous export.
    dwg_ = txdwg::Drawing{};
    if (std::filesystem::exists(out_)) {
        std::string error;
        EXPECT_TRUE(ReadOurs(out_, dwg_, error)) << error;
    }
    return r;
}

const txdwg::Block* FindBlock(const txdwg::Drawing& d, const std::string& name) {
    for (const auto& b : d.blocks)
        if (b.name == name) return &b;
    return nullptr;
}

std::string LayerName(const txdwg::Drawing& d, int index) {
    // Out-of-range or negative indices give "?" instead of throwing, so a wrong index shows in the
    // failure text.
    return index >= 0 && static_cast<std::size_t>(index) < d.layers.size() ? d.layers[index].name : "?";
}

std::string LineTypeName(const txdwg::Drawing& d, int index) {
    // -1 and -2 are the special line-type indices, read back as BYLAYER and BYBLOCK.
    if (index == -1) return "BYLAYER";
    if (index == -2) return "BYBLOCK";
    return index >= 0 && static_cast<std::size_t>(index) < d.linetypes.size() ? d.linetypes[index].name : "?";
}

}  // namespace qtest
