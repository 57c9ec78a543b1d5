// Step rules and vertices of the ellipse polylines.
#include <gtest/gtest.h>

#include <algorithm>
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

// How far the curve strays from each chord of v: 200 points of the ellipse between each
// pair of vertices (eccentric angles from the vertices), their distance from the segment.
double DeepestChord(const std::vector<Pt>& v, double cx, double cy, double rx, double ry, double th) {
    const double c = std::cos(th), s = std::sin(th);
    auto eccentric = [&](Pt p) {
        const double dx = p.x - cx, dy = p.y - cy;
        return std::atan2((-s * dx + c * dy) / ry, (c * dx + s * dy) / rx);
    };
    double deepest_of_all = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const double e1 = eccentric(v[i - 1]);
        double e2 = eccentric(v[i]);
        if (e2 < e1) e2 += 2 * kPi;
        const double lx = v[i].x - v[i - 1].x, ly = v[i].y - v[i - 1].y, len = std::hypot(lx, ly);
        double deepest = 0;
        for (int k = 1; k < 200; ++k) {
            const double e = e1 + (e2 - e1) * k / 200, x = rx * std::cos(e), y = ry * std::sin(e);
            const double px = cx + c * x - s * y - v[i - 1].x, py = cy + s * x + c * y - v[i - 1].y;
            // Distance from the chord as drawn: the segment, not its line.
            const double along = std::clamp((px * lx + py * ly) / (len * len), 0.0, 1.0);
            deepest = std::max(deepest, std::hypot(px - along * lx, py - along * ly));
        }
        deepest_of_all = std::max(deepest_of_all, deepest);
    }
    return deepest_of_all;
}

TEST_F(EllipsePath, EveryChordKeepsWithinTheToleranceWithNoMoreVerticesThanThatNeeds) {
    struct Case {
        const char* name;
        double cx, cy, r0, th, ratio, eps;
        bool arc;
        double a0, a1;
        double tol;              // EPS × 500/50/10 or 1e-4 of the major radius
        std::size_t most;        // vertices at most: each chord nearly as deep as tol allows
    } cases[] = {
        {"circle", 0, 0, 100, 0, 1, 0.001, false, 0, 0, 0.5, 34},
        {"2:1 turned and moved", 2, 2, 1.5811, 0.32175, 0.5, 1e-6, false, 0, 0, 5e-4, 110},
        {"minor radius along the axis end", 5, -3, 10, 1, 2.0, 0.001, false, 0, 0, 0.5, 18},
        {"a/b = 8", 0, 0, 80, 0, 0.125, 0.001, false, 0, 0, 0.05, 52},
        {"a/b = 20", 10, 10, 200, 2, 0.05, 0.001, false, 0, 0, 0.02, 83},
        {"40 x 10 at 30 degrees", 50, 20, 40, kPi / 6, 0.25, 0.001, false, 0, 0, 0.5, 22},
        {"tiny EPS: 1e-4 of the radius", 0, 0, 100, 0.3, 0.7, 1e-12, false, 0, 0, 0.01, 228},
        {"arc", 1, 1, 1.118, 0.4636, 0.3, 1e-6, true, 0.2, 2.8, 5e-4, 19},
        {"arc through the axis end", 0, 0, 30, 0, 0.5, 0.001, true, 350 * kPi / 180, 10 * kPi / 180, 0.5, 4},
        {"arc, ratio above 1", 0, 0, 10, 0.5, 3, 1e-4, true, 1, 4, 0.05, 23},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const double ax = t.cx + t.r0 * std::cos(t.th), ay = t.cy + t.r0 * std::sin(t.th);
        const KsElement e = t.arc ? qtest::EllArc(t.cx, t.cy, ax, ay, t.ratio, t.a0 + t.th, t.a1 + t.th)
                                  : qtest::Ellipse(t.cx, t.cy, ax, ay, t.ratio);
        const double a = std::max(t.r0, t.r0 * t.ratio), b = std::min(t.r0, t.r0 * t.ratio);
        EXPECT_NEAR(CurveTolerance(a, b, t.eps), t.tol, t.tol * 1e-9);
        const auto v = EllipseVertices(e, t.eps);
        ASSERT_GE(v.size(), 2u);
        EXPECT_LE(v.size(), t.most);
        EXPECT_LE(DeepestChord(v, t.cx, t.cy, t.r0, t.r0 * t.ratio, t.th), t.tol * (1 + 1e-9));
    }
}

TEST_F(EllipsePath, AFlatEllipseKeepsItsTips) {
    // 1000 × 1: stepped on the polar angle, chords cut the ends of the major axis off by
    // hundreds of units; a chord across a tip cuts it off as well.
    const auto v = EllipseVertices(qtest::Ellipse(0, 0, 1000, 0, 1e-3), 1e-6);
    ASSERT_GT(v.size(), 8u);
    double lo = 0, hi = 0;
    for (const Pt& p : v) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    EXPECT_DOUBLE_EQ(hi, 1000);
    EXPECT_DOUBLE_EQ(lo, -1000);
    EXPECT_LE(DeepestChord(v, 0, 0, 1000, 1, 0), 0.1 * (1 + 1e-9));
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
    // A ratio that is not a number gives no polyline (its radius would be NaN throughout).
    EXPECT_TRUE(EllipseVertices(qtest::Ellipse(0, 0, 10, 0, std::nan("")), 1e-3).empty());
    EXPECT_TRUE(EllipseVertices(qtest::Ellipse(0, 0, 10, 0, -0.5), 1e-3).empty());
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
