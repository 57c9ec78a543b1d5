// Whole exports of small drawings, read back with our reader: plain elements, texts,
// ellipses, marks, layers, line types, header and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "codec.h"
#include "context.h"
#include "driver.h"
#include "dwg_calls.h"
#include "export_harness.h"
#include "settings/store.h"

using namespace quarnex;
using qtest::ExportTest;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTol = 1e-9;

// Unchecked downcast of an entity read back. Callers first assert its kind through qtest::Kinds.
template <class T>
const T& As(const std::unique_ptr<txdwg::Entity>& e) {
    return static_cast<const T&>(*e);
}

TEST_F(ExportTest, LinesPointsCirclesAndArcs) {
    Load(R"([
      {"type": "line", "layer": 2, "color": 1, "linetype": 1, "p1": [10, 20], "p2": [30, 40]},
      {"type": "point", "color": 0, "pos": [5, 6]},
      {"type": "circle", "color": 2, "center": [50, 50], "radius": 5},
      {"type": "arc", "center": [0, 0], "radius": 10, "start": -1.5707963267948966, "end": 1.5707963267948966},
      {"type": "arc", "center": [0, 0], "radius": 10, "start": 0, "end": 1.5707963267948966, "reverse": 1}
    ])");
    ASSERT_EQ(Export(), 1);
    const auto& m = dwg_.model_space.entities;
    // One entity per element, in drawing order. The two arcs stay arcs, each in its own direction.
    ASSERT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"LINE", "POINT", "CIRCLE", "ARC", "ARC"}));
    const auto& line = As<txdwg::LineEnt>(m[0]);
    EXPECT_EQ(line.start.x, 10);
    EXPECT_EQ(line.start.y, 20);
    EXPECT_EQ(line.end.x, 30);
    EXPECT_EQ(line.end.y, 40);
    EXPECT_EQ(line.start.z, 0);
    // Host layer 2 gets the default name Layer_3, its number plus one, as Layer_38 and Layer_10
    // are for 37 and 9 below.
    EXPECT_EQ(qtest::LayerName(dwg_, line.layer), "Layer_3");
    EXPECT_EQ(line.color, 5);  // ColorMap[1]
    // Host line type 1 is written with the DASHED2 table entry.
    EXPECT_EQ(qtest::LineTypeName(dwg_, line.linetype), "DASHED2");
    const auto& point = As<txdwg::PointEnt>(m[1]);
    EXPECT_EQ(point.pos.x, 5);
    EXPECT_EQ(point.x_ang, 0);
    // Point colour 0 is written as 7.
    EXPECT_EQ(point.color, 7);
    // An element with no line type gets CONTINUOUS.
    EXPECT_EQ(qtest::LineTypeName(dwg_, point.linetype), "CONTINUOUS");
    EXPECT_EQ(As<txdwg::CircleEnt>(m[2]).radius, 5);
    EXPECT_EQ(As<txdwg::CircleEnt>(m[2]).color, 1);
    // −π/2 .. π/2 is written 270° .. 90°, the right half through 0.
    EXPECT_NEAR(As<txdwg::ArcEnt>(m[3]).start_angle, 1.5 * kPi, kTol);
    EXPECT_NEAR(As<txdwg::ArcEnt>(m[3]).end_angle, 0.5 * kPi, kTol);
    // Stored reversed 0 .. π/2: written 90° .. 0°.
    EXPECT_NEAR(As<txdwg::ArcEnt>(m[4]).start_angle, 0.5 * kPi, kTol);
    EXPECT_NEAR(As<txdwg::ArcEnt>(m[4]).end_angle, 0, kTol);
}

