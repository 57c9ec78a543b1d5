// A segment against a circle, an arc, an ellipse and an elliptic arc.
#include <cfloat>
#include <cmath>
#include <utility>

#include "arc_ellipse_internal.h"
#include "arc_filter.h"
#include "geometry/arc_ellipse.h"
#include "geometry/core.h"
#include "geometry/segment_curve.h"
#include "messages.h"
#include "primitives.h"
#include "state.h"

using namespace ks::cal;

namespace ks::cal {
namespace {

// Fills the records of a segment x full-curve result from two candidate points P1, P2
// (parameters t1, t2 along the segment): on-segment points first, flags 0 / 1.
int FillCrossingPair(Vec2 p1, double t1, Vec2 p2, double t2, double len, double eps,
                     KsCrossPoint* rec, int* count) {
    const bool on1 = OnSegmentParam(t1, len, eps);
    const bool on2 = OnSegmentParam(t2, len, eps);
    *count = 2;
    if (on1 == on2) {
        WriteXY(&rec[0], p1);
        WriteXY(&rec[1], p2);
        rec[0].flag = rec[1].flag = on1 ? KS_CROSS_ON : KS_CROSS_OFF;
        return on1 ? 2 : 0;
    }
    WriteXY(&rec[0], on1 ? p1 : p2);
    WriteXY(&rec[1], on1 ? p2 : p1);
    rec[0].flag = KS_CROSS_ON;
    rec[1].flag = KS_CROSS_OFF;
    return 1;
}

int FillTouching(Vec2 p, bool on_segment, KsCrossPoint* rec, int* count) {
    WriteXY(&rec[0], p);
    rec[0].flag = on_segment ? KS_TOUCH_ON : KS_TOUCH_OFF;
    *count = 1;
    return on_segment ? 1 : 0;
}

// Roots of qa*t^2 + qb*t + qc = 0 in the form that avoids cancellation. A discriminant
// that is negative only by the rounding of its own terms is taken as zero: the line
// touches. Returns the number of distinct roots (0, 1 or 2); roots ascending.
int SolveSegmentQuadratic(double qa, double qb, double qc, double* r0, double* r1) {
    double disc = qb * qb - 4.0 * qa * qc;
    const double rounding = 8.0 * DBL_EPSILON * (qb * qb + std::fabs(4.0 * qa * qc));
    if (disc < 0) {
        if (-disc > rounding) return 0;
        disc = 0;
    }
    if (disc == 0) {
        *r0 = *r1 = -qb / (2.0 * qa);
        return 1;
    }
    const double sq = std::sqrt(disc);
    const double q = -0.5 * (qb + (qb >= 0 ? sq : -sq));
    double a = q / qa;
    double b = qc / q;
    if (a > b) std::swap(a, b);
    *r0 = a;
    *r1 = b;
    return 2;
}

// Checks shared by KsCAL2CLE and KsCAL2CLD; records 101 under `func`.
bool SegmentEllipseArgsOk(const char* func, KsPoint a, KsPoint b, KsPoint center, KsPoint axis) {
    const double eps = Eps();
    if (IsDegenerateLength(Distance(a, b), eps)) {
        KsCALSetError(func, 101, msg::kSegmentTooShort);
        return false;
    }
    if (IsDegenerateLength(Distance(center, axis), eps)) {
        KsCALSetError(func, 101, msg::kEllArcRadiusTooShort);
        return false;
    }
    return true;
}

// Segment x full circle (arguments already accepted). The foot of the perpendicular
// from the centre decides: farther than r + eps misses, within eps of r touches.
int IntersectSegmentCircle(KsPoint a, KsPoint b, KsPoint c, double r, KsCrossPoint* rec, int* count,
                           bool* missed) {
    const double eps = Eps();
    const Vec2 va = ToVec(a);
    const Vec2 dir = Sub(ToVec(b), va);
    const double len = Length(dir);
    const Vec2 u = Scale(dir, 1.0 / len);
    const double along = Dot(Sub(ToVec(c), va), u);  // foot at A + along * u
    const Vec2 foot = Add(va, Scale(u, along));
    const double d = std::fabs(Cross(u, Sub(ToVec(c), va)));
    *missed = false;
    if (d > r + eps) {
        *missed = true;
        return 0;
    }
    if (d >= r - eps) return FillTouching(foot, OnSegmentParam(along / len, len, eps), rec, count);
    const double h = std::sqrt((r - d) * (r + d));
    double t1 = (along - h) / len;
    double t2 = (along + h) / len;
    Vec2 p1 = Sub(foot, Scale(u, h));
    Vec2 p2 = Add(foot, Scale(u, h));
    // The point nearer the start of the segment (smaller |t|) comes first.
    if (std::fabs(t2) < std::fabs(t1)) {
        std::swap(t1, t2);
        std::swap(p1, p2);
    }
    return FillCrossingPair(p1, t1, p2, t2, len, eps, rec, count);
}

// Segment x full ellipse (arguments already accepted), in the ellipse's own frame.
int IntersectSegmentEllipse(KsPoint a, KsPoint b, KsPoint center, KsPoint axis, double k,
                            KsCrossPoint* rec, int* count) {
    const double eps = Eps();
    const Vec2 ve = ToVec(center);
    const Vec2 ax = Sub(ToVec(axis), ve);
    const double ra = Length(ax);
    const double rb = ra * k;
    // Flattened to its axis (also with eps = 0): no point.
    if (std::fabs(rb) < eps || rb == 0.0) return 0;
    const double co = ax.x / ra;
    const double si = ax.y / ra;
    const Vec2 a1 = Rotate(Sub(ToVec(a), ve), co, -si);
    const Vec2 d1 = Rotate(Sub(ToVec(b), ToVec(a)), co, -si);
    const double len = Length(d1);
    const auto param = [&](Vec2 local) { return Dot(Sub(local, a1), d1) / (len * len); };
    Vec2 l1, l2;  // the two points in the ellipse's frame; l1 first
    if (std::fabs(d1.x) >= eps) {
        // (a1 + t d1) on x^2/ra^2 + y^2/rb^2 = 1, scaled to the unit circle.
        const Vec2 p{a1.x / ra, a1.y / rb};
        const Vec2 q{d1.x / ra, d1.y / rb};
        double t1, t2;
        if (SolveSegmentQuadratic(Dot(q, q), 2.0 * Dot(p, q), Dot(p, p) - 1.0, &t1, &t2) == 0) return 0;
        l1 = Add(a1, Scale(d1, t1));
        l2 = Add(a1, Scale(d1, t2));
        // The first point has the larger x in the ellipse's frame.
        if (l2.x > l1.x) std::swap(l1, l2);
    } else {
        // Parallel to the second axis: the vertical through the start point. Within eps
        // outside the ellipse, or where the half chord is not above eps, it touches.
        // (The half chord is a length: it is sqrt(q) that is compared with eps; q itself,
        // a squared length, would merge crossings up to sqrt(eps) apart.)
        const double x = a1.x;
        if (x < -ra - eps || x > ra + eps) return 0;
        const double q = (1.0 - (x / ra) * (x / ra)) * rb * rb;
        const double y = q > eps * eps ? std::sqrt(q) : 0.0;
        l1 = Vec2{x, y};
        l2 = Vec2{x, -y};
    }
    const Vec2 w1 = Add(ve, Rotate(l1, co, si));
    const Vec2 w2 = Add(ve, Rotate(l2, co, si));
    // Figures near the limits of the number range (a tiny second radius with eps = 0)
    // can overflow; such a solution is no point rather than a non-finite one.
    if (!std::isfinite(w1.x) || !std::isfinite(w1.y) || !std::isfinite(w2.x) || !std::isfinite(w2.y)) return 0;
    if (std::fabs(w1.x - w2.x) <= kTouchPointBound && std::fabs(w1.y - w2.y) <= kTouchPointBound)
        return FillTouching(w1, OnSegmentParam(param(l1), len, eps), rec, count);
    return FillCrossingPair(w1, param(l1), w2, param(l2), len, eps, rec, count);
}

}  // namespace
}  // namespace ks::cal

