// Every function before an accepted initialisation (and after a refused one): its
// failure value, error 100 under its own name, the message variant it uses, and its
// outputs cleared.
#include <functional>

#include "cal_test_util.h"

using namespace caltest;

namespace {

// One row per library function: how to call it, the value it must fail with, the message variant
// it must record, and what its outputs must look like after the refusal.
struct Call {
    const char* func9;    // name as the record keeps it (9 bytes)
    bool ascii_variant;   // "...いない! " instead of "...いない！"
    int failure;          // 0 or -1
    std::function<int()> run;
    std::function<void()> check_outputs;
};

TEST(Uninitialised, EveryFunctionRefuses) {
    const KsPoint a = P(0, 0), b = P(10, 0), c = P(5, 5), m = P(10, 5);
    // Outputs start at 9. A check can then tell a cleared output (0), one set to a marker such as
    // 99 or -1, and one left alone (9).
    double d = 9, u[2] = {9, 9}, len = 9, dist[2] = {9, 9}, radius = 9, angles[2] = {9, 9};
    KsPoint pts[2] = {P(9, 9), P(9, 9)};
    KsPoint one = P(9, 9);
    KsPoint two = P(9, 9);
    int flag = 9;
    int count = 9;
    KsCrossPoint rec[4];
    KsPoint src[1] = {P(1, 1)};
    KsPoint dst[1] = {P(9, 9)};
    // rec and count are shared by all rows, and an earlier row already cleared them, so each
    // record-filling call resets them first.
    const auto clear = [&] {
        count = 9;
        for (auto& r : rec) r = KsCrossPoint{P(9, 9), 9};
    };
    // Returns a checker for the first n slots. n is captured by value, the arrays by reference, so
    // the checker reads the state after the call.
    const auto records_cleared = [&](int n) {
        return [&, n] {
            EXPECT_EQ(count, 0);
            for (int i = 0; i < n; ++i) EXPECT_EQ(V(rec[i].flag), 99) << i;
        };
    };
    const auto none = [] {};
    // Some functions clear their outputs (distances and radii to 0, flags to 99). KsCAL2JPL sets
    // its flag to -1. KsCAL2ROT, KsCAL2MIR and the two ellipse point functions leave their output
    // point untouched at 9.
    const std::vector<Call> calls = {
        {"KsCAL2DPP", false, 0, [&] { return KsCAL2DPP(a, b, &d); }, [&] { EXPECT_EQ(d, 0); }},
        {"KsCAL2APP", false, 0, [&] { return KsCAL2APP(a, b, &d); }, [&] { EXPECT_EQ(d, 0); }},
        {"KsCAL2DVL", false, 0, [&] { return KsCAL2DVL(a, b, u, &len); },
         [&] { EXPECT_TRUE(u[0] == 0 && u[1] == 0 && len == 0); }},
        {"KsCAL2CLL", false, -1, [&] { clear(); return KsCAL2CLL(a, b, c, m, rec, &count); },
         [&] { EXPECT_EQ(count, 0); EXPECT_EQ(V(rec[0].flag), 99); EXPECT_EQ(V(rec[0].pt.x), 0); }},
        {"KsCAL2DPL", true, 0, [&] { return KsCAL2DPL(c, a, b, dist, pts, &flag); },
         [&] { EXPECT_TRUE(dist[0] == 0 && pts[1].x == 0 && flag == 99); }},
        {"KsCAL2JPL", false, 0, [&] { return KsCAL2JPL(a, b, c, &flag); }, [&] { EXPECT_EQ(flag, -1); }},
        {"KsCALChkS", false, 0, [&] { return KsCALChkSegment(a, b, c, &flag); }, [&] { EXPECT_EQ(flag, 99); }},
        {"KsCAL2ROT", false, 0, [&] { return KsCAL2ROT(src, 1, a, 1.0, dst); }, [&] { EXPECT_EQ(V(dst[0].x), 9); }},
        {"KsCAL2MIR", false, 0, [&] { return KsCAL2MIR(a, b, src, 1, dst); }, [&] { EXPECT_EQ(V(dst[0].x), 9); }},
        {"KsCAL2CLC", false, -1, [&] { clear(); return KsCAL2CLC(a, b, c, 3, rec, &count); }, records_cleared(2)},
        {"KsCAL2CLA", true, -1, [&] { clear(); return KsCAL2CLA(a, b, c, 3, 0, 1, rec, &count); }, records_cleared(2)},
        {"KsCAL2CLE", false, -1, [&] { clear(); return KsCAL2CLE(a, b, c, m, 0.5, rec, &count); }, records_cleared(2)},
        {"KsCAL2CLD", false, -1, [&] { clear(); return KsCAL2CLD(a, b, c, m, 0.5, 0, 1, rec, &count); },
         records_cleared(2)},
        {"KsCAL2CCC", true, -1, [&] { clear(); return KsCAL2CCC(a, 3, c, 3, rec, &count); },
         [&] { EXPECT_EQ(count, 0); EXPECT_EQ(V(rec[1].flag), 99); EXPECT_EQ(V(rec[1].pt.y), 0); }},
        {"KsCAL2CCA", true, -1, [&] { clear(); return KsCAL2CCA(a, 3, c, 3, 0, 1, rec, &count); }, records_cleared(2)},
        {"KsCAL2CAA", true, -1, [&] { clear(); return KsCAL2CAA(a, 3, 0, 1, c, 3, 0, 1, rec, &count); },
         records_cleared(2)},
        {"KsCAL2CEE", false, -1, [&] { clear(); return KsCAL2CEE(a, b, 0.5, c, m, 0.5, rec, &count); },
         records_cleared(4)},
        {"KsCAL2CCE", false, -1, [&] { clear(); return KsCAL2CCE(a, 3, c, m, 0.5, rec, &count); }, records_cleared(4)},
        {"KsCAL2CCD", false, -1, [&] { clear(); return KsCAL2CCD(a, 3, c, m, 0.5, 0, 1, rec, &count); },
         records_cleared(4)},
        {"KsCAL2CAE", false, -1, [&] { clear(); return KsCAL2CAE(a, 3, 0, 1, c, m, 0.5, rec, &count); },
         records_cleared(4)},
        {"KsCAL2CAD", false, -1, [&] { clear(); return KsCAL2CAD(a, 3, 0, 1, c, m, 0.5, 0, 1, rec, &count); },
         records_cleared(4)},
        {"KsCAL2CED", false, -1, [&] { clear(); return KsCAL2CED(a, b, 0.5, c, m, 0.5, 0, 1, rec, &count); },
         records_cleared(4)},
        {"KsCAL2CDD", false, -1,
         [&] { clear(); return KsCAL2CDD(a, b, 0.5, 0, 1, c, m, 0.5, 0, 1, rec, &count); }, records_cleared(4)},
        {"KsCAL2PAR", false, 0, [&] { return KsCAL2PAR(a, 3, 0, 1, &one, &two); },
         [&] { EXPECT_TRUE(one.x == 0 && one.y == 0 && two.x == 0); }},
        {"KsCAL2AAR", false, 0, [&] { return KsCAL2AAR(a, b, c, &radius, angles); },
         [&] { EXPECT_TRUE(radius == 0 && angles[0] == 0 && angles[1] == 0); }},
        {"KsCALEllA", false, 0, [&] { one = P(9, 9); return KsCALEllAngPoint2(a, b, 0.5, 1, &one); },
         [&] { EXPECT_EQ(V(one.x), 9); }},
        {"KsCALEllP", false, 0, [&] { one = P(9, 9); return KsCALEllPolarPoint(a, 10, 0.5, 0, 1, &one); },
         [&] { EXPECT_EQ(V(one.x), 9); }},
        {"KsCALChkC", false, 0, [&] { return KsCALChkCircle(a, 3, 0, 1, c, &flag); }, [&] { EXPECT_EQ(flag, 99); }},
        {"KsCALChkE", false, 0, [&] { return KsCALChkEllipse(a, b, 0.5, 0, 1, c, &flag); },
         [&] { EXPECT_EQ(flag, 99); }},
    };
    (void)none;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.func9);
        // Each row starts from an accepted initialisation followed by Disable(), so the refusal
        // must come from that state and not from a module never set up.
        Init(0.001, 0.01);
        Disable();
        // flag is reset before every row, so a row checking flag sees whether this call wrote it,
        // not what the previous row left.
        flag = 7;
        EXPECT_EQ(call.run(), call.failure);
        call.check_outputs();
        // The message variant differs between functions, so each row names which one its function
        // records.
        ExpectError(call.func9, 100, call.ascii_variant ? kNotInitAscii : kNotInit);
    }
}

}  // namespace
