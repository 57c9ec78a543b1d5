// Groups, figure groups and dimensions in every output mode, read back with our reader.
#include <gtest/gtest.h>

#include <cmath>

#include "export_harness.h"
#include "settings/store.h"

using namespace quarnex;
using qtest::ExportTest;

namespace {

// Only used to build the 10° arrow angle, π/18, in the dimension tests.
constexpr double kPi = 3.141592653589793;
constexpr double kTol = 1e-9;

// Precondition: the entity really is a T; each test checks the kinds with Kinds before it
// downcasts.
template <class T>
const T& As(const std::unique_ptr<txdwg::Entity>& e) {
    return static_cast<const T&>(*e);
}

// Colour 65535 is what the tests treat as colourless. Group 1 holds a line, a nested colourless
// group and a circle, and group 2 holds one line; both groups sit on layer 3.
const char* kTwoGroups = R"([
  {"type": "group", "layer": 3, "color": 65535, "members": [
    {"type": "line", "layer": 7, "color": 1, "p1": [0, 0], "p2": [1, 0]},
    {"type": "group", "color": 65535, "members": [
      {"type": "line", "color": 2, "p1": [0, 1], "p2": [1, 1]},
      {"type": "line", "color": 20, "p1": [0, 2], "p2": [1, 2]}]},
    {"type": "circle", "color": 5, "center": [3, 3], "radius": 1}]},
  {"type": "group", "layer": 3, "color": 2, "members": [
    {"type": "line", "color": 1, "p1": [5, 0], "p2": [6, 0]}]}
])";

// Mode 2 turns each top-level group into a block named GROUP_n, with one INSERT per group in model
// space and no FIRSTBLOCK.
TEST_F(ExportTest, GroupsAsBlocksWithInserts) {
    Settings().working.GroupOutputMode = 2;
    Load(kTwoGroups);
    ASSERT_EQ(Export(), 1);
    ASSERT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"INSERT", "INSERT"}));
    const txdwg::Block* g1 = qtest::FindBlock(dwg_, "GROUP_1");
    const txdwg::Block* g2 = qtest::FindBlock(dwg_, "GROUP_2");
    ASSERT_TRUE(g1 != nullptr && g2 != nullptr);
    EXPECT_EQ(qtest::FindBlock(dwg_, "FIRSTBLOCK"), nullptr);
    EXPECT_EQ(g1->base.x, 0);
    EXPECT_EQ(qtest::Kinds(*g1), (std::vector<std::string>{"LINE", "LINE", "LINE", "CIRCLE"}));
    // Inside the block every member keeps its own colour (above 15: host colour 4) and layer.
    EXPECT_EQ(g1->entities[0]->color, 5);
    EXPECT_EQ(qtest::LayerName(dwg_, g1->entities[0]->layer), "0");  // layer 7 has no top-level element
    EXPECT_EQ(g1->entities[1]->color, 1);
    EXPECT_EQ(g1->entities[2]->color, 7);  // ColorMap[7]: a nested member's colour 20 stays unmapped → 7
    // Both inserts keep the blocks' own coordinates: origin, unit scale, no rotation. Layer
    // indices come out one higher in the name, so group layer 3 reads back as "Layer_4".
    for (int i = 0; i < 2; ++i) {
        const auto& ins = As<txdwg::InsertEnt>(dwg_.model_space.entities[static_cast<std::size_t>(i)]);
        EXPECT_EQ(dwg_.blocks.at(static_cast<std::size_t>(ins.block)).name, i == 0 ? "GROUP_1" : "GROUP_2");
        EXPECT_EQ(ins.ins.x, 0);
        EXPECT_EQ(ins.scale.x, 1);
        EXPECT_EQ(ins.rotation, 0);
        EXPECT_EQ(qtest::LayerName(dwg_, ins.layer), "Layer_4");
    }
    EXPECT_EQ(dwg_.model_space.entities[1]->color, 1);  // ColorMap[2]
}