TEST_F(ExportTest, TextsAnchoredAndStyled) {
    // "ABC", H 10, width 0.5, spacing 1: t = 5, w = 17, u = 10.
    Load(R"([
      {"type": "text", "text": "ABC", "base_code": 5, "height": 10, "width": 0.5, "spacing": 1, "base_point": [100, 50]},
      {"type": "text", "text": "ABC", "base_code": 5, "height": 10, "width": 0.5, "spacing": 1, "base_point": [100, 50],
       "angle": 1.5707963267948966},
      {"type": "text", "text": "日本", "base_code": 1, "height": 10, "width": 0.5, "base_point": [0, 0]},
      {"type": "text", "text": "ABC", "base_code": 1, "height": 10, "width": 0.5, "spacing": 1, "base_point": [0, 0], "flags": 32},
      {"type": "text", "text": "S", "base_code": 1, "height": 2, "width": 1, "base_point": [0, 0], "slant": 6.183185307179586},
      {"type": "text", "text": "S", "base_code": 1, "height": 2, "width": 1, "base_point": [0, 0], "slant": 0.2},
      {"type": "text", "text": "", "base_code": 5, "height": 2, "width": 1, "base_point": [1, 2], "offset_x": 3,
       "angle": 1.5707963267948966}
    ])");
    ASSERT_EQ(Export(), 1);
    const auto& m = dwg_.model_space.entities;
    ASSERT_EQ(m.size(), 7u);
    auto text = [&](std::size_t i) -> const txdwg::TextEnt& { return As<txdwg::TextEnt>(m[i]); };
    auto style = [&](std::size_t i) { return dwg_.styles.at(static_cast<std::size_t>(text(i).style)).name; };
    // Base code 5 anchors the middle: the insertion point is 100 − 17/2 = 91.5 and 50 − 10/2 = 45.
    EXPECT_NEAR(text(0).ins.x, 91.5, kTol);
    EXPECT_NEAR(text(0).ins.y, 45, kTol);
    EXPECT_EQ(text(0).height, 10);
    EXPECT_EQ(text(0).width_factor, 0.5);
    EXPECT_EQ(text(0).text, "ABC");
    EXPECT_EQ(style(0), "STANDARD");
    // Turned by π/2, the offset (−8.5, −5) becomes (5, −8.5), so the point is (105, 41.5).
    EXPECT_NEAR(text(1).ins.x, 105, kTol);
    EXPECT_NEAR(text(1).ins.y, 41.5, kTol);
    EXPECT_NEAR(text(1).rotation, kPi / 2, kTol);
    // Non-ASCII text is written as Shift-JIS bytes, and its width factor is scaled by 0.8475.
    EXPECT_EQ(text(2).text, qtest::Sjis("日本"));
    EXPECT_NEAR(text(2).width_factor, 0.5 * 0.8475, kTol);
    EXPECT_NEAR(text(3).ins.x, 2.5, kTol);  // vertical: top centre of the first character
    EXPECT_NEAR(text(3).ins.y, 0, kTol);
    // Flags 32 give vertical text, so it takes the TATEGAKI style. 2.5 is half the character width
    // 0.5 × 10.
    EXPECT_EQ(style(3), "TATEGAKI");
    EXPECT_EQ(text(4).oblique, 0);  // −0.1 rad, stored as 6.18: dropped
    // A slant of 0.2 rad is kept as the oblique angle.
    EXPECT_NEAR(text(5).oblique, 0.2, kTol);
    // Empty: at base_point + R(π/2)·(3, 0) = (1, 5).
    EXPECT_EQ(text(6).text, "");
    EXPECT_NEAR(text(6).ins.x, 1, kTol);
    EXPECT_NEAR(text(6).ins.y, 5, kTol);
}

