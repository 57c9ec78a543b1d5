// Arc and ellipse parameters and the point-on-arc tests.
#include "cal_test_util.h"

using namespace caltest;

namespace {

// 2^-20 is exact in binary, so with tolerances such as 0.0625 (2^-4) a value like eps + kTiny
// lands exactly one step past the boundary with no rounding.
constexpr double kTiny = 1.0 / (1 << 20);  // a step just past a binary-exact boundary

// ---------------------------------------------------------------------------------
// KsCAL2PAR

struct ParCase {
    const char* name;
    // r is the radius, and s and e are the start and end angles in radians.
    double r, s, e;
    int result;
    int code;  // 0 when accepted
    const char* msg;
};

TEST(KsCal2Par, ValidationTable) {
    // Both tolerances are 0.0625, so the boundary angles below (-0.0625, 1.0625, 2π + 0.0625) are
    // compared exactly.
    Init(0.0625, 0.0625);
    // A radius equal to eps is refused (101). Angles from -eps_angle up to 2π + eps_angle are
    // accepted, and anything further out is refused (102). A sweep of exactly eps_angle (1 to
    // 1.0625) is refused (103), but one kTiny larger is accepted.
    const ParCase cases[] = {
        {"quarter", 10, 0, kPi / 2, 1, 0, ""},
        {"through_zero_tiny", 10, 2 * kPi - 0.0001, 0, 1, 0, ""},
        {"start_at_minus_eps_angle", 10, -0.0625, 1, 1, 0, ""},
        {"end_at_full_turn_plus_eps_angle", 10, 1, 2 * kPi + 0.0625, 1, 0, ""},
        {"sweep_just_above", 10, 1, 1.0625 + kTiny, 1, 0, ""},
        {"radius_eps", 0.0625, 0, 1, 0, 101, "円弧の半径がＥＰＳ以下である！"},
        {"angle_seven", 10, 0, 7, 0, 102, "円弧の始終角が範囲(0<=RAD<=2PAI)外である！"},
        {"start_below_range", 10, -0.0625 - kTiny, 1, 0, 102, "円弧の始終角が範囲(0<=RAD<=2PAI)外である！"},
        {"same_angles", 10, 1, 1, 0, 103, "円弧の始角と終角のなす角がＥＰＳ以下である！"},
        {"sweep_exactly_eps_angle", 10, 1, 1.0625, 0, 103, "円弧の始角と終角のなす角がＥＰＳ以下である！"},
    };
    for (const ParCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The aux fields are preset so the test can check that the call writes only x and y.
        KsPoint st{7, 7, 0x51}, en{7, 7, 0x52};
        EXPECT_EQ(KsCAL2PAR(P(1, 2), c.r, c.s, c.e, &st, &en), c.result);
        EXPECT_EQ(V(st.aux), 0x51u);
        EXPECT_EQ(V(en.aux), 0x52u);
        // On success each end is the centre plus r(cos, sin) of its angle. For example, "quarter"
        // gives a start of (1 + 10, 2) and an end of (1, 2 + 10).
        if (c.result == 1) {
            EXPECT_NEAR(st.x, 1 + c.r * std::cos(c.s), 1e-14);
            EXPECT_NEAR(st.y, 2 + c.r * std::sin(c.s), 1e-14);
            EXPECT_NEAR(en.x, 1 + c.r * std::cos(c.e), 1e-14);
            EXPECT_NEAR(en.y, 2 + c.r * std::sin(c.e), 1e-14);
        } else {
            EXPECT_EQ(V(st.x), 0);
            EXPECT_EQ(V(st.y), 0);
            EXPECT_EQ(V(en.x), 0);
            ExpectError("KsCAL2PAR", c.code, c.msg);
        }
    }
}

TEST(KsCal2Par, WorkedQuarter) {
    Init(0.001, 0.01);
    KsPoint st{}, en{};
    ASSERT_EQ(KsCAL2PAR(P(0, 0), 10, 0, kPi / 2, &st, &en), 1);
    EXPECT_DOUBLE_EQ(st.x, 10);
    EXPECT_DOUBLE_EQ(st.y, 0);
    // cos(π/2) in doubles is about 6e-16, not 0, so x is compared within a tolerance.
    EXPECT_NEAR(en.x, 0, 1e-14);
    EXPECT_DOUBLE_EQ(en.y, 10);
}

// ---------------------------------------------------------------------------------
// KsCAL2AAR

struct AarCase {
    const char* name;
    // s and p are the start and end points. radius, a0 and a1 are the expected outputs, all 0 when
    // the call refuses.
    KsPoint s, p;
    int result;
    double radius, a0, a1;
    int code;
    const char* msg;
};

TEST(KsCal2Aar, Table) {
    Init(0.01, 0.01);
    // The end point in "end_just_after_start" is at distance sqrt(0.25 + 99.75) = 10 and lies
    // about 0.05 rad past π/2. In "not_on_one_circle" the distances 10 and 10.5 differ by more
    // than eps 0.01. In "end_at_centre" the end is 0.005 from the centre, below eps.
    const AarCase cases[] = {
        {"quarter", P(10, 0), P(0, 10), 1, 10, 0, kPi / 2, 0, ""},
        {"same_point_full_turn", P(10, 0), P(10, 0), 1, 10, 0, 0, 0, ""},
        {"through_zero", P(0, -10), P(10, 0), 1, 10, 3 * kPi / 2, 0, 0, ""},
        {"end_just_after_start", P(0, 10), P(-0.5, 9.987492177719089), 1, 10, kPi / 2,
         kPi / 2 + std::atan2(0.5, 9.987492177719089), 0, ""},
        {"not_on_one_circle", P(10, 0), P(0, 10.5), 0, 0, 0, 0, 103, "始点・終点が同一円周上にない！"},
        {"start_at_centre", P(0, 0), P(0, 10), 0, 0, 0, 0, 101, "円弧の中心から始点までの距離がＥＰＳ以下である！"},
        {"end_at_centre", P(10, 0), P(0.005, 0), 0, 0, 0, 0, 102, "円弧の中心から終点までの距離がＥＰＳ以下である！"},
        // Sweep 0.005 rad, below the angle tolerance.
        {"sweep_too_small", P(10, 0), P(10 * std::cos(0.005), 10 * std::sin(0.005)), 0, 0, 0, 0, 106,
         "円弧の始角と終角のなす角がＥＰＳ以下である！"},
    };
    for (const AarCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs are preset to -1, so the expected zeros on refusal show that the call
        // overwrites them.
        double radius = -1;
        double angles[2] = {-1, -1};
        EXPECT_EQ(KsCAL2AAR(P(0, 0), c.s, c.p, &radius, angles), c.result);
        EXPECT_NEAR(radius, c.radius, 1e-12);
        EXPECT_NEAR(angles[0], c.a0, 1e-12);
        EXPECT_NEAR(angles[1], c.a1, 1e-12);
        if (c.result == 0) ExpectError("KsCAL2AAR", c.code, c.msg);
    }
}

// ---------------------------------------------------------------------------------
// KsCALEllAngPoint2 and KsCALEllPolarPoint

TEST(KsCalEllAngPoint2, PointsInDirections) {
    Init(0.001, 0.01);
    // The axis point (10, 0) with ratio 0.5 gives semi-axes 10 and 5. Setting x = y in x²/100 +
    // y²/25 = 1 gives 5x²/100 = 1, so x² = 20.
    const double r20 = std::sqrt(20.0);  // x = y on x^2/100 + y^2/25 = 1
    struct Case {
        const char* name;
        KsPoint m;
        double phi;
        double x, y;
    };
    // phi is the world direction of the point from the centre, not an angle measured from the
    // axis. With the axis along y ("rotated_axis"), phi 0 reaches (5, 0) on the minor semi-axis.
    const Case cases[] = {
        {"second_axis", P(10, 0), kPi / 2, 0, 5},
        {"diagonal", P(10, 0), kPi / 4, r20, r20},
        {"axis_point", P(10, 0), 0, 10, 0},
        {"opposite", P(10, 0), kPi, -10, 0},
        {"through_two_pi", P(10, 0), 2 * kPi + kPi / 4, r20, r20},
        {"negative_angle", P(10, 0), -kPi / 4, r20, -r20},
        {"rotated_axis", P(0, 10), 0, 5, 0},
        {"rotated_diagonal", P(0, 10), 3 * kPi / 4, -r20, r20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsPoint pt{9, 9, 0x77};
        EXPECT_EQ(KsCALEllAngPoint2(P(0, 0), c.m, 0.5, c.phi, &pt), 1);
        EXPECT_NEAR(pt.x, c.x, 1e-13);
        EXPECT_NEAR(pt.y, c.y, 1e-13);
        EXPECT_EQ(V(pt.aux), 0x77u);
    }
    KsPoint pt{9, 9, 0};
    // The axis point is 0.0005 from the centre, below eps 0.001, so the call is refused and the
    // output point is left untouched.
    EXPECT_EQ(KsCALEllAngPoint2(P(1, 1), P(1, 1.0005), 0.5, 0, &pt), 0);
    EXPECT_EQ(V(pt.x), 9);  // not written
    ExpectError("KsCALEllA", 101, "指定された半径がない！");
}

TEST(KsCalEllAngPoint2, FlatEllipseStaysFinite) {
    // Ratio 0 (an ellipse flattened onto its axis) must not divide by zero.
    Init(0.001, 0.01);
    for (double phi : {0.0, 0.3, kPi / 2, 2.0, kPi, 4.0}) {
        KsPoint pt{};
        EXPECT_EQ(KsCALEllAngPoint2(P(0, 0), P(10, 0), 0.0, phi, &pt), 1);
        EXPECT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y)) << phi;
        EXPECT_EQ(V(pt.y), 0.0) << phi;
    }
    KsPoint pt{};
    KsCALEllAngPoint2(P(0, 0), P(10, 0), 0.0, 0.0, &pt);
    // With ratio 0 the point for direction 0 is still the axis end, 10 along x.
    EXPECT_DOUBLE_EQ(pt.x, 10);
}

