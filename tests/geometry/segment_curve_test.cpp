// A segment against circles, arcs, ellipses and elliptic arcs.
#include <vector>

#include "cal_test_util.h"

using namespace caltest;

namespace {

// 2^-20 is a power of two, so values such as 4.9375 - kTiny and 5.0625 + kTiny are exact in
// binary, and the cases just inside and outside the band are not blurred by rounding.
constexpr double kTiny = 1.0 / (1 << 20);

// One expected record: the point and its flag. Its order in Expect::recs is the order the function
// must write.
struct Rec {
    double x, y;
    int flag;
};

struct Expect {
    int result;
    int count;
    std::vector<Rec> recs;  // the filled records, in order
    double tol;             // absolute tolerance on x, y (reason in the case name)
};

// The count is asserted before records are read, so a wrong count cannot index past ex.recs.
// Records beyond count, up to slots, must carry flag 99.
void Check(const KsCrossPoint* rec, int slots, int result, int count, const Expect& ex) {
    EXPECT_EQ(result, ex.result);
    ASSERT_EQ(count, ex.count);
    ASSERT_EQ(ex.recs.size(), static_cast<std::size_t>(ex.count));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rec[i].pt.x, ex.recs[i].x, ex.tol);
        EXPECT_NEAR(rec[i].pt.y, ex.recs[i].y, ex.tol);
        EXPECT_EQ(V(rec[i].flag), ex.recs[i].flag);
    }
    for (int i = count; i < slots; ++i) EXPECT_EQ(V(rec[i].flag), 99) << i;
}

// Fills records with a recognisable point and flag 7. A function that leaves a slot unwritten then
// fails the flag-99 check instead of passing on leftover zeros.
void Dirty(KsCrossPoint* rec, int n) {
    for (int i = 0; i < n; ++i) rec[i] = KsCrossPoint{P(123, 456), 7};
}

// ---------------------------------------------------------------------------------
// KsCAL2CLC

struct ClcCase {
    const char* name;
    KsPoint a, b, c;
    double r;
    Expect ex;
};

// eps 0.0625 is 2^-4, so distances such as r + eps = 5.0625 and r - eps = 4.9375 are exact and
// land on the edge of the touching band.
TEST(KsCal2Clc, Table) {
    Init(0.0625, 0.01);
    // With radius 5 and centre (0, 0), "one_on_first" shows the rules. The segment (0,0)-(10,0)
    // meets the circle at x = 5 (on the segment, flag 0) and at x = -5 (beyond it, flag 1). So the
    // result is 1, the count is 2 and the point on the segment comes first. A tangent gives one
    // record: flag 2 on the segment, flag 3 beyond it. Distances r ± eps count as touching. When
    // both points lie on the segment, the one nearer the first end comes first.
    const ClcCase cases[] = {
        {"through_centre_smaller_t_first", P(-10, 0), P(10, 0), P(0, 0), 5, {2, 2, {{-5, 0, 0}, {5, 0, 0}}, 1e-14}},
        {"one_on_first", P(0, 0), P(10, 0), P(0, 0), 5, {1, 2, {{5, 0, 0}, {-5, 0, 1}}, 1e-14}},
        {"both_beyond", P(6, 0), P(10, 0), P(0, 0), 5, {0, 2, {{5, 0, 1}, {-5, 0, 1}}, 1e-14}},
        {"tangent_on", P(-10, 5), P(10, 5), P(0, 0), 5, {1, 1, {{0, 5, 2}}, 1e-14}},
        {"tangent_beyond", P(1, 5), P(10, 5), P(0, 0), 5, {0, 1, {{0, 5, 3}}, 1e-14}},
        {"distance_r_plus_eps_touches", P(-10, 5.0625), P(10, 5.0625), P(0, 0), 5, {1, 1, {{0, 5.0625, 2}}, 0}},
        {"distance_r_minus_eps_touches", P(-10, 4.9375), P(10, 4.9375), P(0, 0), 5, {1, 1, {{0, 4.9375, 2}}, 0}},
        // Just inside the band: two crossings, half chord sqrt(r^2 - d^2).
        {"distance_below_band_crosses", P(-8, 4.9375 - kTiny), P(8, 4.9375 - kTiny), P(0, 0), 5,
         {2, 2,
          {{-std::sqrt(25 - (4.9375 - kTiny) * (4.9375 - kTiny)), 4.9375 - kTiny, 0},
           {std::sqrt(25 - (4.9375 - kTiny) * (4.9375 - kTiny)), 4.9375 - kTiny, 0}},
          1e-12}},
        // End exactly eps past the crossing (L = 8, t = 1 + eps/L).
        {"end_plus_eps_on", P(-13.0625, 0), P(-5.0625, 0), P(0, 0), 5, {1, 2, {{-5, 0, 0}, {5, 0, 1}}, 0}},
        {"end_plus_eps_and_a_bit", P(-13.0625 - kTiny, 0), P(-5.0625 - kTiny, 0), P(0, 0), 5,
         {0, 2, {{-5, 0, 1}, {5, 0, 1}}, 1e-14}},
        // (x - 8)^2 + x^2 = 50 on the line y = x: x = 1 and x = 7.
        {"oblique", P(0, 0), P(8, 8), P(8, 0), std::sqrt(50.0), {2, 2, {{1, 1, 0}, {7, 7, 0}}, 1e-13}},
        {"vertical", P(3, -10), P(3, 10), P(0, 0), 5, {2, 2, {{3, -4, 0}, {3, 4, 0}}, 1e-14}},
    };
    for (const ClcCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        // Records are dirtied again for every case, so flags left by the previous case cannot
        // satisfy the 99 check.
        Dirty(rec, 2);
        // -1 shows up if the function never writes its count.
        int count = -1;
        const int r = KsCAL2CLC(c.a, c.b, c.c, c.r, rec, &count);
        Check(rec, 2, r, count, c.ex);
    }
}