TEST_F(ExportTest, EllipseBecomesAClosedPolylineOnTheCurve) {
    // Circle-like ellipse of radius 100, EPS 0.001: the chord tolerance is 0.5, so every
    // chord spans 2·acos(1 − 0.5/100) but the last one before each axis end, which is a
    // vertex: 7 full chords and a short one a quarter, 33 vertices.
    Load(R"([
      {"type": "ellipse", "center": [200, 100], "axis_end": [300, 100], "ratio": 1, "color": 3},
      {"type": "ellarc", "center": [0, 0], "axis_end": [0, 40], "ratio": 0.5, "start": 0, "end": 3.141592653589793,
       "reverse": 1}
    ])");
    ASSERT_EQ(Export(), 1);
    const auto& m = dwg_.model_space.entities;
    ASSERT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"POLYLINE", "POLYLINE"}));
    const auto& pl = As<txdwg::PolylineEnt>(m[0]);
    EXPECT_EQ(pl.color, 6);  // ColorMap[3]
    ASSERT_EQ(pl.vertices.size(), 33u);
    // Chord span with sagitta 0.5 on radius 100.
    const double step = 2 * std::acos(1 - 0.5 / 100);
    for (std::size_t i = 0; i < pl.vertices.size(); ++i) {
        // Vertex i lies (i / 8) quarter turns plus (i % 8) steps round. At i = 8, 16, 24 and 32 it
        // sits exactly on an axis end, and 32 closes the ring.
        const double angle = static_cast<double>(i / 8) * kPi / 2 + static_cast<double>(i % 8) * step;
        EXPECT_NEAR(pl.vertices[i].pos.x, 200 + 100 * std::cos(angle), 1e-9) << i;
        EXPECT_NEAR(pl.vertices[i].pos.y, 100 + 100 * std::sin(angle), 1e-9) << i;
    }
    EXPECT_NEAR(pl.vertices.front().pos.x, pl.vertices.back().pos.x, 1e-9);
    EXPECT_NEAR(pl.vertices.front().pos.y, pl.vertices.back().pos.y, 1e-9);
    // The reversed arc runs from its stored end (π, the point (−20, 0)) to its stored start
    // (0, the point (20, 0)) counter-clockwise, through the bottom of the ellipse.
    const auto& arc = As<txdwg::PolylineEnt>(m[1]);
    // At least the start, one inner vertex and the end.
    ASSERT_GE(arc.vertices.size(), 3u);
    EXPECT_NEAR(arc.vertices.front().pos.x, -20, 1e-9);
    EXPECT_NEAR(arc.vertices.back().pos.x, 20, 1e-9);
    for (const auto& v : arc.vertices) {
        // The whole arc lies in the lower half.
        EXPECT_LE(v.pos.y, 1e-9);
        // axis_end (0, 40) puts the 40-unit radius on y; ratio 0.5 gives 20 on x.
        EXPECT_NEAR(v.pos.x * v.pos.x / 400 + v.pos.y * v.pos.y / 1600, 1, 1e-9);
    }
}

TEST_F(ExportTest, GeometryFarOutsideTheDrawingIsLeftOutWithOneMessage) {
    // An ellipse of ratio 1e300 made a 108 MB file; far coordinates, radii and angles too.
    Load(R"([
      {"type": "line", "p1": [0, 0], "p2": [100, 0]},
      {"type": "ellipse", "center": [10, 10], "axis_end": [20, 10], "ratio": 1e300},
      {"type": "ellipse", "center": [10, 10], "axis_end": [20, 10], "ratio": 1e-300},
      {"type": "circle", "center": [1e200, 0], "radius": 1},
      {"type": "arc", "center": [0, 0], "radius": 1e15, "start": 0, "end": 1},
      {"type": "ellarc", "center": [0, 0], "axis_end": [10, 0], "ratio": 0.5, "start": -1e300, "end": 1},
      {"type": "line", "p1": ["0x7ff0000000000000", 0], "p2": [1, 1]},
      {"type": "group", "members": [{"type": "ellipse", "center": [0, 0], "axis_end": [1e12, 0], "ratio": 0.5}]},
      {"type": "ellipse", "center": [50, 50], "axis_end": [90, 50], "ratio": 0.5}
    ])");
    ASSERT_EQ(Export(), 1);
    // Left out: both extreme ellipses, the far circle, the huge arc, the huge angle, the infinite
    // coordinate and the group's huge member. That makes 7, so only the first line, the group's
    // insert and the last ellipse remain.
    EXPECT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"LINE", "INSERT", "POLYLINE"}));
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    // One message for all of them, with the count of elements left out.
    EXPECT_EQ(qtest::Rec().messages[0].text, qtest::CmdTextOf(2090) + " 7");
    // The file stays small: nothing was stepped without end.
    EXPECT_LT(std::filesystem::file_size(OutputPath()), 100000u);
    // Both independent readers must open the file without error.
    for (const char* reader : {"libredwg", "libdxfrw"}) {
        const nlohmann::json r = qtest::ReadIndependent(reader, OutputPath());
        EXPECT_TRUE(r.value("ok", false)) << reader << ": " << r.dump().substr(0, 1000);
    }
}

