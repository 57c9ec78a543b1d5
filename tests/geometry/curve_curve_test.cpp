// Intersections between circles, arcs, ellipses and elliptic arcs.
#include <vector>

#include "cal_test_util.h"

using namespace caltest;

namespace {

// kTiny is 2^-20; eight of them, 2^-17 or about 7.6e-6, put a centre distance just past the
// touching band.
constexpr double kTiny = 1.0 / (1 << 20);

struct Rec {
    double x, y;
    int flag;
};

// Compares result and count, then each filled record's point within tol and its flag. Every slot
// from count up to slots must hold flag 99, so a call has to reset records it leaves unused.
// ASSERT stops before indexing want past its size.
void Check(const KsCrossPoint* rec, int slots, int result, int count, int want_result,
           const std::vector<Rec>& want, double tol) {
    EXPECT_EQ(result, want_result);
    ASSERT_EQ(count, static_cast<int>(want.size()));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(rec[i].pt.x, want[i].x, tol);
        EXPECT_NEAR(rec[i].pt.y, want[i].y, tol);
        EXPECT_EQ(V(rec[i].flag), want[i].flag);
    }
    for (int i = count; i < slots; ++i) EXPECT_EQ(V(rec[i].flag), 99) << i;
}

void Dirty(KsCrossPoint* rec, int n) {
    // Fills records with (123, 456) and flag 7, so Check can tell a reset record from one left
    // untouched.
    for (int i = 0; i < n; ++i) rec[i] = KsCrossPoint{P(123, 456), 7};
}

// ---------------------------------------------------------------------------------
// KsCAL2CCC

struct CccCase {
    const char* name;
    KsPoint c2;
    double r2;
    int result;
    std::vector<Rec> recs;
};

TEST(KsCal2Ccc, Table) {
    Init(0.0625, 0.01);
    // C1 is (0, 0) with r 5. Row crossing: x = (64 + 25 - 25) / 16 = 4 and y = ±3, with (4, -3),
    // on the right of the C1-to-C2 direction, first. Row touching_band_outside: d = 10.0625 puts
    // the point at 5 + 0.0625/2. Row touching_band_inside: d = 1.9375 = 5 - 3 - eps, and x = (d^2
    // + 25 - 9) / (2d).
    const CccCase cases[] = {
        {"crossing_right_of_c1_to_c2_first", P(8, 0), 5, 2, {{4, -3, 0}, {4, 3, 0}}},
        {"touching_outside", P(10, 0), 5, 1, {{5, 0, 2}}},
        {"touching_inside", P(2, 0), 3, 1, {{5, 0, 2}}},
        // Centre distance r1 + r2 + eps: still touching, at the middle of the gap.
        {"touching_band_outside", P(10.0625, 0), 5, 1, {{5.03125, 0, 2}}},
        {"touching_band_inside", P(1.9375, 0), 3, 1, {{(1.9375 * 1.9375 + 16) / (2 * 1.9375), 0, 2}}},
        {"vertical_centres", P(0, 8), 5, 2, {{3, 4, 0}, {-3, 4, 0}}},
    };
    for (const CccCase& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        const int r = KsCAL2CCC(P(0, 0), 5, c.c2, c.r2, rec, &count);
        Check(rec, 2, r, count, c.result, c.recs, 1e-13);
        // For a single point the unused second record is also zeroed, not only flagged 99.
        if (count == 1) {
            EXPECT_EQ(V(rec[1].pt.x), 0);  // the second record is cleared
            EXPECT_EQ(V(rec[1].pt.y), 0);
        }
    }
}

