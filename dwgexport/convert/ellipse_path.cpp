#include "convert/ellipse_path.h"

#include <algorithm>
#include <cmath>

#include "geometry_calls.h"

namespace quarnex {

namespace {

constexpr double kMaxParameterStep = 3.141592653589793 / 8;

// atan2 with the special cases the step rules were built on.
double GuardedAtan2(double y, double x) {
    const bool tiny_y = std::fabs(y) < 1e-15, tiny_x = std::fabs(x) < 1e-15;
    if ((tiny_y && tiny_x) || (std::fabs(y) > 1e100 && std::fabs(x) > 1e100)) return 0.0;
    if (tiny_x) return y >= 0 ? kTwoPi : -kTwoPi;
    if (tiny_y) return x >= 0 ? 0.0 : kPi;
    return std::atan2(y, x);
}

// The ellipse of the frame copy (centre, axis end, ratio) and the point for a polar
// direction phi in that frame, carried back into the drawing.
struct EllipseFrame {
    InverseFrame drawing_to_frame;   // F
    InverseFrame frame_to_own;       // the frame copy's own frame transform
    double r0 = 1e-9, b = 0, theta = 0;
};

Pt PointForDirection(const EllipseFrame& ef, double phi) {
    double E = 0.0;
    if (ef.r0 > 0) {
        const double c = std::cos(phi - ef.theta);
        E = c != 0.0 ? std::atan2(ef.r0 * std::sin(phi - ef.theta), ef.b * c) + ef.theta : phi;
    }
    const Pt local{ef.r0 * std::cos(E - ef.theta), ef.b * std::sin(E - ef.theta)};
    Pt in_frame, in_drawing;
    if (!ApplyInverse(ef.frame_to_own, local, in_frame)) in_frame = local;
    if (!ApplyInverse(ef.drawing_to_frame, in_frame, in_drawing)) in_drawing = in_frame;
    return in_drawing;
}

EllipseFrame MakeFrame(const KsElement& copy, const Frame& F) {
    EllipseFrame ef;
    ef.drawing_to_frame = Inverse(F);
    const KsPoint c = KsGet(copy, ksf::ell_center);
    const KsPoint ax = KsGet(copy, ksf::ell_axis_end);
    ef.r0 = std::max(std::hypot(ax.x - c.x, ax.y - c.y), 1e-9);
    ef.b = ef.r0 * KsGet(copy, ksf::ell_ratio);
    ef.theta = std::atan2(ax.y - c.y, ax.x - c.x);
    ef.frame_to_own = Inverse(FrameAt(Pt{c.x, c.y}, ef.theta));
    return ef;
}

// The chord from t is shortened to end at the deepest point of the last chord until it
// keeps within tol; the chord's start stays, so its point is computed once.
Refined Refine(double a, double b, double t, double s, double tol) {
    const Pt p1{a * std::cos(t), b * std::sin(t)};
    // The depth bound keeps a zero tolerance (or a chord that never gets flatter) from
    // going on without end; 64 halvings are far below any drawing's resolution.
    for (int depth = 0;; ++depth) {
        const Pt p2{a * std::cos(t + s), b * std::sin(t + s)};
        const double m = (p1.x == p2.x) ? 0.0 : (p1.y - p2.y) / (p1.x - p2.x);
        const double c = p2.y - m * p2.x;
        double u = 4.71238898038469;
        if (m != 0.0) u = std::atan(-b / (a * m));
        if ((m < 0 && c < 0) || (m > 0 && c > 0)) u += kPi;
        if (m > 0 && c < 0) u += kTwoPi;
        const Pt q{a * std::cos(u), b * std::sin(u)};
        const double d = geom::DistanceToLine(q, p1, p2);
        if (d <= tol || depth >= 64) return Refined{u, t + s};
        s = u - t;
    }
}

}  // namespace

double ChordTolerance(double a, double b, double eps) {
    const double q = b > 0 ? a / b : HUGE_VAL;
    const double k = q <= 5 ? 500.0 : (q <= 10 ? 50.0 : 10.0);
    return eps * k;
}

double CurveTolerance(double a, double b, double eps) {
    return std::max(ChordTolerance(a, b, eps), kChordFraction * a);
}

double FirstStep(double a, double b, double t) {
    // The line through (a, 0) and (0, a²/b) meets the ellipse at (a, 0) and at Q.
    const double a4 = a * a * a * a, b4 = b * b * b * b;
    const Pt Q{a * (a4 - b4) / (a4 + b4), 2 * a * a * b * b * b / (a4 + b4)};
    double o = GuardedAtan2(a * Q.y, b * Q.x);
    if (o > 0.5235987755982988) o = 0.5235987755982988;
    if (t < 0) t += kTwoPi;
    const bool zone2 = o < t && t < kPi - o;
    const bool zone4 = kPi + o < t && t < kTwoPi - o;
    if (zone2 || zone4) return (kPi - 2 * o) / 15;
    // Zones 1 and 3, and the zone boundaries, which take the smaller step.
    const double near_axis = (b / a) * o / 5;
    const bool zone1or3 = t < o || t > kTwoPi - o || (kPi - o < t && t < kPi + o);
    return zone1or3 ? near_axis : std::min(near_axis, (kPi - 2 * o) / 15);
}

double NextStep(double prevProposed, double prevAccepted) {
    return prevAccepted + prevAccepted * prevAccepted / prevProposed;
}

Refined RefineStep(double a, double b, double t, double s, double tol) { return Refine(a, b, t, s, tol); }

Pt EllipsePointAt(const KsElement& element, double phi) {
    const KsPoint c = KsGet(element, ksf::ell_center);
    const KsPoint ax = KsGet(element, ksf::ell_axis_end);
    const double theta = std::atan2(ax.y - c.y, ax.x - c.x);
    const Frame F = FrameAt(Pt{c.x, c.y}, theta);
    const KsElement copy = TransformElement(element, F);
    return PointForDirection(MakeFrame(copy, F), NormalizeOnce(phi - theta));
}

namespace {
bool StepEllipse(const EllipseFrame& ef, const KsElement& copy, bool arc, double a, double b, double tol,
                 std::vector<Pt>* vertices);
}  // namespace

std::vector<Pt> EllipseVertices(const KsElement& element, double eps) {
    std::vector<Pt> out;
    EllipseVertices(element, eps, out);
    return out;
}

void EllipseVertices(const KsElement& element, double eps, std::vector<Pt>& out) {
    out.clear();
    const KsPoint c = KsGet(element, ksf::ell_center);
    const KsPoint ax = KsGet(element, ksf::ell_axis_end);
    const double ratio = KsGet(element, ksf::ell_ratio);
    const double r0 = std::max(std::hypot(ax.x - c.x, ax.y - c.y), 1e-9);
    const double a = std::max(r0, r0 * ratio), b = std::min(r0, r0 * ratio);
    const double theta = std::atan2(ax.y - c.y, ax.x - c.x);
    const Frame F = FrameAt(Pt{c.x, c.y}, theta);
    const KsElement copy = TransformElement(element, F);
    const EllipseFrame ef = MakeFrame(copy, F);
    const bool arc = element.type == KS_ELLARC;
    if (!(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return;
    // Each try gives up as soon as it passes the vertex limit; a coarser one follows.
    // Forty doublings take the tolerance past any size a curve that fits at all needs.
    double tol = CurveTolerance(a, b, eps);
    for (int attempt = 0; attempt < 40 && std::isfinite(tol); ++attempt, tol *= 2)
        if (StepEllipse(ef, copy, arc, a, b, tol, &out)) return;
    out.clear();
}

namespace {

bool StepEllipse(const EllipseFrame& ef, const KsElement& copy, bool arc, double a, double b, double tol,
                 std::vector<Pt>* vertices) {
    std::vector<Pt>& out = *vertices;
    out.clear();

    double t = 0.0, end = kTwoPi, first = 0.0;
    if (arc) {
        first = KsGet(copy, ksf::ell_start);
        t = first;
        while (t < 0) t += kTwoPi;
        end = KsGet(copy, ksf::ell_end);
        while (end < 0) end += kTwoPi;
        if (end < t) t -= kTwoPi;
    }
    out.push_back(PointForDirection(ef, first));

    double prevProposed = 0.0, prevAccepted = 0.0;
    bool done = false;
    while (!done) {
        if (out.size() >= kMaxCurveVertices) return false;
        const double s = (prevProposed >= 0 && prevProposed < 1e-15) ? FirstStep(a, b, t)
                                                                      : NextStep(prevProposed, prevAccepted);
        const Refined r = RefineStep(a, b, t, s, tol);
        double t2 = r.t2;
        if (!arc && (std::fabs(t2 - r.u) > kPi || std::fabs(t2 - t) > kPi)) t2 += kTwoPi;
        if (t2 - t > kTwoPi) t2 -= kTwoPi;
        if (!(t2 > t)) t2 = t + FirstStep(a, b, t);  // never step backwards
        // At least sixteen chords a turn: a tolerance near the minor radius (a small or a
        // very flat ellipse) would otherwise accept one chord for the whole curve.
        if (t2 - t > kMaxParameterStep) t2 = t + kMaxParameterStep;
        prevProposed = s;
        prevAccepted = t2 - t;
        if (t2 >= end) {
            done = true;
            t2 = end;
        }
        out.push_back(PointForDirection(ef, t2));
        if (!done) t = t2;
    }
    return true;
}

}  // namespace

}  // namespace quarnex
