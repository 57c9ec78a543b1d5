// Initialisation, error record and the point and segment primitives.
#include <array>
#include <vector>

#include "cal_test_util.h"

using namespace caltest;

namespace {

// ---------------------------------------------------------------------------------
// KsCAL_INIT

struct InitCase {
    const char* name;
    double eps;
    double eps_angle;
    int result;
    int err_code;       // 1 after success (reset value), 101/102 after a refusal
    const char* msg;    // message of the refusal (UTF-8), "" after success
    double stored_eps;  // eps held afterwards (0.1 = the value set before the case)
};

const InitCase kInitCases[] = {
    {"zero_accepted", 0.0, 0.0, 1, 1, "", 0.0},
    {"upper_ends_accepted", 0.1, 0.1, 1, 1, "", 0.1},
    {"eps_just_above", 0.1000001, 0.01, 0, 101, "寸法許容誤差が範囲外！", 0.1},
    {"eps_negative", -1e-9, 0.01, 0, 101, "寸法許容誤差が範囲外！", 0.1},
    {"eps_nan", NAN, 0.01, 0, 101, "寸法許容誤差が範囲外！", 0.1},
    // A refused angle tolerance keeps the new distance tolerance.
    {"angle_above", 0.001, 0.2, 0, 102, "角度許容誤差が範囲外！", 0.001},
    {"angle_negative", 0.002, -1e-12, 0, 102, "角度許容誤差が範囲外！", 0.002},
};

// Each row first calls Init(0.1, 0.05), so a refused row can be compared with a known earlier
// distance tolerance of 0.1 and a known ready state.
TEST(KsCalInit, TableOfTolerances) {
    for (const InitCase& c : kInitCases) {
        SCOPED_TRACE(c.name);
        Init(0.1, 0.05);  // a known state before each case
        const double tol[2] = {c.eps, c.eps_angle};
        // area refers to the shared common record, so reads after the call see what KsCAL_INIT
        // wrote into it. eps_before is copied first because the record changes in place.
        const KsCALCommon& area = KsCALCommonArea();
        const double eps_before = area.eps;
        EXPECT_EQ(KsCAL_INIT(tol), c.result);
        EXPECT_EQ(area.err_code, c.err_code);
        // Rows carry UTF-8 text and are passed through Sjis before comparing, so the check is byte
        // for byte against the stored record. An empty message is expected after success.
        EXPECT_EQ(std::string(area.err_msg), Sjis(c.msg));
        if (c.result == 1) {
            EXPECT_EQ(std::string(area.err_func), "");
            EXPECT_EQ(std::string(area.marker), Sjis("初期化成功"));
            // Exact equality: the stored tolerance must be the given double unchanged, for example
            // 0.1 stays 0.1.
            EXPECT_EQ(area.eps, c.stored_eps);
            EXPECT_EQ(area.eps_angle, c.eps_angle);
            // Both reserved fields must be zero after a successful initialisation, whatever they
            // held before.
            EXPECT_EQ(area.reserved1, 0);
            EXPECT_EQ(area.reserved2, 0);
            EXPECT_TRUE(KsCALReady());
        } else {
            // "KsCAL_INIT" is 10 bytes: the record keeps its first 9.
            EXPECT_EQ(std::string(area.err_func), "KsCAL_INI");
            EXPECT_EQ(std::string(area.marker), Sjis("初期化失敗"));
            // Refused distance tolerance: the previous one stays; refused angle
            // tolerance: the new distance tolerance is already stored.
            EXPECT_EQ(area.eps, c.err_code == 102 ? c.stored_eps : eps_before);
            // A refusal clears readiness, even though Init had made the library ready just before
            // this row.
            EXPECT_FALSE(KsCALReady());
            // d starts at 7 so the test can see it set to 0. After a failed initialisation the
            // distance call is refused with code 100 and measures nothing; it does not fall back
            // to the earlier tolerances.
            double d = 7;
            EXPECT_EQ(KsCAL2DPP(P(0, 0), P(5, 0), &d), 0);
            EXPECT_EQ(d, 0);
            ExpectError("KsCAL2DPP", 100, kNotInit);
        }
    }
}

// A null tolerance pair is refused with the same code 101 as an out-of-range distance tolerance,
// and readiness set by Init is cleared.
TEST(KsCalInit, MissingPairIsRefused) {
    Init(0.01, 0.01);
    EXPECT_EQ(KsCAL_INIT(nullptr), 0);
    EXPECT_FALSE(KsCALReady());
    EXPECT_EQ(KsCALCommonArea().err_code, 101);
}

// Exact equality holds because the getters and CurrentTolerance hand back the stored pair rather
// than recomputing it; 0.001 has no exact binary form but still compares equal.
TEST(KsCalInit, ReadableTolerances) {
    Init(0.0625, 0.001);
    EXPECT_EQ(KsCALEps(), 0.0625);
    EXPECT_EQ(KsCALEpsAngle(), 0.001);
    const ks::cal::Tolerance t = ks::cal::CurrentTolerance();
    EXPECT_EQ(t.eps, 0.0625);
    EXPECT_EQ(t.eps_angle, 0.001);
}

// ---------------------------------------------------------------------------------
// KsCALSetError: names cut at 9 bytes, messages at 61 bytes (bytes, not characters).

TEST(KsCalSetError, CutsByBytes) {
    Init(0.01, 0.01);
    const std::string long_msg(80, 'x');
    // The 14-byte name "ABCDEFGHIJKLMN" is cut to its first 9 bytes, and the 80-byte message to 61
    // bytes.
    KsCALSetError("ABCDEFGHIJKLMN", 7, long_msg.c_str());
    const KsCALCommon& c = KsCALCommonArea();
    EXPECT_EQ(std::string(c.err_func), "ABCDEFGHI");
    EXPECT_EQ(c.err_code, 7);
    EXPECT_EQ(std::string(c.err_msg), std::string(61, 'x'));
    // A cut inside a two-byte character keeps the lead byte alone: the record counts bytes.
    std::string sj = Sjis("線分の長さがＥＰＳ以下である！線分の長さがＥＰＳ以下である！線分の");
    // Guards the check below: if the encoded text were 61 bytes or fewer, substr(0, 61) would be
    // the whole string and the cut would go untested.
    ASSERT_GT(sj.size(), 61u);
    KsCALSetError("f", 1, sj.c_str());
    // The record holds exactly the first 61 bytes, even where that splits a two-byte character.
    EXPECT_EQ(std::string(c.err_msg), sj.substr(0, 61));
    // A null message leaves the record's message empty rather than keeping the previous text.
    KsCALSetError("f", 2, nullptr);
    EXPECT_EQ(std::string(c.err_msg), "");
}

// ---------------------------------------------------------------------------------
// KsCAL2DPP

struct DppCase {
    // One KsCAL2DPP row: two points, the expected return, and the distance written through the
    // output pointer.
    const char* name;
    KsPoint a, b;
    int result;
    double d;
};

// eps 0.0625 is 1/16, an exact binary fraction, so a gap of exactly eps compares exactly. The
// exactly_eps row returns 0, which shows that a distance equal to eps counts as the same point;
// 0.07 does not.
TEST(KsCal2Dpp, EpsBoundary) {
    Init(0.0625, 0.01);
    const DppCase cases[] = {
        {"exactly_eps_is_same_point", P(0, 0), P(0.0625, 0), 0, 0.0},
        {"just_above_eps", P(0, 0), P(0.07, 0), 1, 0.07},
        {"coincident", P(3, 4), P(3, 4), 0, 0.0},
        {"three_four_five", P(1, 1), P(4, 5), 1, 5.0},
        {"far_from_origin", P(1e6, 1e6), P(1e6 + 3, 1e6 - 4), 1, 5.0},
    };
    for (const DppCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearError();
        // d starts at -1 so each row checks that the call writes it: 0 on refusal, the distance
        // otherwise.
        double d = -1;
        EXPECT_EQ(KsCAL2DPP(c.a, c.b, &d), c.result);
        EXPECT_DOUBLE_EQ(d, c.d);
        // Only refused rows check the error record; ClearError above keeps a previous row's record
        // from being seen here.
        if (c.result == 0) ExpectError("KsCAL2DPP", 101, "指定された２点が同一である！");
    }
}

// ---------------------------------------------------------------------------------
// KsCAL2APP and KsCAL2DVL

struct AppCase {
    const char* name;
    KsPoint a, b;
    double angle;
};

// Angles come back in [0, 2*pi): down is 3*pi/2 rather than -pi/2. Snap rows use eps_angle 0.01:
// dy 0.005 gives exactly 0, and dy -0.01 gives exactly pi, so the bound is inclusive. Row
// just_above_snap, with dy -0.0101, is not snapped and lands just under 2*pi.
TEST(KsCal2App, DirectionsAndAxisSnap) {
    Init(0.001, 0.01);
    const AppCase cases[] = {
        {"up", P(0, 0), P(0, 1), kPi / 2},
        {"down", P(0, 0), P(0, -1), 3 * kPi / 2},
        {"left", P(0, 0), P(-1, 0), kPi},
        {"right", P(0, 0), P(1, 0), 0},
        {"fourth_quadrant", P(0, 0), P(1, -1), 7 * kPi / 4},
        {"first_quadrant", P(0, 0), P(1, 1), kPi / 4},
        {"second_quadrant", P(0, 0), P(-1, 1), 3 * kPi / 4},
        {"third_quadrant", P(0, 0), P(-1, -1), 5 * kPi / 4},
        // |dy| <= eps_angle: the direction snaps to the axis exactly.
        {"snaps_to_zero", P(0, 0), P(100, 0.005), 0},
        {"snaps_to_pi", P(0, 0), P(-100, -0.01), kPi},
        {"snaps_to_vertical", P(5, 5), P(5.01, 105), kPi / 2},
        {"just_above_snap", P(0, 0), P(100, -0.0101), 2 * kPi + std::atan(-0.0101 / 100)},
    };
    for (const AppCase& c : cases) {
        SCOPED_TRACE(c.name);
        double a = -1;
        EXPECT_EQ(KsCAL2APP(c.a, c.b, &a), 1);
        // A tolerance of 3.2e-15 allows a few units in the last place near 2*pi, where one unit is
        // about 8.9e-16.
        EXPECT_NEAR(a, c.angle, 4e-16 * 8);
        EXPECT_GE(a, 0.0);
        EXPECT_LT(a, 2 * kPi);
    }
    double a = -1;
    // A length of 0.0005, at most eps 0.001, is refused with 101, and the angle output is set to
    // 0.
    EXPECT_EQ(KsCAL2APP(P(1, 1), P(1.0005, 1), &a), 0);
    EXPECT_EQ(a, 0);
    ExpectError("KsCAL2APP", 101, "線分の長さがＥＰＳ以下である！");
}

TEST(KsCal2App, ShortVectorsSnapOnlyWithinTheAngleTolerance) {
    // Below one drawing unit the snap threshold shrinks with the length: a 45-degree
    // vector of length 0.007 is not turned into a vertical one.
    Init(0.001, 0.01);
    // Worked numbers at eps_angle 0.01: (0.5, 0.004) is 0.008 rad off the axis and snaps to 0;
    // (0.5, 0.006) is 0.012 rad off and keeps atan(0.012); (2, 0.01) snaps to 0.
    const AppCase cases[] = {
        {"short_diagonal", P(0, 0), P(0.005, 0.005), kPi / 4},
        {"half_unit_within_tolerance", P(0, 0), P(0.5, 0.004), 0},  // 0.008 rad off the axis
        {"half_unit_beyond_tolerance", P(0, 0), P(0.5, 0.006), std::atan(0.006 / 0.5)},
        {"unit_and_longer_as_given", P(0, 0), P(2, 0.01), 0},
    };
    for (const AppCase& c : cases) {
        SCOPED_TRACE(c.name);
        double a = -1;
        EXPECT_EQ(KsCAL2APP(c.a, c.b, &a), 1);
        EXPECT_NEAR(a, c.angle, 1e-15);
    }
}

TEST(KsCal2App, StaysBelowFullTurn) {
    // With no angle tolerance a direction a hair below the axis must not come out as 2*pi.
    Init(0.0, 0.0);
    double a = -1;
    // atan2 of -1e-300 is -1e-300, and adding 2*pi to it rounds to exactly 2*pi in double. The
    // result must still fall below 2*pi, so it has to come out as 0.
    EXPECT_EQ(KsCAL2APP(P(0, 0), P(1, -1e-300), &a), 1);
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 2 * kPi);
}