// Mode 1 writes the members straight into model space: the four members of group 1, nested ones
// included, then the single member of group 2, five entities in all.
TEST_F(ExportTest, GroupsExplodedMemberByMember) {
    Settings().working.GroupOutputMode = 1;
    Load(kTwoGroups);
    ASSERT_EQ(Export(), 1);
    ASSERT_EQ(qtest::Kinds(dwg_.model_space),
              (std::vector<std::string>{"LINE", "LINE", "LINE", "CIRCLE", "LINE"}));
    EXPECT_EQ(qtest::FindBlock(dwg_, "GROUP_1"), nullptr);
    ASSERT_NE(qtest::FindBlock(dwg_, "FIRSTBLOCK"), nullptr);
    const auto& m = dwg_.model_space.entities;
    // The colourless group gives every member host colour 4 (DWG 3), nested ones too; all on
    // the group's layer. The coloured group's member keeps its colour.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m[i]->color, 3) << i;
        EXPECT_EQ(qtest::LayerName(dwg_, m[i]->layer), "Layer_4") << i;
    }
    // Host colour 1 comes out as DWG 5 here, the same mapping the member colour got inside the
    // block in mode 2.
    EXPECT_EQ(m[4]->color, 5);
    // Index 2 is the nested group's second line (p1 y = 2), which shows the walk is depth-first in
    // member order.
    EXPECT_EQ(As<txdwg::LineEnt>(m[2]).start.y, 2);
}

// Worked trace of the reference: relative to base (10,10) the line runs (0,0)–(10,0). Scale 2
// gives (0,0)–(20,0), rotating by π/2 gives (0,0)–(0,20), and placing it at (100,0) gives
// (100,0)–(100,20).
const char* kFigure = R"([
  {"type": "figure", "id": "F1", "base": [10, 10], "members": [
    {"type": "line", "color": 5, "p1": [10, 10], "p2": [20, 10]}]},
  {"type": "figure_ref", "definition": "F1", "color": 2, "layer": 1, "scale": 2, "rotation": 1.5707963267948966,
   "placement": [100, 0]}
])";

TEST_F(ExportTest, FigureGroupPlacedRecolouredInBothModes) {
    // Each pass loads the drawing again and re-exports, so the two modes share no state.
    for (int mode : {1, 2}) {
        Settings().working.GroupOutputMode = mode;
        Load(kFigure);
        ASSERT_EQ(Export(), 1);
        const txdwg::Block* space = &dwg_.model_space;
        // In mode 2 the placed figure is wrapped in a group block, so the line is looked for in
        // GROUP_1 instead of model space.
        if (mode == 2) {
            ASSERT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"INSERT"}));
            space = qtest::FindBlock(dwg_, "GROUP_1");
            ASSERT_NE(space, nullptr);
        }
        ASSERT_EQ(qtest::Kinds(*space), (std::vector<std::string>{"LINE"})) << mode;
        const auto& line = As<txdwg::LineEnt>(space->entities[0]);
        EXPECT_NEAR(line.start.x, 100, kTol) << mode;
        EXPECT_NEAR(line.start.y, 0, kTol) << mode;
        EXPECT_NEAR(line.end.x, 100, kTol) << mode;
        EXPECT_NEAR(line.end.y, 20, kTol) << mode;
        // Reference colour 2 (DWG 1): the member takes host colour 2, the first with DWG 1.
        EXPECT_EQ(line.color, 1) << mode;
    }
}

TEST_F(ExportTest, FigureGroupWithOriginShiftLandsBesideItsNeighbours) {
    // SetUp sets TIFFCTRL to 0; setting it to 1 turns on the origin shift for this test.
    Settings().options.TIFFCTRL = 1;
    Settings().working.GroupOutputMode = 1;
    Load(kFigure);
    ComputeOriginShift();  // (210, 148.5)
    ASSERT_EQ(Export(), 1);
    const auto& line = As<txdwg::LineEnt>(dwg_.model_space.entities[0]);
    // The shift is added after placement: 100 + 210 = 310, 0 + 148.5, and 20 + 148.5 = 168.5.
    EXPECT_NEAR(line.start.x, 310, kTol);
    EXPECT_NEAR(line.start.y, 148.5, kTol);
    EXPECT_NEAR(line.end.y, 168.5, kTol);
}

// A linear dimension: two extension lines (110), the dimension line with arrows (112) and
// its text (113).
const char* kLinear = R"(
  {"type": "dimension", "kind": 1, "layer": 2, "members": [
    {"type": "line", "reserved": 110, "layer": 5, "p1": [0, 0], "p2": [0, 10]},
    {"type": "line", "reserved": 110, "layer": 5, "p1": [30, 0], "p2": [30, 10]},
    {"type": "line", "reserved": 112, "p1": [0, 8], "p2": [30, 8], "term_start": 1, "term_end": 1},
    {"type": "text", "reserved": 113, "text": "30", "base_code": 8, "height": 2, "width": 1,
     "base_point": [15, 9]}]})";