// The centre is within eps of the line, but the points must be computed on the given line. The y
// of each point is therefore 0.05, not 0.
TEST(KsCal2Clc, CentreWithinEpsOfTheLineGivesPointsOnTheLine) {
    // The centre lies 0.05 (< eps) from the line y = 0.05: the points are those of the
    // line itself, x = +-sqrt(25 - 0.05^2), not the centre's diameter (+-5, 0).
    Init(0.0625, 0.01);
    // sqrt(25 - 0.0025) ≈ 4.99975, just short of the radius.
    const double x = std::sqrt(25 - 0.05 * 0.05);
    KsCrossPoint rec[2];
    int count = -1;
    EXPECT_EQ(KsCAL2CLC(P(-10, 0.05), P(10, 0.05), P(0, 0), 5, rec, &count), 2);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(rec[0].pt.x, -x, 1e-13);
    EXPECT_NEAR(rec[0].pt.y, 0.05, 1e-15);
    EXPECT_NEAR(rec[1].pt.x, x, 1e-13);
    EXPECT_NEAR(rec[1].pt.y, 0.05, 1e-15);
}

TEST(KsCal2Clc, MissAndRefusals) {
    Init(0.0625, 0.01);
    KsCrossPoint rec[2];
    int count = -1;
    Dirty(rec, 2);
    // Distance r + 2 eps: no point, error 105.
    EXPECT_EQ(KsCAL2CLC(P(-10, 5.125), P(10, 5.125), P(0, 0), 5, rec, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(V(rec[0].flag), 99);
    EXPECT_EQ(V(rec[1].flag), 99);
    ExpectError("KsCAL2CLC", 105, "線分と円の交点なし！");
    // Just past r + eps there is still no point. The table case at exactly r + eps touches, so the
    // upper edge of the band is included.
    EXPECT_EQ(KsCAL2CLC(P(-10, 5.0625 + kTiny), P(10, 5.0625 + kTiny), P(0, 0), 5, rec, &count), 0);
    EXPECT_EQ(count, 0);
    // A segment of length exactly eps (0.0625) is refused with -1 and error 101: the length must
    // exceed eps.
    EXPECT_EQ(KsCAL2CLC(P(1, 1), P(1.0625, 1), P(0, 0), 5, rec, &count), -1);
    ExpectError("KsCAL2CLC", 101, "線分の長さがＥＰＳ以下である！");
    // A radius equal to eps is refused with error 102; the count is still cleared to 0.
    EXPECT_EQ(KsCAL2CLC(P(-10, 0), P(10, 0), P(0, 0), 0.0625, rec, &count), -1);
    EXPECT_EQ(count, 0);
    ExpectError("KsCAL2CLC", 102, "円の半径がＥＰＳ以下である！");
}

// ---------------------------------------------------------------------------------
// KsCAL2CLA

struct ClaCase {
    const char* name;
    KsPoint a, b;
    double s, e;
    Expect ex;
};

TEST(KsCal2Cla, Table) {
    // eps 0.001 here, much smaller than the gaps in the cases below.
    Init(0.001, 0.01);
    // Arcs run from s to e through increasing angle. 3π/2 to π/2 therefore holds angle 0: (5, 0)
    // is on the arc and (-5, 0), at π, is not. In "on_arc_swapped_first" the segment reaches (0,
    // -5) first. That point lies off the arc from π/4 to 3π/4, so the on-arc point (0, 5) is
    // written first.
    const ClaCase cases[] = {
        {"half_arc_ends_count_as_on", P(-10, 0), P(10, 0), 0, kPi, {2, 2, {{-5, 0, 0}, {5, 0, 0}}, 1e-14}},
        {"on_arc_swapped_first", P(0, -10), P(0, 10), kPi / 4, 3 * kPi / 4, {1, 2, {{0, 5, 0}, {0, -5, 1}}, 1e-14}},
        {"through_zero_arc", P(-10, 0), P(10, 0), 3 * kPi / 2, kPi / 2, {1, 2, {{5, 0, 0}, {-5, 0, 1}}, 1e-14}},
        {"tangent_on_arc", P(-10, 5), P(10, 5), 0, kPi, {1, 1, {{0, 5, 2}}, 1e-14}},
        {"tangent_off_arc", P(-10, 5), P(10, 5), kPi, 2 * kPi, {0, 1, {{0, 5, 3}}, 1e-14}},
        {"beyond_segment_stays_off", P(6, 0), P(10, 0), 0, kPi, {0, 2, {{5, 0, 1}, {-5, 0, 1}}, 1e-14}},
        {"misses", P(-10, 6), P(10, 6), 0, kPi, {0, 0, {}, 0}},
    };
    for (const ClaCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        // The circle is always centred at (0, 0) with radius 5; only the segment and the arc's
        // angles vary.
        const int r = KsCAL2CLA(c.a, c.b, P(0, 0), 5, c.s, c.e, rec, &count);
        Check(rec, 2, r, count, c.ex);
    }
}

TEST(KsCal2Cla, Refusals) {
    Init(0.001, 0.01);
    KsCrossPoint rec[2];
    int count = -1;
    // The arc refused by the parameter check: name and code of the outer function,
    // message of the check.
    EXPECT_EQ(KsCAL2CLA(P(-10, 0), P(10, 0), P(0, 0), 5, 1, 1, rec, &count), -1);
    ExpectError("KsCAL2CLA", 101, "円弧の始角と終角のなす角がＥＰＳ以下である！");
    // A radius equal to eps fails the same arc check, with its own message and the same code 101.
    EXPECT_EQ(KsCAL2CLA(P(-10, 0), P(10, 0), P(0, 0), 0.001, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CLA", 101, "円弧の半径がＥＰＳ以下である！");
    // A zero-length segment is refused with code 102 here, because the arc's checks take 101 in
    // this function.
    EXPECT_EQ(KsCAL2CLA(P(1, 0), P(1, 0), P(0, 0), 5, 0, 1, rec, &count), -1);
    EXPECT_EQ(count, 0);
    ExpectError("KsCAL2CLA", 102, "線分の長さがＥＰＳ以下である！");
}

// ---------------------------------------------------------------------------------
// KsCAL2CLE and KsCAL2CLD

struct CleCase {
    const char* name;
    KsPoint e, m;
    double k;
    KsPoint a, b;
    Expect ex;
};

// The ellipse is given by centre e, axis end point m and ratio k. With (0,0), (10,0) and 0.5 the
// radii are 10 and 5. KsCAL2CLE takes the segment first and the ellipse after it, the reverse of
// the table's order.
TEST(KsCal2Cle, Table) {
    Init(0.001, 0.01);
    // Points crossing on the major axis come larger frame x first; those on the second axis come
    // larger frame y first. In the rotated cases the frame is turned by π/2, so (-4, 2) is the
    // second-axis point with positive frame y. With the ellipse x²/100 + y²/25 = 1, y = 5 is a
    // tangent and y = 6 a miss.
    const CleCase cases[] = {
        {"major_axis_larger_x_first", P(0, 0), P(10, 0), 0.5, P(-20, 0), P(20, 0), {2, 2, {{10, 0, 0}, {-10, 0, 0}}, 1e-13}},
        {"second_axis_branch", P(0, 0), P(10, 0), 0.5, P(0, -20), P(0, 20), {2, 2, {{0, 5, 0}, {0, -5, 0}}, 1e-13}},
        {"touches", P(0, 0), P(10, 0), 0.5, P(-20, 5), P(20, 5), {1, 1, {{0, 5, 2}}, 1e-7}},
        {"touches_beyond", P(0, 0), P(10, 0), 0.5, P(1, 5), P(20, 5), {0, 1, {{0, 5, 3}}, 1e-7}},
        {"misses", P(0, 0), P(10, 0), 0.5, P(-20, 6), P(20, 6), {0, 0, {}, 0}},
        {"one_on_segment_first", P(0, 0), P(10, 0), 0.5, P(0, 0), P(20, 0), {1, 2, {{10, 0, 0}, {-10, 0, 1}}, 1e-13}},
        {"one_on_segment_first_reversed", P(0, 0), P(10, 0), 0.5, P(-20, 0), P(0, 0), {1, 2, {{-10, 0, 0}, {10, 0, 1}}, 1e-13}},
        {"both_beyond", P(0, 0), P(10, 0), 0.5, P(11, 0), P(20, 0), {0, 2, {{10, 0, 1}, {-10, 0, 1}}, 1e-13}},
        // Axis point straight up: the frame turns by pi/2; a horizontal segment runs
        // along the second axis.
        {"rotated_frame", P(1, 2), P(1, 12), 0.5, P(-9, 2), P(11, 2), {2, 2, {{-4, 2, 0}, {6, 2, 0}}, 1e-13}},
        {"rotated_frame_one_on", P(1, 2), P(1, 12), 0.5, P(1, 2), P(11, 2), {1, 2, {{6, 2, 0}, {-4, 2, 1}}, 1e-13}},
        // Oblique: the line y = x meets x^2/100 + y^2/25 = 1 at x = y = +-sqrt(20).
        {"oblique", P(0, 0), P(10, 0), 0.5, P(-8, -8), P(8, 8),
         {2, 2, {{std::sqrt(20.0), std::sqrt(20.0), 0}, {-std::sqrt(20.0), -std::sqrt(20.0), 0}}, 1e-13}},
        // Ratio above 1: the second radius (10, vertical) is the larger one.
        {"ratio_above_one", P(0, 0), P(5, 0), 2.0, P(-20, 0), P(20, 0), {2, 2, {{5, 0, 0}, {-5, 0, 0}}, 1e-13}},
        {"ratio_above_one_vertical", P(0, 0), P(5, 0), 2.0, P(0, -20), P(0, 20), {2, 2, {{0, 10, 0}, {0, -10, 0}}, 1e-13}},
        {"flat_ellipse_no_point", P(0, 0), P(10, 0), 0.00005, P(0, -20), P(0, 20), {0, 0, {}, 0}},
    };
    for (const CleCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        // The error is cleared before each case, so ExpectNoError sees only this call.
        ClearError();
        const int r = KsCAL2CLE(c.a, c.b, c.e, c.m, c.k, rec, &count);
        Check(rec, 2, r, count, c.ex);
        ExpectNoError();  // a miss is no error here
    }
}

TEST(KsCal2Cle, Refusals) {
    Init(0.001, 0.01);
    KsCrossPoint rec[2];
    int count = -1;
    // Segment length 0.001 equals eps and is refused with 101.
    EXPECT_EQ(KsCAL2CLE(P(1, 1), P(1, 1.001), P(0, 0), P(10, 0), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CLE", 101, "線分の長さがＥＰＳ以下である！");
    // An axis length equal to eps is refused with the same code 101 but its own message.
    EXPECT_EQ(KsCAL2CLE(P(-1, 1), P(1, 1), P(0, 0), P(0.001, 0), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CLE", 101, "楕円弧半径の長さがＥＰＳ以下である！");
    EXPECT_EQ(count, 0);
}

TEST(KsCal2Cle, SecondAxisBranchTouchBandIsALength) {
    // Vertical segments near the end of the major axis (a 10, b 5, eps 0.001). A half
    // chord of 0.02 (above eps) gives two crossings; one of 0.0005 (not above eps) a
    // touching point on the axis. x from x^2/100 + h^2/25 = 1.
    Init(0.001, 0.01);
    // Solves x²/100 + h²/25 = 1 for x, so a vertical segment at that x meets the ellipse at y =
    // ±h.
    const auto x_at = [](double h) { return 10 * std::sqrt(1 - h * h / 25); };
    KsCrossPoint rec[2];
    int count = -1;
    const double x1 = x_at(0.02);
    // h = 0.02 exceeds eps, so there are two crossings, upper one first.
    EXPECT_EQ(KsCAL2CLE(P(x1, -1), P(x1, 1), P(0, 0), P(10, 0), 0.5, rec, &count), 2);
    ASSERT_EQ(count, 2);
    EXPECT_NEAR(rec[0].pt.y, 0.02, 1e-12);
    EXPECT_NEAR(rec[1].pt.y, -0.02, 1e-12);
    const double x2 = x_at(0.0005);
    // h = 0.0005 does not exceed eps, so there is a single touching record (flag 2). Its y is 0,
    // on the axis, not ±0.0005.
    EXPECT_EQ(KsCAL2CLE(P(x2, -1), P(x2, 1), P(0, 0), P(10, 0), 0.5, rec, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(V(rec[0].flag), 2);
    EXPECT_NEAR(rec[0].pt.x, x2, 1e-12);
    EXPECT_NEAR(rec[0].pt.y, 0, 1e-12);
}

TEST(KsCal2Cle, FlatEllipseWithZeroEpsHasNoPoint) {
    // With eps = 0 (an accepted tolerance) a ratio of 0 passes the "second radius
    // below eps" test; the library must still not divide by the zero radius.
    Init(0.0, 0.0);
    KsCrossPoint rec[2];
    int count = -1;
    // Tiny and huge-scale coordinates with ratio 0: a second radius of zero must give no point and
    // count 0 rather than a division by it.
    EXPECT_EQ(KsCAL2CLE(P(-4640, 0), P(1e-286, 0), P(-5.2e-145, 0), P(0, 0), 0.0, rec, &count), 0);
    EXPECT_EQ(count, 0);
    // A horizontal segment through the flat ellipse at y = 1 also gives nothing.
    EXPECT_EQ(KsCAL2CLE(P(-20, 1), P(20, 1), P(0, 0), P(10, 0), 0.0, rec, &count), 0);
    EXPECT_EQ(count, 0);
    KsCrossPoint rec4[4];
    // KsCAL2CEE with a zero-ratio first ellipse must likewise return 0 with count 0.
    EXPECT_EQ(KsCAL2CEE(P(0, 0), P(10, 0), 0.0, P(0, 0), P(0, 10), 0.5, rec4, &count), 0);
    EXPECT_EQ(count, 0);
}

struct CldCase {
    const char* name;
    double s, e;
    KsPoint a, b;
    Expect ex;
};

TEST(KsCal2Cld, Table) {
    Init(0.001, 0.01);
    // Elliptic arcs follow the same rules as circular arcs. The ellipse is fixed at centre (0,0),
    // axis end (10,0) and ratio 0.5. The upper half 0..π keeps (0, 5) on the arc and puts (0, -5)
    // beyond it. The half's end points (±10, 0) count as on it.
    const CldCase cases[] = {
        {"upper_half_vertical", 0, kPi, P(0, -20), P(0, 20), {1, 2, {{0, 5, 0}, {0, -5, 1}}, 1e-13}},
        {"lower_half_vertical_swapped", kPi, 2 * kPi, P(0, -20), P(0, 20), {1, 2, {{0, -5, 0}, {0, 5, 1}}, 1e-13}},
        {"ends_of_half_count_as_on", 0, kPi, P(-20, 0), P(20, 0), {2, 2, {{10, 0, 0}, {-10, 0, 0}}, 1e-13}},
        {"tangent_off_arc", 0, kPi, P(-20, -5), P(20, -5), {0, 1, {{0, -5, 3}}, 1e-7}},
        {"tangent_on_arc", kPi, 2 * kPi, P(-20, -5), P(20, -5), {1, 1, {{0, -5, 2}}, 1e-7}},
        {"through_zero_arc", 3 * kPi / 2, kPi / 2, P(-20, 0), P(20, 0), {1, 2, {{10, 0, 0}, {-10, 0, 1}}, 1e-13}},
    };
    for (const CldCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        const int r = KsCAL2CLD(c.a, c.b, P(0, 0), P(10, 0), 0.5, c.s, c.e, rec, &count);
        Check(rec, 2, r, count, c.ex);
    }
    KsCrossPoint rec[2];
    int count = -1;
    // A zero-length segment is refused with 101.
    EXPECT_EQ(KsCAL2CLD(P(0, 0), P(0, 0), P(0, 0), P(10, 0), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CLD", 101, "線分の長さがＥＰＳ以下である！");
    // An axis end equal to the centre gives a zero axis length, also 101, with the radius message.
    EXPECT_EQ(KsCAL2CLD(P(0, 0), P(1, 0), P(0, 0), P(0, 0), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CLD", 101, "楕円弧半径の長さがＥＰＳ以下である！");
}

}  // namespace
