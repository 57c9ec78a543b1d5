// Geometry of the line-end marks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert/mark_geometry.h"
#include "test_records.h"

using namespace quarnex;

namespace {

// Absolute tolerance, fine for coordinates of order 10.
constexpr double kTol = 1e-9;
const double kDeg = kPi / 180;

// Every size differs from the others, so each expected coordinate shows which field produced it.
MarkSizes Defaults() {
    MarkSizes z;
    z.arrow_length = 4;
    z.arrow_angle = 10 * kDeg;
    z.dot_radius = 2;
    z.half_length = 5;
    z.half_angle = 15 * kDeg;
    z.raised_length = 6;
    z.raised_height = 3;
    return z;
}

struct Seg {
    double x0, y0, x1, y1;
};

// Shapes must match in count and order, and each must be a line from (x0,y0) to (x1,y1). The
// ASSERT on size stops the test before indexing past either vector.
void ExpectLines(const MarkShapes& got, std::vector<Seg> want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, MarkShape::Line) << what << " " << i;
        EXPECT_NEAR(got[i].p[0].x, want[i].x0, kTol) << what << " " << i;
        EXPECT_NEAR(got[i].p[0].y, want[i].y0, kTol) << what << " " << i;
        EXPECT_NEAR(got[i].p[1].x, want[i].x1, kTol) << what << " " << i;
        EXPECT_NEAR(got[i].p[1].y, want[i].y1, kTol) << what << " " << i;
    }
}

TEST(MarkGeometry, MarksOfAHorizontalAndAnUprightLine) {
    const double c10 = std::cos(10 * kDeg), s10 = std::sin(10 * kDeg);
    const double c15 = std::cos(15 * kDeg), s15 = std::sin(15 * kDeg);
    // Kind 1 at both ends gives two strokes of arrow_length 4 at ±10° to the direction leaving
    // each end; at (10,0) that direction is −x.
    ExpectLines(LineEndShapes(qtest::Line(0, 0, 10, 0, 1, 1), Defaults()),
                {{0, 0, 4 * c10, 4 * s10}, {0, 0, 4 * c10, -4 * s10},
                 {10, 0, 10 - 4 * c10, -4 * s10}, {10, 0, 10 - 4 * c10, 4 * s10}},
                "arrows");
    // Kind 9 gives one stroke of half_length 5 at 15°, on the left of the leaving direction: +y at
    // the start, −y at the end.
    ExpectLines(LineEndShapes(qtest::Line(0, 0, 10, 0, 9, 9), Defaults()),
                {{0, 0, 5 * c15, 5 * s15}, {10, 0, 10 - 5 * c15, -5 * s15}}, "half arrows");
    // Kind 10 gives a line of raised_length 6 parallel to the segment, raised_height 3 to the left
    // of the leaving direction: y=3 from the start, y=−3 from the end.
    ExpectLines(LineEndShapes(qtest::Line(0, 0, 10, 0, 10, 10), Defaults()), {{0, 3, 6, 3}, {10, -3, 4, -3}},
                "raised");
    // Leaving (0,0) upwards, the left side is −x, so the start's raised line is at x=−3.
    ExpectLines(LineEndShapes(qtest::Line(0, 0, 0, 10, 10, 10), Defaults()), {{-3, 0, -3, 6}, {3, 10, 3, 4}},
                "raised upright");
    // Kinds 3 and 11 produce no shapes here.
    EXPECT_TRUE(LineEndShapes(qtest::Line(0, 0, 10, 0, 3, 11), Defaults()).empty());
}

TEST(MarkGeometry, DotIsACircleAtTheEnd) {
    // Start kind 0 gives nothing; end kind 2 gives one circle of dot_radius 2 at the end point
    // (10,0).
    const auto s = LineEndShapes(qtest::Line(1, 2, 10, 0, 0, 2), Defaults());
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, MarkShape::Circle);
    EXPECT_NEAR(s[0].p[0].x, 10, kTol);
    EXPECT_NEAR(s[0].p[0].y, 0, kTol);
    EXPECT_NEAR(s[0].radius, 2, kTol);
}