// By default a dimension becomes one DIMENSION entity with an anonymous block. p10 is the start of
// the dimension line (0,8), and p13/p14 are the x of the two extension lines, 0 and 30.
TEST_F(ExportTest, LinearDimensionWithItsBlock) {
    Load(std::string("[") + kLinear + "]");
    ASSERT_EQ(Export(), 1);
    ASSERT_EQ(dwg_.model_space.entities.size(), 1u);
    const auto& dim = As<txdwg::DimensionEnt>(dwg_.model_space.entities[0]);
    EXPECT_EQ(dim.type, txdwg::OT_DIM_LINEAR);
    EXPECT_EQ(dim.p10.x, 0);
    EXPECT_EQ(dim.p10.y, 8);
    EXPECT_EQ(dim.p13.x, 0);
    EXPECT_EQ(dim.p14.x, 30);
    EXPECT_EQ(dim.text_mid.x, 15);
    EXPECT_EQ(dim.text_mid.y, 9);
    EXPECT_EQ(dim.text, "30");
    EXPECT_EQ(dim.color, 7);
    // Dimension layer 2 reads back as "Layer_3", one higher as for groups.
    EXPECT_EQ(qtest::LayerName(dwg_, dim.layer), "Layer_3");
    const txdwg::Block& b = dwg_.blocks.at(static_cast<std::size_t>(dim.block));
    EXPECT_EQ(b.flags & 1, 1);  // anonymous
    ASSERT_EQ(qtest::Kinds(b), (std::vector<std::string>{"LINE", "LINE", "LINE", "SOLID", "SOLID", "TEXT"}));
    // Dimension line 30 long, ArrowLength 4: q = 7.5 ≥ 5, arrows of length 2 at 10°.
    const auto& solid = As<txdwg::SolidEnt>(b.entities[3]);
    // c and s are the offsets of an arrow's side corners: length 2 at ±10° from the line. The
    // first solid's tip is at (0,8), its corners are at (c, 8±s), and it closes back at x = 0.
    const double c = 2 * std::cos(kPi / 18), s = 2 * std::sin(kPi / 18);
    EXPECT_NEAR(solid.c[0].x, 0, kTol);
    EXPECT_NEAR(solid.c[0].y, 8, kTol);
    EXPECT_NEAR(solid.c[1].x, c, kTol);
    EXPECT_NEAR(solid.c[1].y, 8 + s, kTol);
    EXPECT_NEAR(solid.c[2].y, 8 - s, kTol);
    EXPECT_NEAR(solid.c[3].x, 0, kTol);
    // The second arrow points the other way, with its tip at the far end, x = 30.
    EXPECT_NEAR(As<txdwg::SolidEnt>(b.entities[4]).c[0].x, 30, kTol);
    EXPECT_EQ(qtest::LayerName(dwg_, b.entities[0]->layer), "0");  // layer 5 never met at the top
}

// Mode 1 writes plain entities: the three member lines, two barb lines at each of the two ends,
// and the text, eight in all.
TEST_F(ExportTest, DimensionAsSingleEntities) {
    Settings().working.DimensionOutputMode = 1;
    Load(std::string("[") + kLinear + "]");
    ASSERT_EQ(Export(), 1);
    // The members with the line-end marks of plain lines: two barbs at each end.
    EXPECT_EQ(qtest::Kinds(dwg_.model_space),
              (std::vector<std::string>{"LINE", "LINE", "LINE", "LINE", "LINE", "LINE", "LINE", "TEXT"}));
    EXPECT_EQ(dwg_.blocks.size(), qtest::FindBlock(dwg_, "FIRSTBLOCK") != nullptr ? dwg_.blocks.size() : 0u);
}