TEST(KsCal2Dvl, UnitVectorAndLength) {
    Init(0.01, 0.01);
    double u[2] = {9, 9};
    double len = 9;
    // From (1, 2) to (4, 6) the difference is (3, 4), so the length is 5 and the unit vector is
    // (0.6, 0.8).
    EXPECT_EQ(KsCAL2DVL(P(1, 2), P(4, 6), u, &len), 1);
    EXPECT_DOUBLE_EQ(u[0], 0.6);
    EXPECT_DOUBLE_EQ(u[1], 0.8);
    EXPECT_DOUBLE_EQ(len, 5.0);
    // A length of 0.005, at most eps 0.01, is refused with 101; the unit vector and the length are
    // both set to 0 rather than left at 9.
    EXPECT_EQ(KsCAL2DVL(P(1, 2), P(1.005, 2), u, &len), 0);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(u[1], 0);
    EXPECT_EQ(len, 0);
    ExpectError("KsCAL2DVL", 101, "線分の長さがＥＰＳ以下である！");
}

// ---------------------------------------------------------------------------------
// KsCAL2CLL

struct CllCase {
    const char* name;
    KsPoint p1, p2, p3, p4;
    int result;
    int n;
    // From the rows, 1 marks a point off the second segment, 2 off the first, and 3 off both; 0
    // means on both. n is 1 whenever the lines cross, even if result is 0.
    int flag;
    double x, y;
    double tol;  // absolute tolerance on x, y: 0 for exactly representable results
};

