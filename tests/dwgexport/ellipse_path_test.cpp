// Step rules and vertices of the ellipse polylines.
#include <gtest/gtest.h>

#include <cmath>

#include "convert/ellipse_path.h"
#include "geometry/tolerance.h"
#include "test_records.h"

using namespace quarnex;

namespace {

class EllipsePath : public ::testing::Test {
protected:
    void SetUp() override {
        const double tol[2] = {0.001, 0.0001};
        ASSERT_EQ(KsCAL_INIT(tol), 1);
    }
};

TEST_F(EllipsePath, FirstStepByZone) {
    // Circle-like: o = π/6, the step near the major axis is (π/6)/5.
    EXPECT_NEAR(FirstStep(1, 1, 0), (kPi / 6) / 5, 1e-15);
    // a = 2, b = 1: o = atan2(a·Qy, b·Qx) with Q = (30/17, 8/17) computed to 30 digits.
    EXPECT_NEAR(FirstStep(2, 1, 0), 0.0489957326253728308, 1e-15);
    EXPECT_NEAR(FirstStep(2, 1, kPi / 2), 0.1441118667388224415, 1e-15);
    EXPECT_NEAR(FirstStep(2, 1, kPi), 0.0489957326253728308, 1e-15);
    EXPECT_NEAR(FirstStep(2, 1, -kPi / 2), 0.1441118667388224415, 1e-15);  // zone 4 after +2π
}

TEST_F(EllipsePath, ToleranceByAxisRatioAndNextStep) {
    EXPECT_DOUBLE_EQ(ChordTolerance(5, 1, 0.001), 0.5);
    EXPECT_DOUBLE_EQ(ChordTolerance(8, 1, 0.001), 0.05);
    EXPECT_DOUBLE_EQ(ChordTolerance(20, 1, 0.001), 0.01);
    EXPECT_DOUBLE_EQ(NextStep(0.1, 0.05), 0.075);
}

TEST_F(EllipsePath, CircleLikeEllipseStepsDerivedFromTheSag) {
    // Radius 100, EPS 0.001: tolerance 0.5; a chord of angle s sags 100·(1 − cos(s/2)).
    // Step 1: (π/6)/5 = 0.10472 (sag 0.137). Step 2 proposes 0.20944 (sag 0.548 > 0.5) and
    // is refined to the chord's middle, 0.10472. Step 3: 0.10472 + 0.10472²/0.20944 =
    // 0.15708 (sag 0.308).
    const auto v = EllipseVertices(qtest::Ellipse(0, 0, 100, 0, 1.0), 0.001);
    ASSERT_GE(v.size(), 4u);
    const double s1 = kPi / 30;
    const double angles[4] = {0, s1, 2 * s1, 2 * s1 + 1.5 * s1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[static_cast<std::size_t>(i)].x, 100 * std::cos(angles[i]), 1e-9) << i;
        EXPECT_NEAR(v[static_cast<std::size_t>(i)].y, 100 * std::sin(angles[i]), 1e-9) << i;
    }
    // Every chord stays within the tolerance.
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double chord = std::hypot(v[i].x - v[i - 1].x, v[i].y - v[i - 1].y);
        const double half = std::asin(std::min(1.0, chord / 200));
        EXPECT_LE(100 * (1 - std::cos(half)), 0.5 + 1e-9) << i;
    }
}

TEST_F(EllipsePath, FullEllipseClosesOnItsFirstVertexAndStaysOnTheCurve) {
    // Rotated and moved: centre (50, 20), major axis 40 at 30°, ratio 0.25.
    const double th = kPi / 6;
    const KsElement e = qtest::Ellipse(50, 20, 50 + 40 * std::cos(th), 20 + 40 * std::sin(th), 0.25);
    const auto v = EllipseVertices(e, 0.001);
    ASSERT_GT(v.size(), 8u);
    EXPECT_NEAR(v.front().x, v.back().x, 1e-9);
    EXPECT_NEAR(v.front().y, v.back().y, 1e-9);
    double turned = 0, prev = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double dx = v[i].x - 50, dy = v[i].y - 20;
        const double x = std::cos(th) * dx + std::sin(th) * dy, y = -std::sin(th) * dx + std::cos(th) * dy;
        EXPECT_NEAR(x * x / 1600 + y * y / 100, 1.0, 1e-9) << i;
        const double a = std::atan2(y, x);
        if (i > 0) {
            double d = a - prev;
            if (d < 0) d += 2 * kPi;
            EXPECT_GT(d, 0) << i;
            EXPECT_LT(d, kPi / 2) << i;
            turned += d;
        }
        prev = a;
    }
    EXPECT_NEAR(turned, 2 * kPi, 1e-9);
}