TEST_F(ExportTest, LineEndMarksFollowTheirLine) {
    // The start mark's two lines leave the start at ±10°.
    const double c = std::cos(10 * kPi / 180), s = std::sin(10 * kPi / 180);
    Load(R"([{"type": "line", "p1": [0, 0], "p2": [10, 0], "term_start": 1, "term_end": 2}])");
    ASSERT_EQ(Export(), 1);
    const auto& m = dwg_.model_space.entities;
    ASSERT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"LINE", "LINE", "LINE", "CIRCLE"}));
    // term_start 1 adds two 4-unit lines, mirrored about the line; term_end 2 adds a circle of
    // radius 2 at the end point.
    EXPECT_NEAR(As<txdwg::LineEnt>(m[1]).end.x, 4 * c, kTol);
    EXPECT_NEAR(std::fabs(As<txdwg::LineEnt>(m[1]).end.y), 4 * s, kTol);
    EXPECT_NEAR(As<txdwg::LineEnt>(m[1]).end.y, -As<txdwg::LineEnt>(m[2]).end.y, kTol);
    EXPECT_EQ(As<txdwg::CircleEnt>(m[3]).center.x, 10);
    EXPECT_EQ(As<txdwg::CircleEnt>(m[3]).radius, 2);
}

TEST_F(ExportTest, LayersAreMadeWhenFirstMetAndLineTypesOnce) {
    Settings().working.LayerNameTable[2][5][0] = '\0';         // host layer 37: Layer_38
    // Host layer 1 is named WALLS.
    std::snprintf(Settings().working.LayerNameTable[0][1], 30, "WALLS");
    Settings().working.LineTypeMap[7] = 19;                    // two host line types on HIDDEN
    Settings().working.LineTypeMap[8] = 19;
    Load(R"([
      {"type": "line", "layer": 1, "linetype": 7, "p1": [0, 0], "p2": [1, 0]},
      {"type": "line", "layer": 37, "linetype": 8, "p1": [0, 0], "p2": [1, 0]},
      {"type": "line", "layer": 4, "p1": [0, 0], "p2": [1, 0]},
      {"type": "group", "layer": 1, "color": 65535, "members": [
        {"type": "line", "layer": 9, "p1": [0, 0], "p2": [1, 0]}]}
    ])", R"(, "layers": [{"number": 4, "visible": false}])");
    ASSERT_EQ(Export(), 1);
    std::vector<std::string> names;
    for (const auto& l : dwg_.layers) names.push_back(l.name);
    // Each layer is made once, even though layer 1 is used twice.
    EXPECT_EQ(std::count(names.begin(), names.end(), "WALLS"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Layer_38"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Layer_10"), 0);  // only a member is on layer 9
    for (const auto& l : dwg_.layers) {
        if (l.name == "Layer_5") {
            // Layer 4 is listed as not visible and is written with colour −7; visible layers get
            // 7.
            EXPECT_EQ(l.color, -7);
        }
        if (l.name == "WALLS") {
            EXPECT_EQ(l.color, 7);
        }
    }
    int hidden = 0, continuous = 0;
    for (const auto& lt : dwg_.linetypes) {
        hidden += lt.name == "HIDDEN";
        continuous += lt.name == "CONTINUOUS";
        if (lt.name == "DASHDOT") {
            // The DASHDOT entry: description, total length 1.0 and its dash list.
            EXPECT_EQ(lt.description, "__ . ");
            EXPECT_EQ(lt.pattern_length, 1.0);
            EXPECT_EQ(lt.dashes, (std::vector<double>{0.5, -0.25, 0, -0.25}));
        }
    }
    // HIDDEN is written once, though two host types map to it, and CONTINUOUS once as well.
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(continuous, 1);
    EXPECT_EQ(qtest::LineTypeName(dwg_, dwg_.model_space.entities[0]->linetype), "HIDDEN");
    EXPECT_EQ(qtest::LineTypeName(dwg_, dwg_.model_space.entities[1]->linetype), "HIDDEN");
}