TEST(KsCal2Cll, TableOfSegmentPairs) {
    Init(0.0625, 0.01);
    // Line two rises at 0.02 rad, above eps_angle 0.01, so it is not parallel. It meets y = 0 near
    // x = -50, outside both segments, which gives flag 3.
    const double far_x = -1.0 / std::tan(0.02);  // where y = 1 + x tan(0.02) is 0
    // Row end_plus_eps_and_a_bit sits at 8.0625 + 1/1024, just past the eps band at the end, so it
    // gets result 0 and flag 2. Row meeting_at_shared_end shows that a shared end point counts as
    // on both segments.
    const CllCase cases[] = {
        {"crossing", P(0, 0), P(10, 0), P(5, -5), P(5, 5), 1, 1, 0, 5, 0, 0},
        {"beyond_second", P(0, 0), P(10, 0), P(5, 1), P(5, 5), 0, 1, 1, 5, 0, 0},
        {"beyond_first", P(0, 0), P(4, 0), P(5, -1), P(5, 5), 0, 1, 2, 5, 0, 0},
        {"beyond_both", P(0, 0), P(4, 0), P(5, 1), P(5, 5), 0, 1, 3, 5, 0, 0},
        // t = 1 + eps/L exactly (L = 8, eps = 1/16: every value is a binary fraction).
        {"end_plus_eps_is_on", P(0, 0), P(8, 0), P(8.0625, -5), P(8.0625, 5), 1, 1, 0, 8.0625, 0, 0},
        {"end_plus_eps_and_a_bit", P(0, 0), P(8, 0), P(8.0634765625, -5), P(8.0634765625, 5), 0, 1, 2,
         8.0634765625, 0, 0},
        {"start_minus_eps_is_on", P(0, 0), P(8, 0), P(-0.0625, -5), P(-0.0625, 5), 1, 1, 0, -0.0625, 0, 0},
        {"start_minus_eps_and_a_bit", P(0, 0), P(8, 0), P(-0.0634765625, -5), P(-0.0634765625, 5), 0, 1, 2,
         -0.0634765625, 0, 0},
        {"meeting_at_shared_end", P(0, 0), P(10, 10), P(10, 10), P(20, 0), 1, 1, 0, 10, 10, 0},
        {"just_above_angle_tolerance", P(0, 0), P(10, 0), P(0, 1), P(10, 1 + 10 * std::tan(0.02)), 0, 1, 3,
         far_x, 0, 1e-9},
        {"far_from_origin", P(1e6, 1e6), P(1e6 + 10, 1e6 + 10), P(1e6, 1e6 + 10), P(1e6 + 10, 1e6), 1, 1, 0,
         1e6 + 5, 1e6 + 5, 0},
    };
    for (const CllCase& c : cases) {
        SCOPED_TRACE(c.name);
        // r is zeroed and n set to -5 so a call that skips writing them fails the checks.
        KsCrossPoint r{};
        int n = -5;
        EXPECT_EQ(KsCAL2CLL(c.p1, c.p2, c.p3, c.p4, &r, &n), c.result);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(V(r.flag), c.flag);
        EXPECT_NEAR(r.pt.x, c.x, c.tol);
        EXPECT_NEAR(r.pt.y, c.y, c.tol);
    }
}