TEST(KsCalEllPolarPoint, RadiusAndRotationGiven) {
    Init(0.001, 0.01);
    KsPoint pt{};
    // Semi-axis 10 and ratio 0.5 give a minor semi-axis of 5. With the axis turned π/2 (major
    // along y), direction π/2 lands 10 above the centre at (1, 11), and direction π lands 5 to its
    // left at (-4, 1).
    EXPECT_EQ(KsCALEllPolarPoint(P(1, 1), 10, 0.5, kPi / 2, kPi / 2, &pt), 1);
    EXPECT_NEAR(pt.x, 1, 1e-14);
    EXPECT_NEAR(pt.y, 11, 1e-14);
    EXPECT_EQ(KsCALEllPolarPoint(P(1, 1), 10, 0.5, kPi / 2, kPi, &pt), 1);
    EXPECT_NEAR(pt.x, -4, 1e-14);
    EXPECT_NEAR(pt.y, 1, 1e-14);
}

// ---------------------------------------------------------------------------------
// KsCALChkCircle

struct ChkCase {
    const char* name;
    double s, e;
    KsPoint p;
    // The expected position codes, as these cases show, are: 0 off the curve or at the centre, 1
    // inside the arc, 2 at the start, 3 at the end, and 4 on the circle outside the arc.
    int pos;
};

