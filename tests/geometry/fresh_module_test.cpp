// The common area of a freshly loaded module is zeroed: not initialised, tolerances 0.
#include "cal_test_util.h"

using namespace caltest;

TEST(FreshModule, StartsZeroedAndRefuses) {
    const KsCALCommon& c = KsCALCommonArea();
    const KsCALCommon zero{};
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
    EXPECT_FALSE(KsCALReady());
    EXPECT_EQ(KsCALEps(), 0.0);
    double d = 5;
    EXPECT_EQ(KsCAL2DPP(P(0, 0), P(1, 0), &d), 0);
    EXPECT_EQ(d, 0);
    ExpectError("KsCAL2DPP", 100, kNotInit);
    KsCrossPoint r[4];
    int n = 3;
    EXPECT_EQ(KsCAL2CLL(P(0, 0), P(1, 0), P(0, -1), P(0, 1), r, &n), -1);
    EXPECT_EQ(n, 0);
    ExpectError("KsCAL2CLL", 100, kNotInit);
    // NormalizeAngle needs no initialisation.
    EXPECT_NEAR(NormalizeAngle(-kPi / 2), 3 * kPi / 2, 1e-15);
}