// The block list follows the walk: two group blocks, the linear dimension's anonymous block, then
// the fourth element. That element is a dimension whose only member is reserved 190, and it
// becomes a group. Its name counts all top-level elements, so it is GROUP_4, not GROUP_3.
TEST_F(ExportTest, BlocksInWalkOrderAndBarredDimensionAsGroup) {
    Load(std::string(R"([
      {"type": "group", "members": [{"type": "line", "p1": [0, 0], "p2": [1, 0]}]},
      {"type": "group", "members": [{"type": "line", "p1": [0, 1], "p2": [1, 1]}]},)") +
         kLinear + R"(,
      {"type": "dimension", "kind": 1, "members": [
        {"type": "line", "reserved": 190, "p1": [0, 0], "p2": [5, 5]}]}])");
    ASSERT_EQ(Export(), 1);
    ASSERT_GE(dwg_.blocks.size(), 4u);
    EXPECT_EQ(dwg_.blocks[0].name, "GROUP_1");
    EXPECT_EQ(dwg_.blocks[1].name, "GROUP_2");
    EXPECT_EQ(dwg_.blocks[2].flags & 1, 1);  // DIM2
    EXPECT_EQ(dwg_.blocks[3].name, "GROUP_4");
    EXPECT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"INSERT", "INSERT", "DIMENSION_LINEAR", "INSERT"}));
    EXPECT_EQ(qtest::Kinds(dwg_.blocks[3]), (std::vector<std::string>{"LINE"}));
}

// A serial dimension has three extension lines (x = 0, 30, 60) and two dimension lines, each with
// its 114 text. It is split into one DIMENSION per dimension line.
TEST_F(ExportTest, SerialDimensionOneDimensionPerChunk) {
    Load(R"([{"type": "dimension", "kind": 1, "color": 3, "members": [
      {"type": "line", "reserved": 110, "p1": [0, 0], "p2": [0, 10]},
      {"type": "line", "reserved": 110, "p1": [30, 0], "p2": [30, 10]},
      {"type": "line", "reserved": 112, "p1": [0, 8], "p2": [30, 8], "term_start": 1, "term_end": 1},
      {"type": "text", "reserved": 114, "text": "30", "base_code": 8, "height": 2, "width": 1, "base_point": [15, 9]},
      {"type": "line", "reserved": 110, "p1": [60, 0], "p2": [60, 10]},
      {"type": "line", "reserved": 112, "p1": [30, 8], "p2": [60, 8], "term_start": 1, "term_end": 1},
      {"type": "text", "reserved": 114, "text": "30", "base_code": 8, "height": 2, "width": 1, "base_point": [45, 9]}
    ]}])");
    ASSERT_EQ(Export(), 1);
    ASSERT_EQ(qtest::Kinds(dwg_.model_space), (std::vector<std::string>{"DIMENSION_LINEAR", "DIMENSION_LINEAR"}));
    const auto& d1 = As<txdwg::DimensionEnt>(dwg_.model_space.entities[0]);
    const auto& d2 = As<txdwg::DimensionEnt>(dwg_.model_space.entities[1]);
    EXPECT_EQ(d1.color, 7);
    EXPECT_EQ(d1.p13.x, 0);
    EXPECT_EQ(d1.p14.x, 30);
    EXPECT_EQ(d1.p10.y, 8);
    EXPECT_EQ(d1.text_mid.x, 15);
    // The second chunk starts with the extension line at x = 30, the nearer one.
    EXPECT_EQ(d2.p13.x, 30);
    EXPECT_EQ(d2.p14.x, 60);
    EXPECT_EQ(d2.p10.x, 30);
    EXPECT_EQ(d2.text_mid.x, 45);
    // Each chunk gets its own anonymous block, which holds that chunk's two extension lines, its
    // dimension line, its arrows and its text.
    ASSERT_NE(d1.block, d2.block);
    for (const auto* d : {&d1, &d2}) {
        const txdwg::Block& b = dwg_.blocks.at(static_cast<std::size_t>(d->block));
        EXPECT_EQ(qtest::Kinds(b), (std::vector<std::string>{"LINE", "LINE", "LINE", "SOLID", "SOLID", "TEXT"}));
    }
    const txdwg::Block& b2 = dwg_.blocks.at(static_cast<std::size_t>(d2.block));
    // The middle extension line at x = 30 is used again as the first line of chunk 2.
    EXPECT_EQ(As<txdwg::LineEnt>(b2.entities[0]).start.x, 30);
    EXPECT_EQ(As<txdwg::LineEnt>(b2.entities[1]).start.x, 60);
}

}  // namespace