TEST_F(ExportTest, EmptyDrawingHasHeaderStylesViewportAndFirstBlock) {
    // Sheet 420 × 297, frame 400 × 280, scale 4.
    Load("[]", "", R"({"sheet": [420, 297], "frame": [400, 280], "scale": 4})");
    ASSERT_EQ(Export(), 1);
    EXPECT_TRUE(dwg_.model_space.entities.empty());
    const txdwg::Block* first = qtest::FindBlock(dwg_, "FIRSTBLOCK");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->entities.empty());
    const auto& v = dwg_.vars;
    EXPECT_EQ(std::string(txdwg::CodePageName(v.codepage)), "ANSI_932");
    // ltscale is 1/4, the reciprocal of the scale. The limits are the sheet, and the plot limits
    // are half the frame: −200 and 140.
    EXPECT_EQ(v.ltscale, 0.25);
    EXPECT_EQ(v.limmax.x, 420);
    EXPECT_EQ(v.limmax.y, 297);
    EXPECT_EQ(v.extmin.x, 0);
    EXPECT_EQ(v.plimmin.x, -200);
    EXPECT_EQ(v.plimmax.y, 140);
    EXPECT_EQ(v.dimasz, 2.0);
    EXPECT_EQ(v.dimtxt, 2.0);
    EXPECT_TRUE(v.dimtix);
    EXPECT_EQ(v.luprec, 0);
    bool standard = false, tategaki = false;
    for (const auto& st : dwg_.styles) {
        if (st.name == "STANDARD") {
            standard = true;
            EXPECT_EQ(st.width_factor, 0.6);
            EXPECT_EQ(st.fixed_height, 0.8);
        }
        if (st.name == "TATEGAKI") {
            tategaki = true;
            EXPECT_EQ(st.flags & 4, 4);
            EXPECT_EQ(st.bigfont_file, "BIGFONT");
        }
    }
    EXPECT_TRUE(standard && tategaki);
    ASSERT_FALSE(dwg_.vports.empty());
    EXPECT_EQ(dwg_.vports[0].name, "*ACTIVE");
    // Nothing drawn: the file opens on the whole sheet (the extents), centred.
    const auto& port = dwg_.vports[0];
    // The view is centred on the sheet, (210, 148.5).
    EXPECT_EQ(port.center.x, 210);
    EXPECT_EQ(port.center.y, 148.5);
    EXPECT_GE(port.view_height, 297);
    EXPECT_GE(port.view_height * port.aspect_ratio, 420);
    // It shows the whole sheet with less than 10% to spare.
    EXPECT_LT(port.view_height, 1.1 * 297);
}

TEST_F(ExportTest, OriginShiftMovesElementsButNotTheLimits) {
    Settings().options.TIFFCTRL = 1;
    Load(R"([{"type": "line", "p1": [0, 0], "p2": [10, 0]}, {"type": "text", "text": "A", "base_code": 1,
             "height": 1, "width": 1, "base_point": [1, 1]}])");
    // Without a raster, the shift is half the sheet: (210, 148.5).
    ComputeOriginShift();
    ASSERT_EQ(Export(), 1);
    const auto& line = As<txdwg::LineEnt>(dwg_.model_space.entities[0]);
    EXPECT_EQ(line.start.x, 210);
    EXPECT_EQ(line.start.y, 148.5);
    EXPECT_EQ(line.end.x, 220);
    EXPECT_NEAR(As<txdwg::TextEnt>(dwg_.model_space.entities[1]).ins.x, 211, kTol);
    // The limits stay on the unshifted sheet.
    EXPECT_EQ(dwg_.vars.limmin.x, 0);
    EXPECT_EQ(dwg_.vars.limmax.x, 420);
}