int KsCAL2CLC(KsPoint a, KsPoint b, KsPoint c, double r, KsCrossPoint rec[2], int* count) {
    ClearRecords(rec, 2, count);
    if (!CheckReady("KsCAL2CLC", msg::kNotInit)) return KS_CAL_REFUSED;
    if (IsDegenerateLength(Distance(a, b), Eps())) {
        KsCALSetError("KsCAL2CLC", 101, msg::kSegmentTooShort);
        return KS_CAL_REFUSED;
    }
    if (IsDegenerateLength(r, Eps())) {
        KsCALSetError("KsCAL2CLC", 102, msg::kCircleRadiusTooSmall);
        return KS_CAL_REFUSED;
    }
    bool missed;
    const int n = IntersectSegmentCircle(a, b, c, r, rec, count, &missed);
    if (missed) KsCALSetError("KsCAL2CLC", 105, msg::kSegmentMissesCircle);
    return n;
}

int KsCAL2CLA(KsPoint a, KsPoint b, KsPoint c, double r, double s, double e, KsCrossPoint rec[2],
              int* count) {
    ClearRecords(rec, 2, count);
    if (!CheckReady("KsCAL2CLA", msg::kNotInitAscii)) return KS_CAL_REFUSED;
    if (!ValidateArc(r, s, e)) {
        SetErrorNameAndCode("KsCAL2CLA", 101);
        return KS_CAL_REFUSED;
    }
    KsCrossPoint tmp[2];
    int m;
    if (KsCAL2CLC(a, b, c, r, tmp, &m) < 0) {
        SetErrorNameAndCode("KsCAL2CLA", 102);
        return KS_CAL_REFUSED;
    }
    const CircleArc arc = PrepareCircleArc(c, r, s, e, EpsAngle());
    const auto on_arc = [&](KsPoint p) { return OnArcPosition(PositionOnCircleArc(arc, p, Eps(), EpsAngle())); };
    const int n = SortOntoArcs(tmp, m, on_arc, rec, count);
    PutOnArcFirst(rec);
    return n;
}

