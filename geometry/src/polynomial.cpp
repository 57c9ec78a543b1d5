// Closed-form polynomial roots for the ellipse intersections.
#include "polynomial.h"

#include <cmath>

#include "geometry/tolerance.h"

namespace ks::cal {
namespace {

bool NearZero(double v) { return std::fabs(v) <= kPolyCoefZero; }

// sqrt that takes a value below kSqrtArgZero (rounding noise, or a root that is not
// real) as zero instead of answering NaN.
double SafeSqrt(double v) { return v < kSqrtArgZero ? 0.0 : std::sqrt(v); }

}  // namespace

int SolveQuadratic(double a, double b, double c, double roots[2]) {
    if (NearZero(a)) {
        if (NearZero(b)) return 0;
        roots[0] = -c / b;
        return 1;
    }
    const double disc = b * b - 4.0 * a * c;
    if (NearZero(disc)) {
        roots[0] = -b / (2.0 * a);
        return 1;
    }
    if (disc < 0) return 0;
    const double sq = std::sqrt(disc);
    roots[0] = (-b + sq) / (2.0 * a);
    roots[1] = (-b - sq) / (2.0 * a);
    return 2;
}

int SolveCubic(double a, double b, double c, double d, double roots[3]) {
    if (NearZero(a)) return SolveQuadratic(b, c, d, roots);
    const double p = b / a;
    const double q = c / a;
    const double r = d / a;
    const double Q = (p * p - 3.0 * q) / 9.0;
    const double R = (2.0 * p * p * p - 9.0 * p * q + 27.0 * r) / 54.0;
    const double Q3 = Q * Q * Q;
    if (Q3 - R * R >= 0) {
        if (Q <= 0) {
            // Q = R = 0: a triple root (the trigonometric form would divide 0 by 0).
            roots[0] = roots[1] = roots[2] = -p / 3.0;
            return 3;
        }
        // Rounding can push the ratio a hair outside [-1, 1].
        const double ratio = std::fmax(-1.0, std::fmin(1.0, R / std::sqrt(Q3)));
        const double alpha = std::acos(ratio);
        const double m = -2.0 * std::sqrt(Q);
        roots[0] = m * std::cos(alpha / 3.0) - p / 3.0;
        roots[1] = m * std::cos((alpha + kTwoPi) / 3.0) - p / 3.0;
        roots[2] = m * std::cos((alpha + 2.0 * kTwoPi) / 3.0) - p / 3.0;
        return 3;
    }
    if (NearZero(R)) {
        roots[0] = -p / 3.0;
        return 1;
    }
    const double S = std::cbrt(std::fabs(R) + std::sqrt(R * R - Q3));
    roots[0] = (R > 0 ? -(S + Q / S) : S + Q / S) - p / 3.0;
    return 1;
}

namespace {

void AddNear(QuarticRoots& q, double u) {
    if (q.n_near < 4) q.near[q.n_near++] = u;
}

// Real roots of a monic factor u^2 + b u + c into the real list, or the real part of
// its complex pair into the near list.
void AddFactorRoots(QuarticRoots& q, double b, double c) {
    double r[2];
    const int n = SolveQuadratic(1.0, b, c, r);
    for (int j = 0; j < n; ++j) q.real[q.n_real++] = r[j];
    if (n == 0) AddNear(q, -b / 2.0);
}

}  // namespace

QuarticRoots SolveQuartic(double c4, double c3, double c2, double c1, double c0) {
    QuarticRoots q{};
    if (NearZero(c4)) {
        q.n_real = SolveCubic(c3, c2, c1, c0, q.real);
        // One real root of a true cubic: the other two are a pair with real part
        // (-p - x1) / 2, p = c2 / c3 (the roots sum to -p).
        if (q.n_real == 1 && !NearZero(c3)) AddNear(q, (-c2 / c3 - q.real[0]) / 2.0);
        return q;
    }
    if (NearZero(c3) && NearZero(c1)) {
        double z[2];
        const int nz = SolveQuadratic(c4, c2, c0, z);
        for (int i = 0; i < nz; ++i) {
            if (NearZero(z[i])) {
                q.real[q.n_real++] = 0.0;
            } else if (z[i] > 0) {
                const double w = SafeSqrt(z[i]);
                q.real[q.n_real++] = w;
                q.real[q.n_real++] = -w;
            } else {
                AddNear(q, 0.0);  // u^2 = z < 0: u = +-i sqrt(-z), real part 0
            }
        }
        if (nz == 0) {
            // z is a complex pair: the real parts of its square roots.
            const double re = -c2 / (2.0 * c4);
            const double w = SafeSqrt(re);
            AddNear(q, w);
            AddNear(q, -w);
        }
        return q;
    }
    const double a = c3 / c4;
    const double b = c2 / c4;
    const double c = c1 / c4;
    const double d = c0 / c4;
    double ys[3];
    const int ny = SolveCubic(8.0, -4.0 * b, 2.0 * a * c - 8.0 * d, d * (4.0 * b - a * a) - c * c, ys);
    for (int i = 0; i < ny; ++i) {
        const double y = ys[i];
        const double w = a * a + 8.0 * y - 4.0 * b;
        if (!(w > 0)) continue;
        const double R = std::sqrt(w);
        const double k = (a * y - c) / R;
        AddFactorRoots(q, (a + R) / 2.0, y + k);
        AddFactorRoots(q, (a - R) / 2.0, y - k);
        return q;
    }
    return q;
}

}  // namespace ks::cal