struct CllRefusal {
    const char* name;
    KsPoint p1, p2, p3, p4;
    int result;
    int code;
    const char* msg;
};

// Parallel lines give result 0 with code 103; a first or second segment of length at most eps
// gives -1 with code 101 or 102. Row within_angle_tolerance: direction (10, 0.05) is 0.005 rad
// off, within 0.01, so it counts as parallel.
TEST(KsCal2Cll, ParallelAndDegenerate) {
    Init(0.001, 0.01);
    const CllRefusal cases[] = {
        {"parallel", P(0, 0), P(10, 0), P(0, 1), P(10, 1), 0, 103, "２線分が平行である! "},
        {"opposite_directions", P(0, 0), P(10, 0), P(10, 0), P(0, 0), 0, 103, "２線分が平行である! "},
        {"within_angle_tolerance", P(0, 0), P(10, 0), P(0, 1), P(10, 1.05), 0, 103, "２線分が平行である! "},
        {"vertical_pair", P(3, 0), P(3, 10), P(4, 10), P(4, -10), 0, 103, "２線分が平行である! "},
        // Short and long parallel segments: no point (never a division by zero).
        {"short_parallel_segments", P(0, 0), P(0.005, 0.005), P(0, 1), P(1, 2), 0, 103,
         "２線分が平行である! "},
        {"first_degenerate", P(1, 1), P(1.001, 1), P(0, 0), P(5, 5), -1, 101, "第１線分の長さがEPS以下である! "},
        {"second_degenerate", P(0, 0), P(5, 5), P(2, 2), P(2, 2), -1, 102, "第２線分の長さがEPS以下である! "},
    };
    for (const CllRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        // The record and n are prefilled with (7, 7), 5 and 5, so each refusal is seen to reset
        // them to (0, 0), flag 99 and n 0.
        KsCrossPoint r{P(7, 7), 5};
        int n = 5;
        EXPECT_EQ(KsCAL2CLL(c.p1, c.p2, c.p3, c.p4, &r, &n), c.result);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(V(r.flag), 99);
        EXPECT_EQ(V(r.pt.x), 0);
        EXPECT_EQ(V(r.pt.y), 0);
        ExpectError("KsCAL2CLL", c.code, c.msg);
    }
}

