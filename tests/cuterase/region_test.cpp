// Membership of points and pieces. Expected placements are worked out by hand from the
// figures; the rectangle fast path is checked against the general ray test.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "region.h"
#include "test_support.h"

namespace {

using namespace tessil_test;
using tessil::Placement;
using tessil::Region;

class RegionTest : public ::testing::Test {
protected:
    void SetUp() override { InitTolerances(); }
};

TEST_F(RegionTest, PointsAgainstConcavePolygon) {
    const Region u(UOutline());
    struct Row {
        double x, y;
        Placement want;
    };
    const std::vector<Row> rows{
        {2, 2, Placement::Inside},    {5, 2, Placement::Inside},   {8, 8, Placement::Inside},
        {2, 9, Placement::Inside},    {5, 6, Placement::Outside},  // the notch
        {5, 9.9, Placement::Outside}, {11, 5, Placement::Outside}, {5, 11, Placement::Outside},
        {-1, -1, Placement::Outside},
        // On the outline: the ray along +x meets the side at the point itself, once.
        {10, 5, Placement::Inside},
    };
    for (const Row& r : rows) EXPECT_EQ(tessil::PointInRegion(P(r.x, r.y), u), r.want) << r.x << "," << r.y;
}

TEST_F(RegionTest, PointsAgainstCircleOutline) {
    // A traced circle: the last outline element is no line, so the rays vote.
    KsElement c = Circle(0, 0, 5);
    c.color = 3;
    const Region r(std::vector<KsElement>{c});
    EXPECT_EQ(tessil::PointInRegion(P(1, 1), r), Placement::Inside);
    EXPECT_EQ(tessil::PointInRegion(P(4.9, 0), r), Placement::Inside);
    EXPECT_EQ(tessil::PointInRegion(P(5.1, 0), r), Placement::Outside);
    EXPECT_EQ(tessil::PointInRegion(P(4, 4), r), Placement::Outside);
}

TEST_F(RegionTest, PiecesOnAndAcrossTheOutline) {
    const Region rect(RectOutline(0, 0, 10, 10));
    const Region u(UOutline());
    // Along an outline line: on it, so outline copies survive a commit.
    EXPECT_EQ(tessil::ClassifySegment(P(2, 0), P(8, 0), rect), Placement::OnOutline);
    EXPECT_EQ(tessil::ClassifySegment(P(6, 5), P(6, 9), u), Placement::OnOutline);
    // Both ends on the outline, middle inside: crosses, and counts as inside.
    EXPECT_EQ(tessil::ClassifySegment(P(0, 5), P(10, 5), rect), Placement::Crosses);
    // Overlapping a side and running on beyond its end: nothing of it is inside.
    EXPECT_EQ(tessil::ClassifySegment(P(5, 0), P(15, 0), rect), Placement::Outside);
    EXPECT_EQ(tessil::ClassifySegment(P(5, 5), P(15, 5), rect), Placement::Crosses);
    EXPECT_EQ(tessil::ClassifySegment(P(1, 1), P(2, 2), rect), Placement::Inside);
    EXPECT_EQ(tessil::ClassifySegment(P(11, 1), P(12, 2), rect), Placement::Outside);
    // In the notch, from one arm's inner side to the other's: both ends on the outline,
    // middle outside.
    EXPECT_EQ(tessil::ClassifySegment(P(4, 6), P(6, 6), u), Placement::Outside);
    // An arc on a traced outline arc, and a circle on a traced circle.
    KsElement oa = Arc(0, 0, 5, 0, kPi);
    const Region arc_region(std::vector<KsElement>{oa, KsTempLine(-5, 0, 5, 0)});
    EXPECT_EQ(tessil::ClassifyArc(P(0, 0), 5, 0, kPi, arc_region), Placement::OnOutline);
    const Region circle_region(std::vector<KsElement>{Circle(0, 0, 5)});
    EXPECT_EQ(tessil::ClassifyArc(P(0, 0), 5, 0, 2 * kPi, circle_region), Placement::OnOutline);
    // An elliptic arc on a traced elliptic arc.
    const Region ell_region(std::vector<KsElement>{EllArc(0, 0, 6, 0, 0.5, 0, kPi), KsTempLine(-6, 0, 6, 0)});
    EXPECT_EQ(tessil::ClassifyEllArc(P(0, 0), P(6, 0), 0.5, 0, kPi, ell_region), Placement::OnOutline);
    // A circle touching the outline lies on the side where the rest of it is: inside,
    // outside, and around the whole rectangle touching its four corners.
    EXPECT_EQ(tessil::ClassifyArc(P(8, 5), 2, 0, 2 * kPi, rect), Placement::Inside);
    EXPECT_EQ(tessil::ClassifyArc(P(12, 5), 2, 0, 2 * kPi, rect), Placement::Outside);
    EXPECT_EQ(tessil::ClassifyArc(P(5, 5), std::sqrt(50.0), 0, 2 * kPi, rect), Placement::Outside);
    // From the border out across the notch and into the left arm: every crossing counts,
    // not only the first two that the outline's order gives (the end on the notch's right
    // side is one of them, and the entry into the arm comes after it).
    EXPECT_EQ(tessil::ClassifySegment(P(6, 7), P(2, 7), u), Placement::Crosses);
    EXPECT_EQ(tessil::ClassifySegment(P(6, 8), P(0, 8), u), Placement::Crosses);
}

// A point far outside whose ray along x passes within EPS below the bottom corner of a
// triangle: the library meets one side there by its tolerance (a point up to EPS beyond
// the side's end), which is no crossing of the outline.
TEST_F(RegionTest, RayPassingNearACornerIsNoCrossing) {
    const Region triangle(PolygonOutline({P(10, 0), P(20, 10), P(0, 10)}));
    EXPECT_EQ(tessil::PointInRegion(P(-5, -0.0005), triangle), Placement::Outside);
    EXPECT_EQ(tessil::PointInRegion(P(-5, 0.0005), triangle), Placement::Outside);
    EXPECT_EQ(tessil::PointInRegion(P(10, 0.5), triangle), Placement::Inside);
    EXPECT_EQ(tessil::PointInRegion(P(30, 0.0005), triangle), Placement::Outside);
    // A line from the left running just under the corner stays whole.
    EXPECT_EQ(tessil::ClassifySegment(P(-5, -0.0005), P(5, -0.0005), triangle), Placement::Outside);
}

// Lines at an angle below EPSANGLE to a side, which the library calls parallel to it.
TEST_F(RegionTest, LinesNearlyAlongASide) {
    const Region plate(PolygonOutline({P(0, 0), P(1000, 0), P(1000, 500), P(500, 520), P(0, 500)}));
    // Crosses the bottom side at (300, 0) at 5e-6 rad: the crossing still counts.
    EXPECT_EQ(tessil::ClassifySegment(P(-200, -0.0025), P(800, 0.0025), plate), Placement::Crosses);
    // Starts on the bottom side and leaves it at 8e-6 rad into the plate, ending 0.0016
    // off the side's line (more than EPS): not a line along the outline; it crosses the
    // plate's right side at x = 1000.
    EXPECT_EQ(tessil::ClassifySegment(P(800, 0), P(1000 + 200 * std::cos(8e-6), 200 * std::sin(8e-6)), plate),
              Placement::Crosses);
    // Along the side, within EPS of it all the way: on the outline.
    EXPECT_EQ(tessil::ClassifySegment(P(100, 0), P(900, 0.0005), plate), Placement::OnOutline);
}

// The fast path must answer exactly what the general tests answer, for points and pieces
// on, near and across the border, with the rectangle given by its corners in any order.
TEST_F(RegionTest, RectangleFastPathAgreesWithGeneralTests) {
    std::mt19937 rng(7);
    const std::vector<double> edges{0.0, 10.0};
    // Coordinates on the border, within EPS of it (half EPS) and clear of it (3 EPS).
    const std::vector<double> near{0.0, 0.0005, -0.0005, 0.003, -0.003};
    std::uniform_real_distribution<double> any(-5, 15);
    std::uniform_int_distribution<int> pick_edge(0, 1);
    std::uniform_int_distribution<int> pick_near(0, static_cast<int>(near.size()) - 1);
    std::uniform_int_distribution<int> pick_kind(0, 2);
    auto coord = [&]() {
        switch (pick_kind(rng)) {
        case 0: return edges[static_cast<std::size_t>(pick_edge(rng))] + near[static_cast<std::size_t>(pick_near(rng))];
        default: return any(rng);
        }
    };
    const std::vector<std::vector<KsElement>> outlines{RectOutline(0, 0, 10, 10), RectOutline(10, 10, 0, 0),
                                                       RectOutline(0, 10, 10, 0)};
    for (const auto& outline : outlines) {
        const Region fast(outline, true);
        const Region general(outline, false);
        ASSERT_TRUE(fast.rectangle().has_value());
        ASSERT_FALSE(general.rectangle().has_value());
        for (int i = 0; i < 3000; ++i) {
            const KsPoint a = P(coord(), coord());
            const KsPoint b = P(coord(), coord());
            ASSERT_EQ(tessil::PointInRegion(a, fast), tessil::PointInRegion(a, general)) << a.x << "," << a.y;
            ASSERT_EQ(tessil::ClassifySegment(a, b, fast), tessil::ClassifySegment(a, b, general))
                << a.x << "," << a.y << " " << b.x << "," << b.y;
        }
        std::uniform_real_distribution<double> angle(0, 2 * kPi);
        std::uniform_real_distribution<double> radius(0.2, 8);
        for (int i = 0; i < 1000; ++i) {
            const KsPoint c = P(any(rng), any(rng));
            const double r = radius(rng);
            const double s = angle(rng);
            const double e = angle(rng);
            ASSERT_EQ(tessil::ClassifyArc(c, r, s, e, fast), tessil::ClassifyArc(c, r, s, e, general))
                << c.x << "," << c.y << " r " << r << " " << s << ".." << e;
            const KsPoint m = P(c.x + r * std::cos(s), c.y + r * std::sin(s));
            ASSERT_EQ(tessil::ClassifyEllArc(c, m, 0.6, s, e, fast), tessil::ClassifyEllArc(c, m, 0.6, s, e, general));
        }
    }
}

TEST_F(RegionTest, OnlyTrueRectanglesTakeTheFastPath) {
    EXPECT_TRUE(Region(RectOutline(0, 0, 10, 10)).rectangle().has_value());
    EXPECT_FALSE(Region(UOutline()).rectangle().has_value());
    // A square turned by 45°, and a rectangle of sliver width (within 4·EPS).
    EXPECT_FALSE(Region(PolygonOutline({P(5, 0), P(10, 5), P(5, 10), P(0, 5)})).rectangle().has_value());
    EXPECT_FALSE(Region(RectOutline(0, 0, 0.003, 10)).rectangle().has_value());
    // Four sides that do not close.
    auto open = RectOutline(0, 0, 10, 10);
    KsSet(open[3], ksf::line_p2, P(0, 1));
    EXPECT_FALSE(Region(open).rectangle().has_value());
}

}  // namespace
