// Pictures that must agree: every sample drawing is exported to DWG by QUARNEX run in
// kshost (as a user runs it), in every group and dimension output mode; the source
// drawing and the DWG read back are drawn at the same window and size and compared
// pixel by pixel after a small blur. Anti-aliasing and font differences stay below the
// threshold; a missing, moved, recoloured or rescaled element does not. The pictures
// and a difference image stay in the test's output folder (RENDER_TEST_OUT).
#include <cairo.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dwgexport/settings/store.h"
#include "txdwg/cdb.h"
#include "framework/host_interface.h"
#include "kslib/host.h"
#include "model.h"
#include "picture_compare.h"
#include "render/render.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Mode {
    int group, dimension;
};

class PictureTest : public ::testing::TestWithParam<std::tuple<const char*, Mode>> {};

TEST_P(PictureTest, ExportReadBackLooksLikeItsSource) {
    const std::string sample = std::get<0>(GetParam());
    const Mode mode = std::get<1>(GetParam());
    const std::string name = fs::path(sample).stem().string() + "_g" + std::to_string(mode.group) + "_d" +
                             std::to_string(mode.dimension);
    const fs::path out = fs::path(RENDER_TEST_OUT) / name;
    fs::remove_all(out);
    const fs::path install = out / "install";
    fs::create_directories(install / "CONFIG");
    fs::create_directories(install / "TEMP");
    fs::create_directories(out / "state");
    fs::copy_file(RENDER_TEMPLATE, install / "CONFIG" / "ACAD.DWG");
    // The export's settings: the defaults with this output mode.
    quarnex::ExportSettings settings{};
    quarnex::DefaultSettings(settings, quarnex::kGroupAll);
    settings.GroupOutputMode = mode.group;
    settings.DimensionOutputMode = mode.dimension;
    {
        std::ofstream f(install / "CONFIG" / "KELPIE.INI", std::ios::binary);
        f.write(reinterpret_cast<const char*>(&settings), sizeof settings);
    }
    const fs::path source = fs::path(KS_SAMPLES) / sample;
    const fs::path dwg = out / (name + ".dwg");
    ASSERT_EQ(Spawn({RENDER_KSHOST, RENDER_PLUGIN, "-d", source.string(), "-a", dwg.string(), "--state",
                     (out / "state").string(), "--install", install.string(), "-t", (out / "transcript.json").string()}),
              0);
    ASSERT_TRUE(fs::exists(dwg));
    {
        // The drawing lands on its sheet: every entity inside the limits (a drawing with a
        // raster background as well as one without).
        const std::string scratch = (out / (name + ".limits.dwg")).string();
        const std::int16_t db = CDBNew(dwg.string().c_str(), scratch.c_str());
        ASSERT_GE(db, 0) << CDBLastError();
        TxVariables vars{};
        ASSERT_EQ(CDBGetAllVariables(db, &vars), 1);
        CDBEndOperation(db);
        // The record is packed: its fields are copied out before gtest takes references.
        const double lim_x0 = vars.limmin.x, lim_y0 = vars.limmin.y;
        const double lim_x1 = vars.limmax.x, lim_y1 = vars.limmax.y;
        const double ext_x0 = vars.extmin.x, ext_y0 = vars.extmin.y;
        const double ext_x1 = vars.extmax.x, ext_y1 = vars.extmax.y;
        const double slack = 1e-9 * std::max(1.0, lim_x1 - lim_x0);
        EXPECT_GE(ext_x0, lim_x0 - slack) << sample;
        EXPECT_GE(ext_y0, lim_y0 - slack) << sample;
        EXPECT_LE(ext_x1, lim_x1 + slack) << sample;
        EXPECT_LE(ext_y1, lim_y1 + slack) << sample;
        EXPECT_LT(ext_x0, ext_x1) << sample;
    }

    std::string error;
    kshost::ResetSession();
    ASSERT_TRUE(kshost::LoadDrawing(source.string(), &error)) << error;
    KsDbHead head{};
    KsGET_DB_HEAD(&head);
    // The drawing scale is the ratio of paper to drawing: the sheet on paper is a sheet
    // of paper (between a postcard and the largest roll), not metres long or a speck.
    const double paper = head.sheet_width * head.scale;
    EXPECT_GT(paper, 90.0) << sample << ": sheet " << head.sheet_width << " at scale " << head.scale;
    EXPECT_LT(paper, 1500.0) << sample << ": sheet " << head.sheet_width << " at scale " << head.scale;

    rendertest::PictureDiff diff;
    ASSERT_TRUE(rendertest::CompareExportPictures(source, dwg, mode.group, mode.dimension, out, name, &diff, &error))
        << error;
    EXPECT_LE(diff.share_with_texts, rendertest::kAllowedShareWithTexts)
        << diff.with_texts << " pixels differ; see " << (out / (name + ".diff.png")).string();
    EXPECT_LE(diff.without_texts, rendertest::kAllowedWithoutTexts)
        << "see " << (out / (name + ".lines.diff.png")).string();
    if (!HasFailure()) fs::remove_all(install);
}

INSTANTIATE_TEST_SUITE_P(Samples, PictureTest,
                         ::testing::Combine(::testing::Values("floor_plan.json", "site.json"),
                                            ::testing::Values(Mode{1, 1}, Mode{1, 2}, Mode{2, 1}, Mode{2, 2})),
                         [](const auto& p) {
                             std::string s = fs::path(std::get<0>(p.param)).stem().string();
                             return s + "_group" + std::to_string(std::get<1>(p.param).group) + "_dim" +
                                    std::to_string(std::get<1>(p.param).dimension);
                         });

// The host's colours are the colours of the DWG colour numbers that the export's default
// colour map gives them.
TEST(HostColours, AreTheColoursOfTheDefaultColourMap) {
    quarnex::ExportSettings s{};
    quarnex::DefaultSettings(s, quarnex::kGroupColors);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ksrender::HostColour(i), ksrender::AciColour(s.ColorMap[i])) << "colour " << i;
}

}  // namespace