TEST(KsCal2Ccc, NoPointAndRefusals) {
    Init(0.0625, 0.01);
    struct Case {
        const char* name;
        KsPoint c2;
        double r2;
    };
    // Row concentric: an offset of 0.0625, equal to eps, counts as concentric. Row nested: d = 1
    // is less than 5 - 1, so the small circle lies inside. Each of these gives result 0, count 0,
    // code 102.
    const Case none[] = {
        {"concentric_equal", P(0, 0), 5},
        {"concentric", P(0.0625, 0), 3},
        {"apart", P(20, 0), 5},
        {"apart_just_past_band", P(10.0625 + kTiny * 8, 0), 5},
        {"nested", P(1, 0), 1},
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        EXPECT_EQ(KsCAL2CCC(P(0, 0), 5, c.c2, c.r2, rec, &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(V(rec[0].flag), 99);
        EXPECT_EQ(V(rec[0].pt.x), 0);
        ExpectError("KsCAL2CCC", 102, "２円が同一の場合を含み交点がない! ");
    }
    KsCrossPoint rec[2];
    int count = -1;
    // A radius of 0.0625, equal to eps, is refused with -1 and code 101, so the radius bound
    // includes eps.
    EXPECT_EQ(KsCAL2CCC(P(0, 0), 0.0625, P(1, 0), 5, rec, &count), -1);
    ExpectError("KsCAL2CCC", 101, "入力した半径がEPS以下である! ");
    EXPECT_EQ(KsCAL2CCC(P(0, 0), 5, P(1, 0), 0.01, rec, &count), -1);
    ExpectError("KsCAL2CCC", 101, "入力した半径がEPS以下である! ");
}

// ---------------------------------------------------------------------------------
// KsCAL2CCA and KsCAL2CAA (circle C1 = (0,0), r1 = 5; second circle (8,0), r = 5)

TEST(KsCal2Cca, Table) {
    Init(0.001, 0.01);
    struct Case {
        const char* name;
        KsPoint c2;
        double s2, e2;
        int result;
        std::vector<Rec> recs;
    };
    // Seen from (8, 0), (4, 3) lies at about 2.498 rad and (4, -3) at about 3.785. Only the first
    // is in [pi/2, pi], so it moves to the front with flag 0. The arc 3*pi/2..pi/2 runs through 0
    // and holds neither. A touching point gets flag 2 on the arc and 3 off it.
    const Case cases[] = {
        {"on_arc_moves_first", P(8, 0), kPi / 2, kPi, 1, {{4, 3, 0}, {4, -3, 1}}},
        {"both_on", P(8, 0), kPi / 2, 3 * kPi / 2, 2, {{4, -3, 0}, {4, 3, 0}}},
        {"both_off", P(8, 0), 3 * kPi / 2, kPi / 2, 0, {{4, -3, 1}, {4, 3, 1}}},
        {"touching_on_arc", P(10, 0), kPi / 2, 3 * kPi / 2, 1, {{5, 0, 2}}},
        {"touching_off_arc", P(10, 0), 0, kPi / 2, 0, {{5, 0, 3}}},
        {"no_point", P(20, 0), 0, kPi, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        const int r = KsCAL2CCA(P(0, 0), 5, c.c2, 5, c.s2, c.e2, rec, &count);
        Check(rec, 2, r, count, c.result, c.recs, 1e-13);
    }
    KsCrossPoint rec[2];
    int count = -1;
    // An end angle of 8 is beyond 2*pi, so the arc is refused with 101.
    EXPECT_EQ(KsCAL2CCA(P(0, 0), 5, P(8, 0), 5, 1, 8, rec, &count), -1);
    ExpectError("KsCAL2CCA", 101, "円弧の始終角が範囲(0<=RAD<=2PAI)外である！");
    // The first radius 0.001, equal to eps, is refused here with code 102 and a message unlike
    // KsCAL2CCC's.
    EXPECT_EQ(KsCAL2CCA(P(0, 0), 0.001, P(8, 0), 5, 1, 2, rec, &count), -1);
    ExpectError("KsCAL2CCA", 102, "円交点パラメータ異常! ");
}

TEST(KsCal2Caa, Table) {
    Init(0.001, 0.01);
    struct Case {
        const char* name;
        double s1, e1, s2, e2;
        int result;
        std::vector<Rec> recs;
    };
    // About (0, 0), (4, 3) lies at about 0.6435 rad and (4, -3) at about 5.640. In row
    // through_zero_first the arc 3*pi/2..0.1 wraps through 0 and holds only 5.640, so (4, -3) is
    // the one point on both arcs.
    const Case cases[] = {
        {"on_both_arcs", 0, kPi / 2, kPi / 2, kPi, 1, {{4, 3, 0}, {4, -3, 1}}},
        {"off_first_arc", kPi, 3 * kPi / 2, kPi / 2, kPi, 0, {{4, 3, 1}, {4, -3, 1}}},
        {"both_on_both", 3 * kPi / 2, kPi / 2, kPi / 2, 3 * kPi / 2, 2, {{4, -3, 0}, {4, 3, 0}}},
        {"through_zero_first", 3 * kPi / 2, 0.1, kPi / 2, 3 * kPi / 2, 1, {{4, -3, 0}, {4, 3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[2];
        Dirty(rec, 2);
        int count = -1;
        const int r = KsCAL2CAA(P(0, 0), 5, c.s1, c.e1, P(8, 0), 5, c.s2, c.e2, rec, &count);
        Check(rec, 2, r, count, c.result, c.recs, 1e-13);
    }
    KsCrossPoint rec[2];
    int count = -1;
    EXPECT_EQ(KsCAL2CAA(P(0, 0), 5, 1, 1, P(8, 0), 5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CAA", 101, "円弧の始角と終角のなす角がＥＰＳ以下である！");
    // A zero span on the second arc is also code 101, but with a different message from the first
    // arc's.
    EXPECT_EQ(KsCAL2CAA(P(0, 0), 5, 0, 1, P(8, 0), 5, 1, 1, rec, &count), -1);
    ExpectError("KsCAL2CAA", 101, "円計算パラメータ異常! ");
}

// ---------------------------------------------------------------------------------
// KsCAL2CEE and KsCAL2CCE

TEST(KsCal2Cee, CrossedEllipsesInSolverOrder) {
    Init(0.001, 0.01);
    const double v = std::sqrt(20.0);
    KsCrossPoint rec[4];
    Dirty(rec, 4);
    int count = -1;
    // Each ellipse is given by centre, axis end point and ratio: the first has a = 10 along x and
    // b = 5; the second has a = 10 along y. Solving x^2/100 + y^2/25 = 1 and x^2/25 + y^2/100 = 1
    // gives x^2 = y^2 = 20.
    const int r = KsCAL2CEE(P(0, 0), P(10, 0), 0.5, P(0, 0), P(0, 10), 0.5, rec, &count);
    Check(rec, 4, r, count, 4, {{-v, -v, 0}, {v, -v, 0}, {-v, v, 0}, {v, v, 0}}, 1e-12);
}

TEST(KsCal2Cee, SymmetricPairOnTheAxes) {
    // Two copies of one ellipse (a = 10, b = 5) turned by +alpha and -alpha about a
    // common centre meet on the bisecting axes, at the polar radius of the base
    // ellipse in the directions alpha and pi/2 - alpha.
    Init(0.001, 0.01);
    const double alpha = 0.3;
    // The polar radius a*b / sqrt(b^2 cos^2 f + a^2 sin^2 f) with a = 10 and b = 5.
    const auto polar = [](double f) {
        return 50.0 / std::sqrt(25.0 * std::cos(f) * std::cos(f) + 100.0 * std::sin(f) * std::sin(f));
    };
    const double rx = polar(alpha);
    const double ry = polar(kPi / 2 - alpha);
    const KsPoint c = P(3, -2);
    KsCrossPoint rec[4];
    int count = -1;
    const int r = KsCAL2CEE(c, P(3 + 10 * std::cos(alpha), -2 + 10 * std::sin(alpha)), 0.5, c,
                            P(3 + 10 * std::cos(alpha), -2 - 10 * std::sin(alpha)), 0.5, rec, &count);
    EXPECT_EQ(r, 4);
    ASSERT_EQ(count, 4);
    const Rec expected[4] = {{3 + rx, -2, 0}, {3 - rx, -2, 0}, {3, -2 + ry, 0}, {3, -2 - ry, 0}};
    // The output order is not checked here; each expected point only has to appear somewhere among
    // the four records.
    for (const Rec& e : expected) {
        bool found = false;
        for (int i = 0; i < 4; ++i)
            found = found || (std::fabs(rec[i].pt.x - e.x) < 1e-12 && std::fabs(rec[i].pt.y - e.y) < 1e-12);
        EXPECT_TRUE(found) << e.x << "," << e.y;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(V(rec[i].flag), 0);
}

TEST(KsCal2Cee, RatioAboveOneTakesTheSecondAxisAsMajor) {
    // (M (5,0), k 2) is the ellipse with semi-axes 5 along x and 10 along y; it meets
    // x^2/100 + y^2/25 = 1 where x^2 = y^2 = 20.
    Init(0.001, 0.01);
    const double v = std::sqrt(20.0);
    KsCrossPoint rec[4];
    int count = -1;
    EXPECT_EQ(KsCAL2CEE(P(0, 0), P(5, 0), 2.0, P(0, 0), P(10, 0), 0.5, rec, &count), 4);
    ASSERT_EQ(count, 4);
    for (const auto& [x, y] : {std::pair{v, v}, std::pair{-v, v}, std::pair{v, -v}, std::pair{-v, -v}}) {
        bool found = false;
        for (int i = 0; i < 4; ++i)
            found = found || (std::fabs(rec[i].pt.x - x) < 1e-12 && std::fabs(rec[i].pt.y - y) < 1e-12);
        EXPECT_TRUE(found) << x << "," << y;
    }
}

TEST(KsCal2Cee, SameEllipseAndApart) {
    Init(0.001, 0.01);
    struct Case {
        const char* name;
        KsPoint e2, m2;
        double k2;
    };
    // Identical, nested and separate ellipses all give 0 with no error recorded, unlike
    // KsCAL2CCC's 102. ClearError below lets ExpectNoError check this call's record alone.
    const Case cases[] = {
        {"itself", P(0, 0), P(10, 0), 0.5},
        {"axis_point_on_second_axis_inverse_ratio", P(0, 0), P(0, 5), 2.0},
        {"opposite_axis_point", P(0, 0), P(-10, 0), 0.5},
        {"apart", P(30, 0), P(35, 0), 0.5},
        {"nested", P(0, 0), P(5, 0), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[4];
        Dirty(rec, 4);
        int count = -1;
        ClearError();
        EXPECT_EQ(KsCAL2CEE(P(0, 0), P(10, 0), 0.5, c.e2, c.m2, c.k2, rec, &count), 0);
        EXPECT_EQ(count, 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(V(rec[i].flag), 99);
        ExpectNoError();
    }
    KsCrossPoint rec[4];
    int count = -1;
    // An axis of length 0.001, equal to eps, is refused with 101, and so is a zero axis on the
    // second ellipse.
    EXPECT_EQ(KsCAL2CEE(P(0, 0), P(0, 0.001), 0.5, P(0, 0), P(5, 0), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CEE", 101, "線分の長さがＥＰＳ以下である！");
    EXPECT_EQ(KsCAL2CEE(P(0, 0), P(10, 0), 0.5, P(1, 1), P(1, 1), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CEE", 101, "線分の長さがＥＰＳ以下である！");
}

TEST(KsCal2Cce, Table) {
    Init(0.001, 0.01);
    struct Case {
        const char* name;
        KsPoint c;
        double r;
        KsPoint e, m;
        double k;
        int result;
        std::vector<Rec> recs;
    };
    const Case cases[] = {
        // Touching inside at the ends of the second axis; the extra candidates find
        // (0, -1) twice more and the copies are removed.
        {"unit_circle_touching", P(0, 0), 1, P(0, 0), P(2, 0), 0.5, 2, {{0, 1, 0}, {0, -1, 0}}},
        // Two circles as ellipses: x^2 + y^2 = 25 and (x - 8)^2 + y^2 = 25.
        {"circle_as_ellipse", P(0, 0), 5, P(8, 0), P(13, 0), 1.0, 2, {{4, 3, 0}, {4, -3, 0}}},
        {"apart", P(100, 0), 1, P(0, 0), P(2, 0), 0.5, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KsCrossPoint rec[4];
        Dirty(rec, 4);
        int count = -1;
        const int r = KsCAL2CCE(c.c, c.r, c.e, c.m, c.k, rec, &count);
        Check(rec, 4, r, count, c.result, c.recs, 1e-9);
    }
    KsCrossPoint rec[4];
    int count = -1;
    // A zero ellipse axis and a circle radius of 0.001 are both code 101, but with different
    // messages.
    EXPECT_EQ(KsCAL2CCE(P(0, 0), 1, P(0, 0), P(0, 0), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CCE", 101, "楕円の半径の長さがＥＰＳ以下である！");
    EXPECT_EQ(KsCAL2CCE(P(0, 0), 0.001, P(0, 0), P(2, 0), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CCE", 101, "円の半径の長さがＥＰＳ以下である！");
}

TEST(KsCal2Cce, NearTouchKeepsBothSides) {
    // Circle r = 5 inside the ellipse (a 10, b 5 + gap): for a gap under the on-curve
    // bound (1e-9 of the radius) both touching points (0, +-5) are kept, as for gap 0.
    Init(1e-6, 1e-6);
    for (double gap : {0.0, 1e-10, 5e-10}) {
        SCOPED_TRACE(gap);
        KsCrossPoint rec[4];
        int count = -1;
        // k = (5 + gap) / 10 makes the second semi-axis 5 + gap against a major semi-axis of 10.
        const int r = KsCAL2CCE(P(0, 0), 5, P(0, 0), P(10, 0), (5 + gap) / 10, rec, &count);
        Check(rec, 4, r, count, 2, {{0, 5, 0}, {0, -5, 0}}, 1e-8);
    }
    // Well past the bound: the circle lies inside, no point.
    KsCrossPoint rec[4];
    int count = -1;
    EXPECT_EQ(KsCAL2CCE(P(0, 0), 5, P(0, 0), P(10, 0), (5 + 1e-6) / 10, rec, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST(KsCal2Cee, FlatEllipseGivesNoPointInsteadOfNaN) {
    Init(0.001, 0.01);
    KsCrossPoint rec[4];
    int count = -1;
    // k = 0 flattens one ellipse to a segment; the call gives 0 and count 0 in either argument
    // order.
    EXPECT_EQ(KsCAL2CEE(P(0, 0), P(10, 0), 0.0, P(0, 0), P(0, 10), 0.5, rec, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(KsCAL2CEE(P(0, 0), P(0, 10), 0.5, P(0, 0), P(10, 0), 0.0, rec, &count), 0);
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------------------------
// The mixed functions: unit circle or its arcs against the ellipse (E (0,0), M (2,0),
// k 0.5) or its arcs, and the crossed ellipses of the worked case.

TEST(KsCalMixed, CircleAndArcWithEllipse) {
    Init(0.001, 0.01);
    const KsPoint c = P(0, 0);
    const KsPoint e = P(0, 0);
    const KsPoint m = P(2, 0);
    struct Case {
        const char* name;
        int (*call)(KsCrossPoint*, int*);
        int result;
        std::vector<Rec> recs;
    };
    // Static copies can be used inside lambdas that capture nothing, and only such lambdas convert
    // to the plain function pointer in Case.
    static const KsPoint sc = c, se = e, sm = m;
    // The unit circle touches x^2/4 + y^2 = 1 at (0, ±1); here the touching points carry flag 0,
    // not 2. Row cad_on_arc_off_elliptic_arc: the circle arc 0..pi holds (0, 1) and the elliptic
    // arc pi..2*pi holds (0, -1), so neither point is on both arcs.
    const Case cases[] = {
        {"ccd_upper_half", [](KsCrossPoint* r, int* n) { return KsCAL2CCD(sc, 1, se, sm, 0.5, 0, kPi, r, n); }, 1,
         {{0, 1, 0}, {0, -1, 1}}},
        {"ccd_lower_half_reordered",
         [](KsCrossPoint* r, int* n) { return KsCAL2CCD(sc, 1, se, sm, 0.5, kPi, 2 * kPi, r, n); }, 1,
         {{0, -1, 0}, {0, 1, 1}}},
        {"cae_arc_around_top",
         [](KsCrossPoint* r, int* n) { return KsCAL2CAE(sc, 1, kPi / 4, 3 * kPi / 4, se, sm, 0.5, r, n); }, 1,
         {{0, 1, 0}, {0, -1, 1}}},
        {"cae_arc_through_zero",
         [](KsCrossPoint* r, int* n) { return KsCAL2CAE(sc, 1, 3 * kPi / 2, kPi / 4, se, sm, 0.5, r, n); }, 1,
         {{0, -1, 0}, {0, 1, 1}}},
        {"cad_on_arc_off_elliptic_arc",
         [](KsCrossPoint* r, int* n) { return KsCAL2CAD(sc, 1, 0, kPi, se, sm, 0.5, kPi, 2 * kPi, r, n); }, 0,
         {{0, 1, 1}, {0, -1, 1}}},
        {"cad_both_full_turn",
         [](KsCrossPoint* r, int* n) { return KsCAL2CAD(sc, 1, 0, 2 * kPi, se, sm, 0.5, 0, 2 * kPi, r, n); }, 2,
         {{0, 1, 0}, {0, -1, 0}}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        KsCrossPoint rec[4];
        Dirty(rec, 4);
        int count = -1;
        const int r = cs.call(rec, &count);
        Check(rec, 4, r, count, cs.result, cs.recs, 1e-9);
    }
}

TEST(KsCalMixed, EllipseWithEllipticArcs) {
    Init(0.001, 0.01);
    const double v = std::sqrt(20.0);
    KsCrossPoint rec[4];
    int count = -1;
    // Only the last point of the solver order lies on the first-quadrant arc: it moves
    // to the front, the others keep their order.
    int r = KsCAL2CED(P(0, 0), P(10, 0), 0.5, P(0, 0), P(0, 10), 0.5, 0, kPi / 2, rec, &count);
    Check(rec, 4, r, count, 1, {{v, v, 0}, {-v, -v, 1}, {v, -v, 1}, {-v, v, 1}}, 1e-12);
    // Upper half of the first, left half of the second: only (-v, v) is on both.
    r = KsCAL2CDD(P(0, 0), P(10, 0), 0.5, 0, kPi, P(0, 0), P(0, 10), 0.5, kPi / 2, 3 * kPi / 2, rec, &count);
    Check(rec, 4, r, count, 1, {{-v, v, 0}, {-v, -v, 1}, {v, -v, 1}, {v, v, 1}}, 1e-12);
    // Second quadrant on the first, first quadrant on the second: none on both.
    r = KsCAL2CDD(P(0, 0), P(10, 0), 0.5, kPi / 2, kPi, P(0, 0), P(0, 10), 0.5, 0, kPi / 2, rec, &count);
    Check(rec, 4, r, count, 0, {{-v, -v, 1}, {v, -v, 1}, {-v, v, 1}, {v, v, 1}}, 1e-12);
}

TEST(KsCalMixed, Refusals) {
    Init(0.001, 0.01);
    const std::string msg = "線分の長さがＥＰＳ以下である！";
    KsCrossPoint rec[4];
    int count = -1;
    // Whether the short length is an ellipse axis or a circle radius, each mixed function gives -1
    // and code 101 with one shared message.
    EXPECT_EQ(KsCAL2CCD(P(0, 0), 1, P(0, 0), P(0, 0), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CCD", 101, msg);
    // A radius of 0.001, equal to eps, is refused like a zero ellipse axis.
    EXPECT_EQ(KsCAL2CCD(P(0, 0), 0.001, P(0, 0), P(2, 0), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CCD", 101, msg);
    EXPECT_EQ(KsCAL2CAE(P(0, 0), 0.0005, 0, 1, P(0, 0), P(2, 0), 0.5, rec, &count), -1);
    ExpectError("KsCAL2CAE", 101, msg);
    EXPECT_EQ(KsCAL2CAD(P(0, 0), 1, 0, 1, P(3, 3), P(3, 3), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CAD", 101, msg);
    EXPECT_EQ(KsCAL2CED(P(0, 0), P(0, 0), 0.5, P(0, 0), P(2, 0), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CED", 101, msg);
    EXPECT_EQ(KsCAL2CDD(P(0, 0), P(2, 0), 0.5, 0, 1, P(0, 0), P(0, 0.0001), 0.5, 0, 1, rec, &count), -1);
    ExpectError("KsCAL2CDD", 101, msg);
    // The last refusal leaves count at 0.
    EXPECT_EQ(count, 0);
}

}  // namespace
