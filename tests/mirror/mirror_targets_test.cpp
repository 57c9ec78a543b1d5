// Reflecting a selection in a real drawing database (the host library in-process):
// what is changed in place, what is rebuilt, what follows the rebuilt elements.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/host_interface.h"
#include "geometry/geometry.h"
#include "kslib/host.h"
#include "mirror_targets.h"

namespace {

using nlohmann::json;

// Reflected coordinates come out of floating-point arithmetic, so every coordinate and angle is
// compared within this margin rather than exactly.
constexpr double kTol = 1e-9;

// x = 50 as the axis: (x, y) -> (100 - x, y).
const KsPoint kA{50, 0, 0};
// Both axis points have x = 50, so the axis is vertical and a point (10, 10) maps to (90, 10).
const KsPoint kB{50, 100, 0};

class MirrorTargetsTest : public ::testing::Test {
protected:
    // Each test starts from an empty session with fixed tolerances. KsCAL_INIT must report 1
    // before anything is loaded, and a fatal assertion here stops the test before its body runs.
    void SetUp() override {
        kshost::ResetSession();
        kshost::SetTolerances(1e-6, 1e-6, 1.0);
        const double tol[2] = {1e-6, 1e-6};
        ASSERT_EQ(KsCAL_INIT(tol), 1);
    }

    // Wraps the element list in a drawing document with a format name and version, then loads it
    // from text. The loader's error message is printed if loading fails.
    void Load(const json& elements) {
        const json d = {{"format", "orvel-drawing"}, {"version", 1}, {"elements", elements}};
        std::string error;
        ASSERT_TRUE(kshost::LoadDrawingText(d.dump(), "test", &error)) << error;
    }

    // Reflects the elements with these ids about x = 50 (or the given axis).
    void Mirror(const std::vector<std::string>& ids, KsPoint a = kA, KsPoint b = kB) {
        // Collects the handles of the named elements into one mark. A handle of 0 means the id is
        // not in the drawing, and the helper stops there.
        const std::uint32_t mark = KsMARK_MAKE();
        for (const auto& id : ids) {
            const std::uint32_t h = kshost::ElementById(id);
            ASSERT_NE(h, 0u) << id;
            KsSET_MARKINDEX(mark, h);
        }
        // MirrorTargets is expected to hand back the same mark it was given. The mark is freed by
        // this helper afterwards.
        EXPECT_EQ(MirrorTargets(a, b, mark), mark);
        KsMARK_FREE(mark);
    }

    // Re-reads the drawing as text, so the result always shows the state after the last mirror.
    static json Elements() { return json::parse(kshost::DrawingText())["elements"]; }

    // Searches depth-first through nested "members" lists, so ids inside subgroups are found too.
    // The pointer refers into the given list and is valid only while that list lives.
    static const json* Find(const json& list, const std::string& id) {
        for (const auto& e : list) {
            if (e.value("id", "") == id) return &e;
            if (e.contains("members"))
                if (const json* m = Find(e["members"], id)) return m;
        }
        return nullptr;
    }

