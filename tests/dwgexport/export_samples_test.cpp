// Whole exports of the sample drawings in every group and dimension output mode, read by
// our reader and by the two independent readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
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

struct Pt {
    double x = 0, y = 0;
};

Pt At(const nlohmann::json& p) {
    return p.is_object() ? Pt{p.value("x", 0.0), p.value("y", 0.0)} : Pt{};
}

// Points on the arc from angle a0 counter-clockwise to a1, its ends included.
void ArcPoints(Pt c, double r, double a0, double a1, std::vector<Pt>& out) {
    double sweep = std::fmod(a1 - a0, 2 * std::numbers::pi);
    if (sweep <= 0) sweep += 2 * std::numbers::pi;
    for (int k = 0; k <= 256; ++k) {
        const double a = a0 + sweep * k / 256;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

// What an entity that LibreDWG read covers, as points: ends, points on curves, a text's
// insertion point and the top of its first character; block references and dimensions
// through the entities of their blocks (which the export bases at the origin).
void EntityPoints(const nlohmann::json& e, const nlohmann::json& blocks, std::vector<Pt>& out, int depth = 0) {
    const std::string type = e.value("type", "");
    if (type == "LINE") {
        out.push_back(At(e["startPoint"]));
        out.push_back(At(e["endPoint"]));
    } else if (type == "CIRCLE") {
        ArcPoints(At(e["center"]), e.value("radius", 0.0), 0, 2 * std::numbers::pi, out);
    } else if (type == "ARC") {
        ArcPoints(At(e["center"]), e.value("radius", 0.0), e.value("startAngle", 0.0), e.value("endAngle", 0.0), out);
    } else if (type == "TEXT") {
        const Pt p = At(e["startPoint"]);
        const double h = e.value("textHeight", 0.0), a = e.value("rotation", 0.0);
        out.push_back(p);
        out.push_back({p.x - h * std::sin(a), p.y + h * std::cos(a)});
    } else if (type == "POLYLINE2D") {
        for (const auto& v : e["vertices"]) out.push_back(At(v));
    } else if (type == "POINT") {
        out.push_back(At(e["position"]));
    } else if (type == "SOLID") {
        for (const char* k : {"corner1", "corner2", "corner3", "corner4"})
            if (e.contains(k)) out.push_back(At(e[k]));
    } else if ((type == "INSERT" || type == "DIMENSION") && depth < 8) {
        std::vector<Pt> inner;
        const std::string name = e.value("name", "");
        if (blocks.contains(name))
            for (const auto& x : blocks[name]) EntityPoints(x, blocks, inner, depth + 1);
        if (type == "INSERT") {
            const Pt ins = At(e["insertionPoint"]);
            const double sx = e.value("xScale", 1.0), sy = e.value("yScale", 1.0), a = e.value("rotation", 0.0);
            for (const Pt& q : inner)
                out.push_back({ins.x + sx * q.x * std::cos(a) - sy * q.y * std::sin(a),
                               ins.y + sx * q.x * std::sin(a) + sy * q.y * std::cos(a)});
        } else {
            out.insert(out.end(), inner.begin(), inner.end());
            out.push_back(At(e["definitionPoint"]));
            out.push_back(At(e["textPoint"]));
        }
    }
}

// The file opens showing the whole drawing: every point of every model-space entity lies
// within EXTMIN/EXTMAX and within the *ACTIVE viewport's window, and the drawing fills
// that window in one direction (not a view of the sheet with the drawing in a corner).
void ExpectViewHoldsEveryEntity(const nlohmann::json& redwg) {
    std::vector<Pt> pts;
    for (const auto& e : redwg["model"]) EntityPoints(e, redwg["blockEntities"], pts);
    ASSERT_FALSE(pts.empty());
    ASSERT_TRUE(redwg.contains("vports") && redwg["vports"].contains("*ACTIVE")) << redwg.dump().substr(0, 500);
    const auto& vp = redwg["vports"]["*ACTIVE"];
    const Pt c = At(vp["center"]);
    const double h = vp.value("viewHeight", 0.0), w = h * vp.value("aspectRatio", 0.0);
    const Pt lo = At(redwg["extents"]["min"]), hi = At(redwg["extents"]["max"]);
    const double size = std::max(hi.x - lo.x, hi.y - lo.y), tol = 1e-9 * std::max(1.0, size);
    Pt plo{1e300, 1e300}, phi{-1e300, -1e300};
    for (const Pt& p : pts) {
        plo = {std::min(plo.x, p.x), std::min(plo.y, p.y)};
        phi = {std::max(phi.x, p.x), std::max(phi.y, p.y)};
    }
    EXPECT_GE(plo.x, lo.x - tol);
    EXPECT_GE(plo.y, lo.y - tol);
    EXPECT_LE(phi.x, hi.x + tol);
    EXPECT_LE(phi.y, hi.y + tol);
    EXPECT_GE(lo.x, c.x - w / 2);
    EXPECT_LE(hi.x, c.x + w / 2);
    EXPECT_GE(lo.y, c.y - h / 2);
    EXPECT_LE(hi.y, c.y + h / 2);
    EXPECT_TRUE(phi.x - plo.x >= 0.8 * w || phi.y - plo.y >= 0.8 * h)
        << "the drawing " << phi.x - plo.x << " x " << phi.y - plo.y << " fills little of the view " << w << " x " << h;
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
        ExpectViewHoldsEveryEntity(redwg);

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