TEST(MarkGeometry, ArcEndsLeaveAlongTheirTangents) {
    const double c10 = std::cos(10 * kDeg), s10 = std::sin(10 * kDeg);
    // Quarter arc of radius 10 from (10, 0) to (0, 10): it leaves the start upwards and
    // the end towards +x.
    ExpectLines(LineEndShapes(qtest::Arc(0, 0, 10, 0, kPi / 2, 0, 1, 1), Defaults()),
                {{10, 0, 10 - 4 * s10, 4 * c10}, {10, 0, 10 + 4 * s10, 4 * c10},
                 {0, 10, 4 * c10, 10 + 4 * s10}, {0, 10, 4 * c10, 10 - 4 * s10}},
                "arc arrows");
    // Stored reversed: the same curve, ends exchanged.
    ExpectLines(LineEndShapes(qtest::Arc(0, 0, 10, kPi / 2, 0, 1, 1, 0), Defaults()),
                {{10, 0, 10 - 4 * s10, 4 * c10}, {10, 0, 10 + 4 * s10, 4 * c10}}, "reversed arc");
    // On this arc the raised lines move 3 towards the centre at both ends: x=7 at (10,0) and y=7
    // at (0,10).
    ExpectLines(LineEndShapes(qtest::Arc(0, 0, 10, 0, kPi / 2, 0, 10, 10), Defaults()),
                {{7, 0, 7, 6}, {0, 7, 6, 7}}, "arc raised lines");
}

TEST(MarkGeometry, EllipticArcTangentsFollowTheEllipse) {
    // Ellipse 10 × 5 from 0° to 90°: the start (10, 0) leaves upwards, the end (0, 5) to +x.
    ElementEnds ends;
    // us and ue are the directions leaving the start and the end.
    ASSERT_TRUE(ComputeElementEnds(qtest::EllArc(0, 0, 10, 0, 0.5, 0, kPi / 2), ends));
    EXPECT_NEAR(ends.ps.x, 10, kTol);
    EXPECT_NEAR(ends.pe.y, 5, kTol);
    EXPECT_NEAR(ends.us, kPi / 2, kTol);
    EXPECT_NEAR(ends.ue, 0, kTol);
    // The trailing 1 turns both leaving directions by π: π/2 becomes 3π/2 and 0 becomes π.
    ASSERT_TRUE(ComputeElementEnds(qtest::EllArc(0, 0, 10, 0, 0.5, 0, kPi / 2, 1), ends));
    EXPECT_NEAR(ends.us, 3 * kPi / 2, kTol);
    EXPECT_NEAR(ends.ue, kPi, kTol);
    // At 45° the point is (a cos E, b sin E) with tan E = a/b·tan 45° = 2; the tangent
    // (−a sin E, b cos E) = (−10·2/√5, 5/√5).
    ASSERT_TRUE(ComputeElementEnds(qtest::EllArc(0, 0, 10, 0, 0.5, kPi / 4, kPi / 2), ends));
    // With tan E=2, cos E=1/√5 and sin E=2/√5, so the point is (10/√5, 10/√5).
    EXPECT_NEAR(ends.ps.x, 10 / std::sqrt(5.0), kTol);
    EXPECT_NEAR(ends.ps.y, 10 / std::sqrt(5.0), kTol);
    // Multiplying the tangent by √5 gives (−20, 5), which has the same angle.
    EXPECT_NEAR(ends.us, std::atan2(5.0, -20.0), kTol);
}

TEST(MarkGeometry, DimensionArrowIsATriangleOfThePassedLength) {
    MarkSizes z = Defaults();
    z.arrow_length = 3;
    // The triangle's sides have the passed length 1.0, not arrow_length 3: tip (0,0), corners at
    // ±10°, and the tip repeated as the fourth point.
    const auto s = DimensionEndShapes(qtest::Line(0, 0, 12, 0, 1, 0), z, 1.0);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, MarkShape::Solid);
    const double c10 = std::cos(10 * kDeg), s10 = std::sin(10 * kDeg);
    const double want[4][2] = {{0, 0}, {c10, s10}, {c10, -s10}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(s[0].p[i].x, want[i][0], kTol) << i;
        EXPECT_NEAR(s[0].p[i].y, want[i][1], kTol) << i;
    }
    // Kinds 9 and 10 give no dimension shapes.
    EXPECT_TRUE(DimensionEndShapes(qtest::Line(0, 0, 12, 0, 9, 10), z, 1.0).empty());
    const auto dot = DimensionEndShapes(qtest::Line(0, 0, 12, 0, 0, 2), z, 1.0);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0].kind, MarkShape::Circle);
}

}  // namespace