TEST_F(EllipsePath, VertexCountStaysBoundedWhateverTheToleranceAndShape) {
    // A tiny EPS: the chord tolerance never goes below 1e-4 of the major radius.
    EXPECT_DOUBLE_EQ(CurveTolerance(100, 100, 1e-12), 0.01);
    EXPECT_DOUBLE_EQ(CurveTolerance(100, 100, 0.001), 0.5);  // EPS × 500 is larger
    const auto circle = EllipseVertices(qtest::Ellipse(0, 0, 100, 0, 1.0), 1e-12);
    EXPECT_GT(circle.size(), 100u);
    EXPECT_LT(circle.size(), 400u);
    for (std::size_t i = 1; i < circle.size(); ++i) {
        const double chord = std::hypot(circle[i].x - circle[i - 1].x, circle[i].y - circle[i - 1].y);
        EXPECT_LE(100 * (1 - std::cos(std::asin(std::min(1.0, chord / 200)))), 0.01 + 1e-9) << i;
    }
    // Shapes that step without end at any tolerance stay within the limit, closed and on
    // the curve; 1e300 made a million vertices.
    const double ratios[] = {1e-5, 1e5, 1e300, 1e-300};
    for (double ratio : ratios) {
        SCOPED_TRACE(ratio);
        const auto v = EllipseVertices(qtest::Ellipse(0, 0, 1000, 0, ratio), 1e-9);
        EXPECT_LE(v.size(), kMaxCurveVertices);
        if (ratio > 1e-6 && ratio < 1e6) {
            ASSERT_GT(v.size(), 8u);
            EXPECT_NEAR(v.front().x, v.back().x, 1e-6);
            EXPECT_NEAR(v.front().y, v.back().y, 1e-6);
            const double a = 1000, b = 1000 * ratio;
            for (const Pt& p : v) EXPECT_NEAR(p.x * p.x / (a * a) + p.y * p.y / (b * b), 1.0, 1e-6);
        }
    }
}

TEST_F(EllipsePath, ArcThroughZeroRunsFromItsStartToItsEnd) {
    const double a0 = 350 * kPi / 180, a1 = 10 * kPi / 180;
    const auto v = EllipseVertices(qtest::EllArc(0, 0, 30, 0, 0.5, a0, a1), 0.001);
    ASSERT_GE(v.size(), 2u);
    EXPECT_NEAR(std::atan2(v.front().y, v.front().x), a0 - 2 * kPi, 1e-9);
    EXPECT_NEAR(std::atan2(v.back().y, v.back().x), a1, 1e-9);
    double prev = std::atan2(v.front().y, v.front().x);
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double a = std::atan2(v[i].y, v[i].x);
        EXPECT_GT(a, prev) << i;  // through 0 without a turn backwards or around
        prev = a;
    }
    EXPECT_LT(v.size(), 40u);
}

TEST_F(EllipsePath, PointInPolarDirection) {
    // Ellipse 10 × 5 turned by 90°: the direction 90° is the end of its major axis.
    const KsElement e = qtest::Ellipse(1, 1, 1, 11, 0.5);
    const Pt p = EllipsePointAt(e, kPi / 2);
    EXPECT_NEAR(p.x, 1, 1e-9);
    EXPECT_NEAR(p.y, 11, 1e-9);
    const Pt q = EllipsePointAt(e, kPi);
    EXPECT_NEAR(q.x, -4, 1e-9);
    EXPECT_NEAR(q.y, 1, 1e-9);
}

}  // namespace