TEST(KsCalChkCircle, Positions) {
    Init(0.0625, 0.01);
    const double c45 = 10 * std::cos(kPi / 4);
    const auto on = [](double ang) { return P(10 * std::cos(ang), 10 * std::sin(ang)); };
    // A point at radius + eps still counts as on the circle, but kTiny further does not. Equal
    // angles, or a sweep below eps_angle, count as a full circle. A point within eps_angle of an
    // end counts as that end. A start of 2π behaves as 0.
    const ChkCase cases[] = {
        {"start", 0, kPi / 2, P(10, 0), 2},
        {"end", 0, kPi / 2, P(0, 10), 3},
        {"inside", 0, kPi / 2, P(c45, c45), 1},
        {"outside_arc", 0, kPi / 2, P(-10, 0), 4},
        {"off_curve", 0, kPi / 2, P(5, 0), 0},
        {"centre", 0, kPi / 2, P(0, 0), 0},
        {"radius_plus_eps_on", 0, kPi / 2, P(10.0625, 0), 2},
        {"radius_plus_eps_and_a_bit", 0, kPi / 2, P(10.0625 + kTiny, 0), 0},
        {"full_turn_0_2pi", 0, 2 * kPi, P(-10, 0), 1},
        {"equal_angles_full_turn", 1, 1, P(0, -10), 1},
        {"sweep_below_eps_angle_full_turn", 1, 1.005, P(0, -10), 1},
        {"through_zero_inside", 3 * kPi / 2, kPi / 2, P(10, 0), 1},
        {"through_zero_outside", 3 * kPi / 2, kPi / 2, P(-10, 0), 4},
        {"through_zero_start", 3 * kPi / 2, kPi / 2, P(0, -10), 2},
        {"through_zero_end", 3 * kPi / 2, kPi / 2, P(0, 10), 3},
        {"within_eps_angle_of_end", 0, kPi / 2, on(kPi / 2 + 0.005), 3},
        {"twice_eps_angle_past_end", 0, kPi / 2, on(kPi / 2 + 0.02), 4},
        {"within_eps_angle_before_start", 0.5, 2, on(0.5 - 0.005), 2},
        {"start_at_two_pi", 2 * kPi, kPi / 2, on(0.3), 1},
        {"start_near_two_pi_point_past_zero", 2 * kPi - 0.2, 0.5, on(0.1), 1},
    };
    for (const ChkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // pos is preset to -5 so that a call which leaves it unwritten fails the check.
        int pos = -5;
        EXPECT_EQ(KsCALChkCircle(P(0, 0), 10, c.s, c.e, c.p, &pos), 1);
        EXPECT_EQ(pos, c.pos);
    }
    int pos = -5;
    // A radius equal to eps is refused: the call returns 0 and sets pos to 99.
    EXPECT_EQ(KsCALChkCircle(P(0, 0), 0.0625, 0, 1, P(0, 0), &pos), 0);
    EXPECT_EQ(pos, 99);
    ExpectError("KsCALChkC", 101, "指定された半径がない！");
}

