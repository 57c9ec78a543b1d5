// The box of model space (CDBModelExtents): curves by the points they pass, blocks where
// their references put them, texts by their character cells. Expected values come from
// the inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "extents.h"
#include "support.h"

namespace {

using txdwg::Vec3;
constexpr double kPi = std::numbers::pi;
constexpr double kTol = 1e-9;

template <class T>
T& Add(txdwg::Block& b, std::uint16_t type) {
    auto e = std::make_unique<T>();
    e->type = type;
    T& ref = *e;
    b.entities.push_back(std::move(e));
    return ref;
}

void ExpectBox(const txdwg::Drawing& d, double x0, double y0, double x1, double y1) {
    txdwg::Box b;
    ASSERT_TRUE(txdwg::ModelExtents(d, b));
    EXPECT_NEAR(b.lo.x, x0, kTol);
    EXPECT_NEAR(b.lo.y, y0, kTol);
    EXPECT_NEAR(b.hi.x, x1, kTol);
    EXPECT_NEAR(b.hi.y, y1, kTol);
}

TEST(ModelExtents, CurvesCountByThePointsTheyPass) {
    {  // an arc across 0°: its rightmost point is on the axis, not at an end
        txdwg::Drawing d;
        auto& a = Add<txdwg::ArcEnt>(d.model_space, txdwg::OT_ARC);
        a.center = {10, 0, 0};
        a.radius = 5;
        a.start_angle = 350 * kPi / 180;
        a.end_angle = 10 * kPi / 180;
        const double c = 5 * std::cos(10 * kPi / 180), s = 5 * std::sin(10 * kPi / 180);
        ExpectBox(d, 10 + c, -s, 15, s);
    }
    {  // mirrored (normal −z): the same arc on the other side of the y axis
        txdwg::Drawing d;
        auto& a = Add<txdwg::ArcEnt>(d.model_space, txdwg::OT_ARC);
        a.center = {10, 0, 0};
        a.radius = 5;
        a.start_angle = 350 * kPi / 180;
        a.end_angle = 10 * kPi / 180;
        a.extrusion = {0, 0, -1};
        const double c = 5 * std::cos(10 * kPi / 180), s = 5 * std::sin(10 * kPi / 180);
        ExpectBox(d, -15, -s, -10 - c, s);
    }
    {  // a polyline of one bulge 1 segment (half circle, counter-clockwise) and a straight one
        txdwg::Drawing d;
        auto& p = Add<txdwg::PolylineEnt>(d.model_space, txdwg::OT_POLYLINE_2D);
        txdwg::VertexEnt v;
        v.pos = {0, 0, 0};
        v.bulge = 1;
        p.vertices.push_back(v);
        v.pos = {10, 0, 0};
        v.bulge = 0;
        p.vertices.push_back(v);
        v.pos = {10, 3, 0};
        p.vertices.push_back(v);
        ExpectBox(d, 0, -5, 10, 3);
        p.vertices[0].bulge = -1;  // clockwise: the half circle above
        ExpectBox(d, 0, 0, 10, 5);
    }
}

TEST(ModelExtents, BlockReferencesAndTexts) {
    txdwg::Drawing d;
    d.blocks.push_back(txdwg::NamedBlock("DOOR"));
    d.blocks[0].base = {1, 0, 0};
    auto& l = Add<txdwg::LineEnt>(d.blocks[0], txdwg::OT_LINE);
    l.start = {1, 0, 0};
    l.end = {11, 0, 0};
    // the line runs 10 from the base; scaled 2 and turned 90° at (100, 100): up to (100, 120)
    auto& ins = Add<txdwg::InsertEnt>(d.model_space, txdwg::OT_INSERT);
    ins.block = 0;
    ins.ins = {100, 100, 0};
    ins.scale = {2, 2, 1};
    ins.rotation = kPi / 2;
    ExpectBox(d, 100, 100, 100, 120);

    // a text of 4 bytes, height 2, width factor 0.5: cells of 1 from (0, 0), a third of a
    // line below the base line for descenders
    auto& t = Add<txdwg::TextEnt>(d.model_space, txdwg::OT_TEXT);
    t.ins = {0, 0};
    t.height = 2;
    t.width_factor = 0.5;
    t.text = "ABCD";
    ExpectBox(d, 0, -2.0 / 3, 100, 120);

    // a block that holds a reference to itself is followed only so far, and ends
    d.blocks[0].entities.clear();
    auto& self = Add<txdwg::InsertEnt>(d.blocks[0], txdwg::OT_INSERT);
    self.block = 0;
    txdwg::Box b;
    EXPECT_TRUE(txdwg::ModelExtents(d, b));  // the text alone
    EXPECT_NEAR(b.hi.x, 4, kTol);
}

TEST(ModelExtents, NothingDrawnIsNoBox) {
    txdwg::Drawing d;
    txdwg::Box b;
    EXPECT_FALSE(txdwg::ModelExtents(d, b));
    d.blocks.push_back(txdwg::NamedBlock("EMPTY"));
    Add<txdwg::InsertEnt>(d.model_space, txdwg::OT_INSERT).block = 0;
    EXPECT_FALSE(txdwg::ModelExtents(d, b));
    std::int16_t db = dwgtest::NewDatabase(dwgtest::ScratchPath("empty.dwg"));
    ASSERT_GE(db, 0);
    TxVec3 lo{7, 7, 7}, hi{7, 7, 7};
    EXPECT_EQ(CDBModelExtents(db, &lo, &hi), 0);
    EXPECT_EQ(lo.x, 7);
    dwgtest::AddCircle(db, CDB_MODEL_SPACE, {}, {5, 5, 0}, 2);
    EXPECT_EQ(CDBModelExtents(db, &lo, &hi), 1);
    EXPECT_EQ(lo.x, 3);
    EXPECT_EQ(hi.y, 7);
    CDBEndOperation(db);
    EXPECT_EQ(CDBModelExtents(db, &lo, &hi), 0);
}

}  // namespace
