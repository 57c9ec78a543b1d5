// The export context over the host library: element reading with the origin shift,
// member walks, the origin shift itself and the block list.
#include <gtest/gtest.h>

#include "context.h"
#include "export_harness.h"
#include "framework/host_interface.h"
#include "kslib/host.h"
#include "settings/store.h"

using namespace quarnex;
using qtest::ExportTest;

namespace {

const char* kNested = R"([
  {"type": "group", "id": "A", "members": [
    {"type": "line", "id": "a1", "p1": [0, 0], "p2": [1, 0]},
    {"type": "group", "id": "B", "members": [
      {"type": "line", "id": "b1", "p1": [0, 1], "p2": [1, 1]},
      {"type": "group", "id": "C", "members": [{"type": "point", "id": "c1", "pos": [9, 9]}]},
      {"type": "line", "id": "b2", "p1": [0, 2], "p2": [1, 2]}]},
    {"type": "circle", "id": "a2", "center": [3, 3], "radius": 1}]}
])";

std::uint32_t Id(const char* id) { return kshost::ElementById(id); }

TEST_F(ExportTest, MemberWalksOverNestedGroups) {
    Load(kNested);
    // The outer walk steps over a nested group's members.
    EXPECT_EQ(FirstMember(Id("A")), Id("a1"));
    EXPECT_EQ(NextMember(Id("a1")), Id("B"));
    EXPECT_EQ(NextMember(Id("B")), Id("a2"));
    EXPECT_EQ(NextMember(Id("a2")), 0u);
    EXPECT_EQ(NextMember(Id("C")), Id("b2"));
    // The last member of a nested group is followed by the outer group's next member ...
    EXPECT_EQ(NextMember(Id("b2")), Id("a2"));
    // ... which a walk over the nested group's own members does not take.
    EXPECT_EQ(NextMemberIn(Id("B"), Id("b2")), 0u);
    EXPECT_EQ(NextMemberIn(Id("B"), Id("b1")), Id("C"));
    EXPECT_EQ(FirstMember(Id("a1")), 0u);  // not a group
}

TEST_F(ExportTest, ReadElementShiftsDrawnElementsOnly) {
    Load(R"([
      {"type": "line", "id": "l", "p1": [1, 2], "p2": [3, 4]},
      {"type": "text", "id": "t", "text": "A", "base_code": 1, "height": 1, "width": 1, "base_point": [5, 6],
       "offset_x": 7},
      {"type": "ellipse", "id": "e", "center": [1, 1], "axis_end": [2, 1], "ratio": 0.5},
      {"type": "arc", "id": "a", "center": [1, 1], "radius": 2, "start": 0, "end": 1},
      {"type": "group", "id": "g", "members": [{"type": "point", "pos": [0, 0]}]}])");
    Ctx().dx = 10;
    Ctx().dy = 20;
    Settings().options.TIFFCTRL = 1;
    KsElement r;
    ASSERT_EQ(ReadElement(Id("l"), 0, r), Id("l"));
    EXPECT_EQ(KsGet(r, ksf::line_p1).x, 11);
    EXPECT_EQ(KsGet(r, ksf::line_p2).y, 24);
    ReadElement(Id("t"), 0, r);
    EXPECT_EQ(KsGet(r, ksf::text_base_point).x, 15);
    EXPECT_EQ(KsGet(r, ksf::text_offset_x), 7);
    ReadElement(Id("e"), 0, r);
    EXPECT_EQ(KsGet(r, ksf::ell_axis_end).y, 21);
    EXPECT_EQ(KsGet(r, ksf::ell_ratio), 0.5);
    ReadElement(Id("a"), 0, r);
    EXPECT_EQ(KsGet(r, ksf::arc_center).x, 11);
    EXPECT_EQ(KsGet(r, ksf::arc_radius), 2);
    KsElement raw, read;
    KsGET_ELEMENT(Id("g"), 0, &raw);
    ReadElement(Id("g"), 0, read);
    EXPECT_EQ(std::memcmp(&raw, &read, sizeof raw), 0);
    Settings().options.TIFFCTRL = 0;
    ReadElement(Id("l"), 0, r);
    EXPECT_EQ(KsGet(r, ksf::line_p1).x, 1);
    // The walk convention: first, next, and nothing for n < 1.
    EXPECT_EQ(ReadElement(0, 1, r), Id("l"));
    EXPECT_EQ(ReadElement(Id("l"), 1, r), Id("t"));
    EXPECT_EQ(ReadElement(0, 0, r), 0u);
}

TEST_F(ExportTest, OriginShiftFromSheetOrRaster) {
    Load("[]");
    ComputeOriginShift();
    EXPECT_EQ(Ctx().dx, 210);
    EXPECT_EQ(Ctx().dy, 148.5);
    Load("[]", R"(, "raster": {"width": -300, "height": 200, "dpi": 400})");
    ComputeOriginShift();
    EXPECT_EQ(Ctx().dx, 150);
    EXPECT_EQ(Ctx().dy, 100);
    // At 1:100 a raster of an A3 sheet covers the sheet of 42,000 x 29,700 drawing units:
    // the elements move by half of that, as they do without the raster.
    const std::string site = R"({"sheet": [42000, 29700], "frame": [40000, 27700], "scale": 0.01})";
    Load("[]", R"(, "raster": {"width": 420, "height": 297, "dpi": 200})", site);
    ComputeOriginShift();
    EXPECT_DOUBLE_EQ(Ctx().dx, 21000);
    EXPECT_DOUBLE_EQ(Ctx().dy, 14850);
    Load("[]", "", site);
    ComputeOriginShift();
    EXPECT_DOUBLE_EQ(Ctx().dx, 21000);
    EXPECT_DOUBLE_EQ(Ctx().dy, 14850);
}

TEST_F(ExportTest, BlockListNamesGroupEntriesByPosition) {
    ResetContext();
    EXPECT_EQ(AppendBlock(kBlockGroup, 11), 0);
    EXPECT_EQ(AppendBlock(kBlockDimension, 12), 1);
    EXPECT_EQ(AppendBlock(kBlockFigureGroup, 13), 2);
    for (int i = 0; i < 40; ++i) AppendBlock(kBlockGroup, 100);  // grows past its first room
    ASSERT_EQ(Ctx().block_count, 43u);
    EXPECT_STREQ(Ctx().blocks[0].name, "GROUP_1");
    EXPECT_STREQ(Ctx().blocks[1].name, "");
    EXPECT_STREQ(Ctx().blocks[2].name, "GROUP_3");
    EXPECT_STREQ(Ctx().blocks[42].name, "GROUP_43");
    EXPECT_EQ(Ctx().blocks[2].element, 13u);
    EXPECT_EQ(Ctx().blocks[42].number, 42);
    FreeBlockList();
}

}  // namespace