TEST_F(ExportTest, FullDiskStopsTheWalkAndClosesWithoutSaving) {
    std::string lines = "[";
    for (int i = 0; i < 10; ++i) lines += std::string(i ? "," : "") + R"({"type": "line", "p1": [0, 0], "p2": [1, 1]})";
    Load(lines + "]");
    // Four checks pass; the fifth, before the fifth line, fails.
    qtest::Rec().full_after = 4;
    ASSERT_EQ(Export(), 0);
    EXPECT_EQ(outcome_.end, quarnex::ExportEnd::kDiskFull);
    EXPECT_EQ(outcome_.cause, "not written, the disk is full");
    EXPECT_EQ(Ctx().disk_full, 1);
    // The walk stops at the fifth check, and the database is closed without a save.
    EXPECT_EQ(Ctx().db, kNoDatabase);  // closed
    // A drawing cut short never replaces what the output name holds.
    EXPECT_FALSE(std::filesystem::exists(OutputPath()));
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text,
              "File :  " + OutputPath() + "\nkelpie failed\nno enough disk space");
    // One check per entity up to and including the one that failed.
    EXPECT_EQ(qtest::Rec().disk_checks, 5);
}

TEST_F(ExportTest, DiskIsAskedAgainOnlyWhenTheEntitiesSinceCouldHaveFilledIt) {
    std::string lines = "[";
    for (int i = 0; i < 100; ++i) lines += std::string(i ? "," : "") + R"({"type": "line", "p1": [0, 0], "p2": [1, 1]})";
    Load(lines + "]");
    qtest::Rec().plenty = true;  // a million clusters free: one question for the export
    ASSERT_EQ(Export(), 1);
    EXPECT_EQ(dwg_.model_space.entities.size(), 100u);
    // One check covered the whole export.
    EXPECT_EQ(qtest::Rec().disk_checks, 1);
    EXPECT_TRUE(qtest::Rec().messages.empty());

    // One cluster above the reserve: asked before every entity (the hundred lines and the
    // two ends of FIRSTBLOCK), and the disk filling at the 50th stops there: nothing cut
    // short is saved, so the file of the export before stays whole under the name.
    qtest::Rec().Reset();
    ASSERT_EQ(Export(), 1);
    // 100 lines plus the two ends of FIRSTBLOCK: 102.
    EXPECT_EQ(qtest::Rec().disk_checks, 102);
    qtest::Rec().Reset();
    // 49 checks pass, and the 50th fails and stops the walk.
    qtest::Rec().full_after = 49;
    ASSERT_EQ(Export(), 0);
    EXPECT_EQ(Ctx().disk_full, 1);
    EXPECT_EQ(qtest::Rec().disk_checks, 50);
    // The reader still finds the previous export's hundred lines under the name.
    EXPECT_EQ(dwg_.model_space.entities.size(), 100u);
    EXPECT_EQ(qtest::Rec().messages.size(), 1u);
}

TEST_F(ExportTest, MissingTemplateIsReportedAndWritesNothing) {
    // The template is looked up in a folder that does not exist.
    qtest::UseTemplateFolder(dir_ + "/nowhere");
    Load(R"([{"type": "line", "p1": [0, 0], "p2": [1, 1]}])");
    EXPECT_EQ(Export(), 0);
    EXPECT_FALSE(std::filesystem::exists(OutputPath()));
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "Template file daes not exists.");
    EXPECT_EQ(qtest::Rec().messages[0].caption, " DWG OUT ");
    // With 0, the same failure is reported with the Japanese text and caption, in Shift-JIS.
    qtest::InstallHooks(0);
    EXPECT_EQ(Export(), 0);
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, qtest::Sjis("テンプレート ファィル が存在しません"));
    EXPECT_EQ(qtest::Rec().messages[0].caption, qtest::Sjis("DWG出力"));
}

}  // namespace

