// Small numeric building blocks shared by the library's functions. They neither check
// the initialisation nor record errors: the host-style entry points do that.
#pragma once

#include <cmath>

#include "geometry/tolerance.h"

namespace ks::cal {

struct Vec2 {
    double x;
    double y;
};

inline Vec2 ToVec(KsPoint p) { return {p.x, p.y}; }
inline Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 Scale(Vec2 a, double s) { return {a.x * s, a.y * s}; }
inline double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double Length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double Distance(KsPoint a, KsPoint b) { return Length(Sub(ToVec(a), ToVec(b))); }

// Rotation of v by the angle whose cosine and sine are c and s.
inline Vec2 Rotate(Vec2 v, double c, double s) { return {v.x * c - v.y * s, v.x * s + v.y * c}; }

// Writes x and y of a point output, keeping the caller's aux slot.
inline void WriteXY(KsPoint* out, Vec2 v) {
    out->x = v.x;
    out->y = v.y;
}
inline void WriteXY(KsCrossPoint* out, Vec2 v) {
    out->pt.x = v.x;
    out->pt.y = v.y;
}
inline Vec2 CrossXY(const KsCrossPoint& r) { return {r.pt.x, r.pt.y}; }
inline KsPoint MakePoint(Vec2 v) { return KsPoint{v.x, v.y, 0}; }

// The coordinate difference below which a direction snaps to an axis: the angle
// tolerance itself, scaled down for vectors shorter than one drawing unit. Unscaled, a
// short vector would snap from far more than eps_angle off the axis (a 45-degree vector
// of length eps_angle came out vertical); for lengths of a unit and more it is the
// tolerance as given.
inline double AxisSnap(double eps_angle, double length) { return length < 1.0 ? eps_angle * length : eps_angle; }

// Direction of (dx, dy) in [0, 2*pi); a coordinate difference not above `snap` counts
// as zero, so nearly axis-parallel directions come out exactly on the axis.
inline double SnappedDirection(double dx, double dy, double snap) {
    if (std::fabs(dx) <= snap) return dy > 0 ? kPi / 2 : 3 * kPi / 2;
    if (std::fabs(dy) <= snap) return dx > 0 ? 0.0 : kPi;
    const double a = std::atan(dy / dx);
    double r;
    if (dx < 0) {
        r = a + kPi;
    } else if (dy > 0) {
        r = a;
    } else {
        r = a + kTwoPi;
    }
    // A tiny negative arctangent plus a full turn rounds to 2*pi itself.
    return r >= kTwoPi ? r - kTwoPi : r;
}

// The direction vector that SnappedDirection's angle describes.
inline Vec2 SnappedVector(double dx, double dy, double snap) {
    if (std::fabs(dx) <= snap) return {0.0, dy > 0 ? 1.0 : -1.0};
    if (std::fabs(dy) <= snap) return {dx > 0 ? 1.0 : -1.0, 0.0};
    return {dx, dy};
}

// atan2 direction folded into [0, 2*pi): plus 2*pi when negative.
inline double DirectionNonNegative(double dy, double dx) {
    double a = std::atan2(dy, dx);
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0.0 : a;
}

// The same direction in (0, 2*pi] (an angle of 0 becomes 2*pi). The remainder after
// whole turns gives what atan2(sin a, cos a) gives, without its rounding and at a
// fraction of its cost.
inline double DirectionPositive(double a) {
    double r = std::fmod(a, kTwoPi);
    if (r <= 0) r += kTwoPi;
    return r;
}

}  // namespace ks::cal