TEST(KsCalChkCircle, PointWithinEpsOfCentreIsTheCentre) {
    // Radius 1.5 eps: a point 0.9 eps from the centre counts as the centre (distance 0),
    // which is more than eps from the circle.
    Init(0.0625, 0.01);
    int pos = -5;
    // 0.05625 is 0.9 × eps and 0.09375 is 1.5 × eps. The first point snaps to the centre, which
    // lies 0.09375 from the circle, more than eps, so it counts as off the curve. The second point
    // lies on the circle, inside the full turn.
    EXPECT_EQ(KsCALChkCircle(P(0, 0), 0.09375, 0, 2 * kPi, P(0.05625, 0), &pos), 1);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(KsCALChkCircle(P(0, 0), 0.09375, 0, 2 * kPi, P(0.09375, 0), &pos), 1);
    EXPECT_EQ(pos, 1);
}

// ---------------------------------------------------------------------------------
// KsCALChkEllipse

TEST(KsCalChkEllipse, Positions) {
    Init(0.001, 0.01);
    const double r20 = std::sqrt(20.0);
    struct Case {
        const char* name;
        KsPoint m;
        double s, e;
        KsPoint p;
        int pos;
    };
    // The axis point (10, 0) gives semi-axes 10 along x and 5 along y. With eps 0.001, a point at
    // 5.0009 counts as on the curve and one at 5.0011 does not. With the axis point at (0, 10),
    // the arc from π/2 to π runs from (0, 10) to (-5, 0).
    const Case cases[] = {
        {"top", P(10, 0), 0, kPi, P(0, 5), 1},
        {"bottom", P(10, 0), 0, kPi, P(0, -5), 4},
        {"start", P(10, 0), 0, kPi, P(10, 0), 2},
        {"end", P(10, 0), 0, kPi, P(-10, 0), 3},
        {"centre", P(10, 0), 0, kPi, P(0, 0), 0},
        {"off_curve", P(10, 0), 0, kPi, P(5, 5), 0},
        {"within_eps_of_curve", P(10, 0), 0, kPi, P(0, 5.0009), 1},
        {"beyond_eps_of_curve", P(10, 0), 0, kPi, P(0, 5.0011), 0},
        {"full_turn", P(10, 0), 0, 2 * kPi, P(0, -5), 1},
        {"rotated_start", P(0, 10), kPi / 2, kPi, P(0, 10), 2},
        {"rotated_end", P(0, 10), kPi / 2, kPi, P(-5, 0), 3},
        {"rotated_inside", P(0, 10), kPi / 2, kPi, P(-r20, r20), 1},
        {"rotated_outside", P(0, 10), kPi / 2, kPi, P(5, 0), 4},
        {"through_zero", P(10, 0), 3 * kPi / 2, kPi / 2, P(10, 0), 1},
        {"through_zero_outside", P(10, 0), 3 * kPi / 2, kPi / 2, P(-10, 0), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pos = -5;
        EXPECT_EQ(KsCALChkEllipse(P(0, 0), c.m, 0.5, c.s, c.e, c.p, &pos), 1);
        EXPECT_EQ(pos, c.pos);
    }
    // Ratio above 1: axis point (5, 0), k 2 (semi-axes 5 along x, 10 along y).
    int pos = -5;
    EXPECT_EQ(KsCALChkEllipse(P(0, 0), P(5, 0), 2.0, 0, kPi, P(0, 10), &pos), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(KsCALChkEllipse(P(0, 0), P(5, 0), 2.0, 0, kPi, P(0, -10), &pos), 1);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(KsCALChkEllipse(P(0, 0), P(5, 0), 2.0, 0, kPi, P(0, 5), &pos), 1);
    EXPECT_EQ(pos, 0);
    // An axis point only eps from the centre is refused with code 99, as for the circle.
    EXPECT_EQ(KsCALChkEllipse(P(0, 0), P(0.001, 0), 0.5, 0, 1, P(0, 0), &pos), 0);
    EXPECT_EQ(pos, 99);
    ExpectError("KsCALChkE", 101, "指定された半径がない！");
}

}  // namespace