namespace {

// A save that returns 1 counts as failed.
std::int32_t FailingSave(std::int16_t) { return 1; }
std::int16_t RefusedVariables(std::int16_t, TxVariables*) { return 0; }

TEST_F(ExportTest, FailedSaveIsReportedAndTheExportEndsAsFailed) {
    const CdbOps saved = Cdb();
    Cdb().Save = &FailingSave;
    Load(R"([{"type": "line", "p1": [0, 0], "p2": [1, 1]}])");
    // Called directly to get the whole outcome, not just the pass/fail.
    const quarnex::ExportOutcome outcome = quarnex::ExportDrawing((dir_ + "/x.dwg").c_str());
    // The real operations go back at once, before any check can end the test.
    Cdb() = saved;
    EXPECT_FALSE(outcome.Written());
    EXPECT_EQ(outcome.end, quarnex::ExportEnd::kNotSaved);
    EXPECT_FALSE(outcome.cause.empty());
    // The database is closed even though the save failed.
    EXPECT_EQ(Ctx().db, kNoDatabase);
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, qtest::Sjis(" DWG 形式でのファイル出力に失敗しました"));
    EXPECT_EQ(qtest::Rec().messages[0].caption, "");
}

TEST_F(ExportTest, HeaderThatCannotBeWrittenStopsWithItsMessage) {
    const CdbOps saved = Cdb();
    Cdb().GetAllVariables = &RefusedVariables;
    Load(R"([{"type": "line", "p1": [0, 0], "p2": [1, 1]}])");
    // A refused header ends the export before any element is written.
    EXPECT_EQ(quarnex::ExportDrawing((dir_ + "/x.dwg").c_str()).end, quarnex::ExportEnd::kNotStarted);
    Cdb() = saved;
    EXPECT_EQ(Ctx().db, kNoDatabase);  // the opened database is closed again
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text, "failure to write DWG header");
}

std::int16_t RefusedLayer(std::int16_t, const TxLayer*) { return -2; }
std::int16_t RefusedStyleChange(std::int16_t, std::int16_t, const TxStyle*) { return -2; }
std::int16_t RefusedStyle(std::int16_t, const TxStyle*) { return -2; }
std::int16_t RefusedEntity(std::int16_t, std::int16_t, const TxEntity*) { return CDB_NOT_FOUND; }

// Whatever the library refuses, the file is saved with the rest and the export does not
// count as written: the outcome names the first refusal and how many there were.
TEST_F(ExportTest, RefusedTableEntriesAndEntitiesLeaveTheExportIncomplete) {
    // what names the case, refuse installs the failing operations, and first is the text the
    // outcome's cause must name after "first ".
    struct Case {
        const char* what;
        void (*refuse)(CdbOps&);
        const char* first;
    };
    const Case cases[] = {
        {"layer", [](CdbOps& ops) { ops.LayerTableAdd = &RefusedLayer; }, "layer "},
        {"style",
         [](CdbOps& ops) {
             ops.StyleTableModify = &RefusedStyleChange;
             ops.StyleTableAdd = &RefusedStyle;
         },
         "text style STANDARD"},
        {"entity", [](CdbOps& ops) { ops.EntityAdd = &RefusedEntity; }, "an entity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages, disk counts and refusals start afresh for each case.
        qtest::Rec().Reset();
        const CdbOps saved = Cdb();
        c.refuse(Cdb());
        Load(R"([{"type": "line", "p1": [0, 0], "p2": [1, 1]}])");
        EXPECT_EQ(Export(), 0);
        // Restored before the checks, so the next case starts from the real table.
        Cdb() = saved;
        EXPECT_EQ(outcome_.end, quarnex::ExportEnd::kIncomplete);
        EXPECT_GE(outcome_.refused, 1u);
        // The cause names the first thing refused.
        EXPECT_NE(outcome_.cause.find(std::string("first ") + c.first), std::string::npos) << outcome_.cause;
        // The file is still saved, with whatever the library accepted.
        EXPECT_TRUE(std::filesystem::exists(OutputPath()));
    }
}

}  // namespace
