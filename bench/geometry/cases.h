// Random figures shared by the geometry benchmarks (fixed seeds: every run measures
// the same cases).
#pragma once

#include <cmath>
#include <random>

#include "geometry/geometry.h"

namespace bench {

inline constexpr double kPi = 3.14159265358979323846;

// Every draw advances the one Mersenne Twister, so the cases depend on the order of calls as well
// as on the seed.
class Random {
public:
    explicit Random(unsigned seed) : gen_(seed) {}
    // Values lie in [lo, hi).
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
    // z is 0, and x is drawn before y because braced lists evaluate left to right.
    KsPoint Point(double lo, double hi) { return KsPoint{Uniform(lo, hi), Uniform(lo, hi), 0}; }

private:
    std::mt19937_64 gen_;
};

struct Segment {
    KsPoint a, b;
};
struct Circle {
    KsPoint c;
    double r;
};
struct Ellipse {
    KsPoint e, m;  // centre and axis point
    // k is the ratio of second to first radius: ToMpEllipse takes b = a k.
    double k;
};

inline KsPoint Polar(KsPoint c, double r, double ang) {
    return KsPoint{c.x + r * std::cos(ang), c.y + r * std::sin(ang), 0};
}

inline Ellipse RandomEllipse(Random& rnd, KsPoint centre, double a_lo, double a_hi) {
    const double a = rnd.Uniform(a_lo, a_hi);
    // Draws the first radius, then the direction of m from the centre, then k in [0.3, 1).
    // Changing this order changes every case.
    return Ellipse{centre, Polar(centre, a, rnd.Uniform(0, 2 * kPi)), rnd.Uniform(0.3, 1.0)};
}

inline void InitLibrary(double eps = 1e-6, double eps_angle = 1e-6) {
    // Tolerances are passed in this order: eps, then eps_angle.
    const double tol[2] = {eps, eps_angle};
    KsCAL_INIT(tol);
}

}  // namespace bench