// ---------------------------------------------------------------------------------
// KsCAL2DPL

TEST(KsCal2Dpl, FootNearestAndFlag) {
    Init(0.001, 0.01);
    struct Case {
        const char* name;
        KsPoint p;
        int result;
        // d_line is the distance to the infinite line and d_seg to the segment; f is the foot and
        // n the nearest segment point. flag is 1 when the foot lies outside A..B.
        double d_line, d_seg;
        double fx, fy, nx, ny;
        int flag;
    };
    // Worked beyond_b: P(12, 4) has foot (12, 0) at distance 4, the nearest segment point is B
    // (10, 0), and sqrt(2*2 + 4*4) = sqrt(20). Within eps of the line the result is 0, both
    // distances are 0 and the foot is P itself (y 0.0005 kept).
    const Case cases[] = {
        {"above_middle", P(5, 3), 1, 3, 3, 5, 0, 5, 0, 0},
        {"beyond_b", P(12, 4), 1, 4, std::sqrt(20.0), 12, 0, 10, 0, 1},
        {"beyond_a", P(-3, -4), 1, 4, 5, -3, 0, 0, 0, 1},
        {"on_the_segment", P(5, 0), 0, 0, 0, 5, 0, 5, 0, 0},
        {"on_the_line_beyond_a", P(-3, 0.0005), 0, 0, 0, -3, 0.0005, 0, 0, 1},
        {"on_the_line_beyond_b", P(13, 0), 0, 0, 0, 13, 0, 10, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double dist[2] = {-1, -1};
        // aux is preset to 0x1111 and 0x2222 so the checks below show the call writes only x and y
        // and keeps the caller's aux.
        KsPoint pts[2] = {{9, 9, 0x1111}, {9, 9, 0x2222}};
        int flag = -7;
        EXPECT_EQ(KsCAL2DPL(c.p, P(0, 0), P(10, 0), dist, pts, &flag), c.result);
        EXPECT_NEAR(dist[0], c.d_line, 1e-15);
        EXPECT_NEAR(dist[1], c.d_seg, 1e-14);
        EXPECT_NEAR(pts[0].x, c.fx, 1e-15);
        EXPECT_NEAR(pts[0].y, c.fy, 1e-15);
        EXPECT_NEAR(pts[1].x, c.nx, 1e-15);
        EXPECT_NEAR(pts[1].y, c.ny, 1e-15);
        EXPECT_EQ(V(pts[0].aux), 0x1111u);
        EXPECT_EQ(V(pts[1].aux), 0x2222u);
        EXPECT_EQ(flag, c.flag);
        // On the line: the outer code overwrites name and code of the inner distance failure.
        if (c.result == 0) ExpectError("KsCAL2DPL", 103, "指定された２点が同一である！");
    }
}

TEST(KsCal2Dpl, Oblique) {
    // P = (0, 10) against the line through (0,0) and (10,10): foot (5,5), distance 5*sqrt(2).
    Init(0.001, 0.01);
    double dist[2];
    KsPoint pts[2];
    int flag;
    // The foot (5, 5) lies between (0, 0) and (10, 10), so flag is 0 and both distances match.
    EXPECT_EQ(KsCAL2DPL(P(0, 10), P(0, 0), P(10, 10), dist, pts, &flag), 1);
    EXPECT_NEAR(dist[0], 5 * std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(dist[1], 5 * std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(pts[0].x, 5, 1e-14);
    EXPECT_NEAR(pts[0].y, 5, 1e-14);
    EXPECT_EQ(flag, 0);
}

TEST(KsCal2Dpl, DegenerateSegmentKeepsInnerMessage) {
    Init(0.001, 0.01);
    double dist[2] = {4, 4};
    KsPoint pts[2] = {{9, 9, 0}, {9, 9, 0}};
    int flag = 4;
    // A segment of length 0.0005 is refused: outputs are zeroed and flag is set to 99.
    EXPECT_EQ(KsCAL2DPL(P(5, 5), P(1, 1), P(1, 1.0005), dist, pts, &flag), 0);
    EXPECT_EQ(dist[0], 0);
    EXPECT_EQ(V(pts[1].x), 0);
    EXPECT_EQ(flag, 99);
    ExpectError("KsCAL2DPL", 101, "線分の長さがＥＰＳ以下である！");
}

// ---------------------------------------------------------------------------------
// KsCAL2JPL and KsCALChkSegment

TEST(KsCal2Jpl, Sides) {
    Init(0.001, 0.01);
    // For the base (0, 0) to (10, 0): 0 is above, 1 below, and 2 within eps of the line. The line
    // is unbounded, so (20, 0) beyond B is 2, and (-5, 0.002) beyond A is 0.
    const std::array<std::pair<KsPoint, int>, 5> cases = {{
        {P(5, 1), 0},
        {P(5, -1), 1},
        {P(20, 0), 2},
        {P(5, 0.0009), 2},  // within eps of the line
        {P(-5, 0.002), 0},  // beyond A, above the line
    }};
    for (const auto& [p, side] : cases) {
        SCOPED_TRACE(testing::Message() << V(p.x) << "," << V(p.y));
        int s = 9;
        EXPECT_EQ(KsCAL2JPL(P(0, 0), P(10, 0), p, &s), 1);
        EXPECT_EQ(s, side);
    }
    int s = 9;
    // A base of length 0.001, equal to eps, is refused, so the length test includes eps; the side
    // is set to -1.
    EXPECT_EQ(KsCAL2JPL(P(0, 0), P(0, 0.001), P(5, 5), &s), 0);
    EXPECT_EQ(s, -1);
    ExpectError("KsCAL2JPL", 101, "基準線の長さがＥＰＳ以下である！");
}

TEST(KsCalChkSegment, Positions) {
    Init(0.001, 0.01);
    // Codes: 0 off the line, 1 inside, 2 at A, 3 at B, 4 on the line past either end.
    const std::array<std::pair<KsPoint, int>, 9> cases = {{
        {P(0, 0), 2},
        {P(10, 0), 3},
        {P(5, 0), 1},
        {P(15, 0), 4},
        {P(-5, 0), 4},
        {P(5, 1), 0},
        {P(5, 0.001), 1},       // exactly eps from the line: on it
        {P(10.001, 0), 3},      // exactly eps from B
        {P(10.0011, 0), 4},     // just beyond
    }};
    for (const auto& [p, pos] : cases) {
        SCOPED_TRACE(testing::Message() << V(p.x) << "," << V(p.y));
        int got = 9;
        EXPECT_EQ(KsCALChkSegment(P(0, 0), P(10, 0), p, &got), 1);
        EXPECT_EQ(got, pos);
    }
    int got = 9;
    EXPECT_EQ(KsCALChkSegment(P(3, 3), P(3, 3), P(1, 1), &got), 0);
    EXPECT_EQ(got, 99);
    // The name in the record is "KsCALChkSegment" cut to its first 9 bytes.
    ExpectError("KsCALChkS", 101, "指定された２点が同一である！");
}

// ---------------------------------------------------------------------------------
// KsCAL2ROT and KsCAL2MIR

TEST(KsCal2Rot, CountsAndInPlace) {
    Init(0.001, 0.01);
    static std::vector<KsPoint> pts(8192);
    for (int i = 0; i < 8192; ++i) pts[i] = KsPoint{double(i), double(-i), std::uint64_t(i)};
    // Counts of 0 and 8192 are refused with 101, while 8191 is accepted below.
    EXPECT_EQ(KsCAL2ROT(pts.data(), 0, P(1, 1), kPi / 2, pts.data()), 0);
    ExpectError("KsCAL2ROT", 101, "点列数異常!");
    ClearError();
    EXPECT_EQ(KsCAL2ROT(pts.data(), 8192, P(1, 1), kPi / 2, pts.data()), 0);
    ExpectError("KsCAL2ROT", 101, "点列数異常!");
    // A quarter turn about (1, 1) maps (x, y) to (2 - y, x); in place, all 8191 points.
    EXPECT_EQ(KsCAL2ROT(pts.data(), 8191, P(1, 1), kPi / 2, pts.data()), 1);
    for (int i = 0; i < 8191; i += 819) {
        EXPECT_NEAR(pts[i].x, 2.0 + i, 1e-12) << i;
        EXPECT_NEAR(pts[i].y, double(i), 1e-12) << i;
        EXPECT_EQ(V(pts[i].aux), std::uint64_t(i));
    }
    // With count 8191 only indices 0..8190 are touched, so index 8191 keeps its x of 8191.
    EXPECT_EQ(V(pts[8191].x), 8191.0);  // past the count: untouched
}

TEST(KsCal2Mir, ReflectAboutDiagonal) {
    Init(0.001, 0.01);
    const KsPoint src[3] = {P(1, 0), P(2, 2), P(3, -1)};
    // dst's aux is preset to 0xAA..0xCC; the checks show reflection writes x and y into dst and
    // keeps dst's aux.
    KsPoint dst[3] = {{7, 7, 0xAA}, {7, 7, 0xBB}, {7, 7, 0xCC}};
    // The axis through (0, 0) and (1, 1) swaps x and y: (1, 0) becomes (0, 1) and (3, -1) becomes
    // (-1, 3).
    EXPECT_EQ(KsCAL2MIR(P(0, 0), P(1, 1), src, 3, dst), 1);
    EXPECT_NEAR(dst[0].x, 0, 1e-15);
    EXPECT_NEAR(dst[0].y, 1, 1e-15);
    EXPECT_EQ(V(dst[1].x), 2);  // on the axis: unchanged
    EXPECT_EQ(V(dst[1].y), 2);
    EXPECT_NEAR(dst[2].x, -1, 1e-15);
    EXPECT_NEAR(dst[2].y, 3, 1e-15);
    EXPECT_EQ(V(dst[0].aux), 0xAAu);
    EXPECT_EQ(V(dst[1].aux), 0xBBu);
    EXPECT_EQ(V(dst[2].aux), 0xCCu);
}

TEST(KsCal2Mir, SameArrayIsSafe) {
    Init(0.001, 0.01);
    KsPoint pts[2] = {P(1, 0), P(5, 0)};
    // The axis is the line x = 3, so (1, 0) and (5, 0) trade places even when source and
    // destination are the same array.
    EXPECT_EQ(KsCAL2MIR(P(3, -1), P(3, 1), pts, 2, pts), 1);
    EXPECT_NEAR(pts[0].x, 5, 1e-15);
    EXPECT_NEAR(pts[1].x, 1, 1e-15);
}

TEST(KsCal2Mir, Refusals) {
    Init(0.001, 0.01);
    KsPoint pts[1] = {P(1, 0)};
    KsPoint dst[1] = {P(9, 9)};
    // An axis of length 0.0005, at most eps, is refused with 101 and dst is not written. Bad
    // counts here give 102, unlike the 101 of KsCAL2ROT.
    EXPECT_EQ(KsCAL2MIR(P(0, 0), P(0.0005, 0), pts, 1, dst), 0);
    ExpectError("KsCAL2MIR", 101, "反転対称軸の長さがＥＰＳ以下である！");
    EXPECT_EQ(V(dst[0].x), 9);  // left as it was
    EXPECT_EQ(KsCAL2MIR(P(0, 0), P(1, 0), pts, 0, dst), 0);
    ExpectError("KsCAL2MIR", 102, "点列数異常!");
    EXPECT_EQ(KsCAL2MIR(P(0, 0), P(1, 0), pts, 8192, dst), 0);
    ExpectError("KsCAL2MIR", 102, "点列数異常!");
}

// ---------------------------------------------------------------------------------
// NormalizeAngle (no initialisation needed)

TEST(NormalizeAngle, IntoHalfOpenTurn) {
    // After Disable the library is not ready, yet NormalizeAngle still works; it does not depend
    // on the tolerances.
    Disable();
    // Worked row -7: adding 4*pi gives about 5.566, inside [0, 2*pi). Row -1e-20: adding 2*pi
    // rounds to exactly 2*pi, which must then map to 0.
    const std::array<std::pair<double, double>, 9> cases = {{
        {0.0, 0.0},
        {kPi / 3, kPi / 3},
        {-kPi / 2, 3 * kPi / 2},
        {5 * kPi / 2, kPi / 2},
        {7.0, 7.0 - 2 * kPi},
        {-7.0, 4 * kPi - 7.0},
        {2 * kPi, 0.0},     // a full turn is angle 0, never 2*pi
        {-1e-20, 0.0},      // would round up to 2*pi
        {kPi, kPi},
    }};
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        const double r = NormalizeAngle(in);
        EXPECT_NEAR(r, out, 1e-14);
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 2 * kPi);
    }
}

}  // namespace