    // Only the first two coordinates are checked. A non-array value stops this helper with a
    // failure.
    static void ExpectPoint(const json& p, double x, double y) {
        ASSERT_TRUE(p.is_array());
        EXPECT_NEAR(p[0].get<double>(), x, kTol);
        EXPECT_NEAR(p[1].get<double>(), y, kTol);
    }
};

TEST_F(MirrorTargetsTest, GroupIsRebuiltFromReflectedCopiesWithItsCompanions) {
    Load(json::parse(R"([
      {"id": "keep", "type": "line", "p1": [0, 0], "p2": [1, 1]},
      {"id": "g", "type": "group", "layer": 4, "color": 9, "tag": 7, "tagstr": "組",
       "exbuf": "a1b2", "exttags": {"210": 11, "212": 12, "213": 13},
       "members": [
         {"id": "gl", "type": "line", "layer": 4, "p1": [10, 10], "p2": [20, 15], "tag": 3,
          "exttags": {"210": 21, "212": 22, "215": 25}, "exbuf": "05"},
         {"id": "sub", "type": "group", "tag": 8, "members": [
           {"id": "sc", "type": "circle", "center": [30, 40], "radius": 2, "tagstr": "小円"},
           {"id": "sa", "type": "arc", "center": [40, 40], "radius": 5, "start": 0, "end": 1.5707963267948966}
         ]},
         {"id": "gt", "type": "text", "base_code": 4, "angle": 0, "height": 3, "base_point": [20, 30], "text": "A"}
       ]}
    ])"));
    // Only the group is selected, so the line "keep" must come through unchanged.
    Mirror({"g"});
    const json els = Elements();
    // The rebuilt group and its members carry none of the old ids, so neither the group id nor a
    // member id can be found any more.
    EXPECT_EQ(Find(els, "g"), nullptr) << "the old group is replaced";
    EXPECT_EQ(Find(els, "gl"), nullptr);
    // Two elements remain: "keep" and the rebuilt group, which comes after it.
    ASSERT_EQ(els.size(), 2u);
    const json& g = els[1];
    EXPECT_EQ(g["type"], "group");
    EXPECT_EQ(g["layer"], 4);
    EXPECT_EQ(g["color"], 9);
    EXPECT_EQ(g["tag"], 7);
    EXPECT_EQ(g["tagstr"], "組");
    // Of the group's extended tags, 210 and 212 are kept and 213 is not. The line below loses 215
    // in the same way.
    EXPECT_EQ(g["exttags"], json({{"210", 11}, {"212", 12}}));
    // Only the start of the extended buffer is compared, so the rebuilt buffer may carry more
    // bytes after the original ones.
    EXPECT_EQ(g["exbuf"].get<std::string>().substr(0, 4), "a1b2");
    // The subgroup's own members stay inside the subgroup and are not flattened into the outer
    // group.
    ASSERT_EQ(g["members"].size(), 3u) << "direct members only, each once";

    const json& l = g["members"][0];
    EXPECT_EQ(l["type"], "line");
    // x maps to 100 - x: (10, 10) becomes (90, 10) and (20, 15) becomes (80, 15).
    ExpectPoint(l["p1"], 90, 10);
    ExpectPoint(l["p2"], 80, 15);
    EXPECT_EQ(l["tag"], 3);
    EXPECT_EQ(l["exttags"], json({{"210", 21}, {"212", 22}}));
    EXPECT_EQ(l["exbuf"].get<std::string>().substr(0, 2), "05");

    const json& sub = g["members"][1];
    EXPECT_EQ(sub["type"], "group");
    EXPECT_EQ(sub["tag"], 8);
    ASSERT_EQ(sub["members"].size(), 2u);
    ExpectPoint(sub["members"][0]["center"], 70, 40);
    EXPECT_EQ(sub["members"][0]["tagstr"], "小円");
    // Arc 0..pi/2 about (40,40) becomes pi/2..pi about (60,40).
    const json& arc = sub["members"][1];
    // A reflection reverses the turning direction, so the new start is pi - old end = pi - pi/2 =
    // pi/2 and the new end is pi - 0 = pi.
    ExpectPoint(arc["center"], 60, 40);
    EXPECT_NEAR(arc["start"].get<double>(), 1.5707963267948966, kTol);
    EXPECT_NEAR(arc["end"].get<double>(), 3.141592653589793, kTol);

    const json& t = g["members"][2];
    // The base point (20, 30) becomes (80, 30), and the test expects base_code 4 to turn into 6
    // and angle 0 into pi.
    ExpectPoint(t["base_point"], 80, 30);
    EXPECT_EQ(t["base_code"], 6);
    EXPECT_NEAR(t["angle"].get<double>(), 3.141592653589793, kTol);
    EXPECT_EQ(t["text"], "A");

    ExpectPoint(Find(els, "keep")->at("p2"), 1, 1);
    EXPECT_TRUE(kshost::Faults().empty());
}

// Unlike a plain group, a dimension keeps its ids, kind, tag and the reserved values of its
// members.
TEST_F(MirrorTargetsTest, DimensionGroupStaysADimensionAndIsReflectedInPlace) {
    Load(json::parse(R"([
      {"id": "d", "type": "dimension", "layer": 5, "kind": 3, "tag": 9, "members": [
        {"id": "dl", "type": "line", "reserved": 101, "p1": [10, 0], "p2": [30, 0], "term_start": 1, "term_end": 1},
        {"id": "dt", "type": "text", "reserved": 102, "base_code": 8, "angle": 0, "height": 2,
         "base_point": [20, 1], "text": "20"}
      ]}
    ])"));
    Mirror({"d"});
    const json els = Elements();
    // Still one top-level element: the dimension is not replaced by a rebuilt copy.
    ASSERT_EQ(els.size(), 1u);
    const json* d = Find(els, "d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((*d)["type"], "dimension");
    EXPECT_EQ((*d)["kind"], 3);
    EXPECT_EQ((*d)["tag"], 9);
    const json* dl = Find(els, "dl");
    ASSERT_NE(dl, nullptr);
    EXPECT_EQ((*dl)["reserved"], 101);
    ExpectPoint((*dl)["p1"], 90, 0);
    ExpectPoint((*dl)["p2"], 70, 0);
    const json* dt = Find(els, "dt");
    ASSERT_NE(dt, nullptr);
    EXPECT_EQ((*dt)["reserved"], 102);
    // Here base_code 8 stays as it was, while the text in a plain group had its code changed.
    EXPECT_EQ((*dt)["base_code"], 8);
    ExpectPoint((*dt)["base_point"], 80, 1);
    EXPECT_TRUE(kshost::Faults().empty());
}

TEST_F(MirrorTargetsTest, GroupHoldingAFigureReferenceLosesNoMember) {
    Load(json::parse(R"([
      {"id": "fig", "type": "figure", "base": [0, 0], "members": [
        {"id": "fl", "type": "line", "p1": [0, 0], "p2": [1, 0]}
      ]},
      {"id": "g", "type": "group", "members": [
        {"id": "gl", "type": "line", "p1": [10, 10], "p2": [20, 10]},
        {"id": "gr", "type": "figure_ref", "scale": 2, "rotation": 0.5, "placement": [40, 5], "definition": "fig"}
      ]},
      {"id": "r", "type": "figure_ref", "scale": 1, "rotation": 0.25, "placement": [45, 6], "definition": "fig"}
    ])"));
    // The figure definition is selected as well, to show that a selected definition is left alone.
    Mirror({"g", "r", "fig"});
    const json els = Elements();
    ASSERT_NE(Find(els, "g"), nullptr);
    ExpectPoint(Find(els, "gl")->at("p1"), 90, 10);
    const json* gr = Find(els, "gr");
    ASSERT_NE(gr, nullptr);
    // Only the placement moves, from (40, 5) to (60, 5). Scale and rotation keep their stored
    // values and are compared exactly.
    ExpectPoint((*gr)["placement"], 60, 5);
    EXPECT_EQ((*gr)["scale"], 2.0);
    EXPECT_EQ((*gr)["rotation"], 0.5);
    const json* r = Find(els, "r");
    ExpectPoint((*r)["placement"], 55, 6);
    EXPECT_EQ((*r)["rotation"], 0.25);
    // The definition itself is no drawn element and stays as it was.
    ExpectPoint(Find(els, "fl")->at("p2"), 1, 0);
    EXPECT_TRUE(kshost::Faults().empty());
}

TEST_F(MirrorTargetsTest, EmptyGroupIsDeleted) {
    Load(json::parse(R"([{"id": "e", "type": "group", "members": []},
                         {"id": "p", "type": "point", "pos": [49, 3]}])"));
    // The point (49, 3) is reflected to (51, 3), while the group with no members disappears.
    Mirror({"e", "p"});
    const json els = Elements();
    ASSERT_EQ(els.size(), 1u);
    ExpectPoint(els[0]["pos"], 51, 3);
}

TEST_F(MirrorTargetsTest, AxisWithoutLengthChangesNothing) {
    Load(json::parse(R"([
      {"id": "l", "type": "line", "p1": [10, 10], "p2": [20, 15]},
      {"id": "a", "type": "arc", "center": [40, 40], "radius": 5, "start": 0, "end": 1},
      {"id": "g", "type": "group", "members": [{"type": "point", "pos": [1, 2]}]}
    ])"));
    const std::string before = kshost::DrawingText();
    // Both points of the axis coincide, so the axis has no direction to reflect about.
    Mirror({"l", "a", "g"}, KsPoint{5, 5, 0}, KsPoint{5, 5, 0});
    EXPECT_EQ(kshost::DrawingText(), before);
    // The axis points are 5e-7 apart, which is less than the 1e-6 tolerances set in SetUp. The
    // drawing text must stay byte for byte the same.
    Mirror({"l", "a", "g"}, KsPoint{5, 5, 0}, KsPoint{5 + 5e-7, 5, 0});
    EXPECT_EQ(kshost::DrawingText(), before);
}

TEST_F(MirrorTargetsTest, OtherElementsOfTheDrawingAreNotTouched) {
    Load(json::parse(R"([
      {"id": "in", "type": "circle", "center": [0, 0], "radius": 1},
      {"id": "out", "type": "circle", "center": [10, 0], "radius": 1, "tag": 5}
    ])"));
    // Reflecting about y = 1 moves the centre (0, 0) to (0, 2). The unselected circle "out" keeps
    // both its centre and its tag.
    Mirror({"in"}, KsPoint{0, 1, 0}, KsPoint{1, 1, 0});  // y = 1
    const json els = Elements();
    ExpectPoint(Find(els, "in")->at("center"), 0, 2);
    ExpectPoint(Find(els, "out")->at("center"), 10, 0);
    EXPECT_EQ(Find(els, "out")->at("tag"), 5);
}

}  // namespace
