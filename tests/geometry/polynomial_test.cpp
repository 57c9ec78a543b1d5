// The closed-form polynomial solvers behind the ellipse intersections (private header).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "polynomial.h"

namespace {

using ks::cal::QuarticRoots;

std::vector<double> Sorted(const double* r, int n) {
    std::vector<double> v(r, r + n);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(PolynomialSolvers, QuadraticOrderAndDegenerateCases) {
    double r[2];
    ASSERT_EQ(ks::cal::SolveQuadratic(1, -3, 2, r), 2);  // (x - 1)(x - 2), + root first
    EXPECT_DOUBLE_EQ(r[0], 2);
    EXPECT_DOUBLE_EQ(r[1], 1);
    ASSERT_EQ(ks::cal::SolveQuadratic(1, -4, 4, r), 1);  // double root
    EXPECT_DOUBLE_EQ(r[0], 2);
    EXPECT_EQ(ks::cal::SolveQuadratic(1, 0, 1, r), 0);  // complex pair
    ASSERT_EQ(ks::cal::SolveQuadratic(0, 2, -3, r), 1);  // linear
    EXPECT_DOUBLE_EQ(r[0], 1.5);
    EXPECT_EQ(ks::cal::SolveQuadratic(0, 0, 1, r), 0);
}

TEST(PolynomialSolvers, CubicTripleRootHasNoNaN) {
    // (x - 2)^3 = x^3 - 6x^2 + 12x - 8: Q = R = 0.
    double r[3];
    ASSERT_EQ(ks::cal::SolveCubic(1, -6, 12, -8, r), 3);
    for (double x : r) EXPECT_NEAR(x, 2, 1e-12);
}

TEST(PolynomialSolvers, CubicThreeAndOneRealRoots) {
    double r[3];
    // (x - 1)(x - 2)(x + 3) = x^3 - 7x + 6
    ASSERT_EQ(ks::cal::SolveCubic(1, 0, -7, 6, r), 3);
    const auto v = Sorted(r, 3);
    EXPECT_NEAR(v[0], -3, 1e-12);
    EXPECT_NEAR(v[1], 1, 1e-12);
    EXPECT_NEAR(v[2], 2, 1e-12);
    // (x - 1)(x^2 + 1) = x^3 - x^2 + x - 1
    ASSERT_EQ(ks::cal::SolveCubic(1, -1, 1, -1, r), 1);
    EXPECT_NEAR(r[0], 1, 1e-12);
}

TEST(PolynomialSolvers, QuarticFerrariBiquadraticAndNearRoots) {
    // (u - 1)(u - 2)(u + 3)(u - 4) = u^4 - 4u^3 - 7u^2 + 34u - 24
    QuarticRoots q = ks::cal::SolveQuartic(1, -4, -7, 34, -24);
    ASSERT_EQ(q.n_real, 4);
    const auto v = Sorted(q.real, 4);
    EXPECT_NEAR(v[0], -3, 1e-10);
    EXPECT_NEAR(v[1], 1, 1e-10);
    EXPECT_NEAR(v[2], 2, 1e-10);
    EXPECT_NEAR(v[3], 4, 1e-10);
    // (u^2 + 4)(u^2 - 1): the negative z gives no real root (and no u = 0 stand-in).
    q = ks::cal::SolveQuartic(1, 0, 3, 0, -4);
    ASSERT_EQ(q.n_real, 2);
    EXPECT_NEAR(std::fabs(q.real[0]), 1, 1e-12);
    EXPECT_NEAR(q.real[0], -q.real[1], 1e-12);
    // (u - 1)((u - 3)^2 + 1e-6): a pair with real part 3 stays a near candidate.
    // Expanded: (u - 1)(u^2 - 6u + 9.000001) times (u + 2) to make it a quartic.
    // (u^2 + u - 2)(u^2 - 6u + 9.000001) = u^4 - 5u^3 + (9.000001 - 6 - 2)u^2
    //   + (9.000001 + 12)u - 18.000002
    q = ks::cal::SolveQuartic(1, -5, 1.000001, 21.000001, -18.000002);
    ASSERT_EQ(q.n_real, 2);
    const auto w = Sorted(q.real, 2);
    EXPECT_NEAR(w[0], -2, 1e-9);
    EXPECT_NEAR(w[1], 1, 1e-9);
    ASSERT_EQ(q.n_near, 1);
    EXPECT_NEAR(q.near[0], 3, 1e-6);
    // Leading coefficient zero: the cubic.
    q = ks::cal::SolveQuartic(0, 1, 0, -7, 6);
    EXPECT_EQ(q.n_real, 3);
}

}  // namespace
