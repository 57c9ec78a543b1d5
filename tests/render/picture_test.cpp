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
#include "framework/host_interface.h"
#include "kslib/host.h"
#include "model.h"
#include "picture_compare.h"
#include "render/render.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1600;

using rendertest::Compare;
using rendertest::Draw;
using rendertest::Image;
using rendertest::kAllowedShareWithTexts;
using rendertest::kAllowedWithoutTexts;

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

    ksrender::Options o;
    o.base_dir = fs::path(source).parent_path().string();
    const ksrender::Window w = ksrender::HostDefaultWindow();
    int width = 0, height = 0;
    o.width = kWidth;
    ksrender::PictureSize(w, o, &width, &height);

    // The export moves the origin to the sheet's (or the raster's) lower-left corner.
    double dx = head.sheet_width / 2, dy = head.sheet_height / 2;
    if (VwRst_CHKRSTR() != 0) {
        KsRstSysInfo info{};
        info.size = sizeof info;
        VwRst_SYSINFO(&info);
        KsRasterDesc desc;
        std::memcpy(&desc, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.desc)), sizeof desc);
        dx = std::fabs(desc.width) / 2;
        dy = std::fabs(desc.height) / 2;
    }
    txdwg::Drawing d;
    ASSERT_TRUE(ksrender::ReadDwg(dwg.string(), &d, &error)) << error;
    // The limits frame the raster, not always the sheet: compared without frames.
    o.sheet_frame = false;
    // Members of a group without colour come out in colour 4 when groups are exploded.
    ksrender::Options os = o;
    if (mode.group == 1) os.colourless_group_colour = 4;
    // Dimensions written as single elements carry the plain line-end marks.
    os.plain_dimension_marks = mode.dimension == 1;
    const ksrender::Window wd = w.Shifted(dx, dy);
    for (bool texts : {true, false}) {
        os.texts = o.texts = texts;
        const std::string tag = name + (texts ? "" : ".lines");
        const Image src = Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, width, height, os); }, width, height,
                               out / (tag + ".png"));
        const Image back = Draw([&](cairo_t* cr) { ksrender::DrawDwg(cr, wd, width, height, o, d); }, width, height,
                                out / (tag + ".dwg.png"));
        const std::size_t n = Compare(src, back, out / (tag + ".diff.png"));
        const double share = double(n) / (double(width) * height);
        std::printf("%s: %zu pixels differ (%.4f%%)\n", tag.c_str(), n, 100 * share);
        if (texts)
            EXPECT_LE(share, kAllowedShareWithTexts) << n << " pixels differ; see " << (out / (tag + ".diff.png")).string();
        else
            EXPECT_LE(n, kAllowedWithoutTexts) << "see " << (out / (tag + ".diff.png")).string();
    }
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