int KsCAL2CLE(KsPoint a, KsPoint b, KsPoint center, KsPoint axis, double k, KsCrossPoint rec[2],
              int* count) {
    ClearRecords(rec, 2, count);
    if (!CheckReady("KsCAL2CLE", msg::kNotInit)) return KS_CAL_REFUSED;
    if (!SegmentEllipseArgsOk("KsCAL2CLE", a, b, center, axis)) return KS_CAL_REFUSED;
    return IntersectSegmentEllipse(a, b, center, axis, k, rec, count);
}

int KsCAL2CLD(KsPoint a, KsPoint b, KsPoint center, KsPoint axis, double k, double s, double e,
              KsCrossPoint rec[2], int* count) {
    ClearRecords(rec, 2, count);
    if (!CheckReady("KsCAL2CLD", msg::kNotInit)) return KS_CAL_REFUSED;
    if (!SegmentEllipseArgsOk("KsCAL2CLD", a, b, center, axis)) return KS_CAL_REFUSED;
    KsCrossPoint tmp[2];
    int m;
    if (KsCAL2CLE(a, b, center, axis, k, tmp, &m) < 0) {
        KsCALSetError("KsCAL2CLD", 101, msg::kParameterError);
        return KS_CAL_REFUSED;
    }
    const auto on_arc = [&](KsPoint p) {
        int pos;
        KsCALChkEllipse(center, axis, k, s, e, p, &pos);
        return pos == KS_POS_INSIDE || pos == KS_POS_AT_START || pos == KS_POS_AT_END;
    };
    const int n = SortOntoArcs(tmp, m, on_arc, rec, count);
    PutOnArcFirst(rec);
    return n;
}
