// Whole exports of the sample drawings in every group and dimension output mode, read by
// our reader and by the two independent readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dwgread.h"
#include "export_harness.h"
#include "kslib/host.h"
#include "settings/store.h"

using namespace quarnex;

namespace {

std::vector<std::string> SampleDrawings() {
    std::vector<std::string> out = {std::string(QTEST_DATA_DIR) + "/plan.json"};
    const std::filesystem::path shared = std::string(QTEST_SAMPLES_DIR);
    if (std::filesystem::is_directory(shared))
        for (const auto& e : std::filesystem::directory_iterator(shared))
            if (e.path().extension() == ".json") {
                std::ifstream in(e.path());
                std::stringstream text;
                text << in.rdbuf();
                if (text.str().find("orvel-drawing") != std::string::npos) out.push_back(e.path().string());
            }
    return out;
}

class Samples : public qtest::ExportTest, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    // Exports one sample drawing in this test's output modes; the file is OutputPath().
    void ExportSample(const std::string& drawing) {
        const auto [group_mode, dim_mode] = GetParam();
        std::string error;
        ASSERT_TRUE(kshost::LoadDrawing(drawing, &error)) << error;
        LoadSettings();  // no settings file: the defaults, with the drawing's layer names
        Settings().working.GroupOutputMode = group_mode;
        Settings().working.DimensionOutputMode = dim_mode;
        Settings().options.TIFFCTRL = 1;
        ComputeOriginShift();
        ASSERT_EQ(Export(std::filesystem::path(drawing).stem().string() + ".dwg"), 1);
        EXPECT_TRUE(qtest::Rec().messages.empty());
        ASSERT_FALSE(dwg_.model_space.entities.empty());
    }
};

TEST_P(Samples, ReadBackByEveryReader) {
    const auto [group_mode, dim_mode] = GetParam();
    for (const std::string& drawing : SampleDrawings()) {
        SCOPED_TRACE(drawing);
        ASSERT_NO_FATAL_FAILURE(ExportSample(drawing));

        std::map<std::string, int> ours;
        for (const auto& k : qtest::Kinds(dwg_.model_space)) ++ours[k];

        const nlohmann::json redwg = qtest::ReadIndependent("libredwg", OutputPath());
        EXPECT_TRUE(redwg.value("ok", false)) << redwg.dump().substr(0, 2000);
        const nlohmann::json dxfrw = qtest::ReadIndependent("libdxfrw", OutputPath());
        EXPECT_TRUE(dxfrw.value("ok", false)) << dxfrw.dump().substr(0, 2000);

        // Both readers find every model-space entity we wrote.
        int total = 0;
        for (const auto& [k, n] : ours) total += n;
        int redwg_total = 0, dxfrw_total = 0;
        for (const auto& [k, n] : redwg["entities"].items()) redwg_total += n.get<int>();
        for (const auto& [k, n] : dxfrw["entities"].items()) dxfrw_total += n.get<int>();
        EXPECT_EQ(redwg_total, total);
        EXPECT_EQ(dxfrw_total, total);
        EXPECT_EQ(redwg["entities"].value("LINE", 0), ours["LINE"]);
        EXPECT_EQ(redwg["entities"].value("TEXT", 0), ours["TEXT"]);
        EXPECT_EQ(redwg["entities"].value("INSERT", 0), ours["INSERT"]);

        if (std::filesystem::path(drawing).filename() == "plan.json") {
            // The Japanese texts and layer names come back as the same characters.
            std::vector<std::string> texts;
            for (const auto& e : redwg["model"])
                if (e.value("type", "") == "TEXT") texts.push_back(e.value("text", ""));
            if (dim_mode == 2 || group_mode == 2) {
                EXPECT_NE(std::find(texts.begin(), texts.end(), "平面図 1/100"), texts.end());
                EXPECT_NE(std::find(texts.begin(), texts.end(), "縦書きの注記"), texts.end());
                EXPECT_NE(std::find(texts.begin(), texts.end(), "ｶﾀｶﾅ ABC"), texts.end());
            }
            const auto& layers = redwg["layers"];
            EXPECT_NE(std::find(layers.begin(), layers.end(), "寸法"), layers.end());
            EXPECT_LT(redwg["layerColors"].value("HIDDEN-LAYER", 0), 0);  // off (this reader shows −256)
            EXPECT_EQ(dxfrw["layerColors"].value("HIDDEN-LAYER", 0), -7);
            // Blocks: one per group or figure-group reference in block mode, one per
            // dimension in dimension-figure mode; otherwise only FIRSTBLOCK.
            const auto& blocks = redwg["blocks"];
            const bool first = std::find(blocks.begin(), blocks.end(), "FIRSTBLOCK") != blocks.end();
            EXPECT_EQ(first, group_mode == 1 && dim_mode == 1);
        }
    }
}

// LibreDWG's own dwgread (KS_DWGREAD) reads every export without a warning or an error.
TEST_P(Samples, DwgreadFindsNothing) {
    const std::string dwgread = dwgtest::DwgreadProgram();
    if (dwgread.empty()) GTEST_SKIP() << dwgtest::kNoDwgread;
    for (const std::string& drawing : SampleDrawings()) {
        SCOPED_TRACE(drawing);
        ASSERT_NO_FATAL_FAILURE(ExportSample(drawing));
        const dwgtest::DwgreadReport r = dwgtest::RunDwgread(dwgread, OutputPath());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.success);
        EXPECT_TRUE(r.findings.empty()) << ::testing::PrintToString(r.findings);
    }
}

INSTANTIATE_TEST_SUITE_P(OutputModes, Samples,
                         ::testing::Values(std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}),
                         [](const auto& p) {
                             return "Group" + std::to_string(p.param.first) + "Dimension" +
                                    std::to_string(p.param.second);
                         });

}  // namespace
