// Intersections between circles, arcs, ellipses and elliptic arcs.
#include <cmath>

#include "arc_ellipse_internal.h"
#include "arc_filter.h"
#include "geometry/arc_ellipse.h"
#include "geometry/core.h"
#include "geometry/curve_curve.h"
#include "messages.h"
#include "polynomial.h"
#include "primitives.h"
#include "state.h"

using namespace ks::cal;

namespace ks::cal {
namespace {

bool OnCircleArc(const CircleArc& arc, KsPoint p) {
    return OnArcPosition(PositionOnCircleArc(arc, p, Eps(), EpsAngle()));
}

bool OnEllipseArc(KsPoint center, KsPoint axis, double k, double s, double e, KsPoint p) {
    int pos;
    KsCALChkEllipse(center, axis, k, s, e, p, &pos);
    return OnArcPosition(pos);
}

// An ellipse in its raw frame: centre, first radius a (towards the axis point), second
// radius b, rotation theta (direction of the axis point).
struct RawEllipse {
    Vec2 center;
    double a;
    double b;
    double theta;
    double cos_t;
    double sin_t;
};

RawEllipse MakeRawEllipse(KsPoint center, KsPoint axis, double a, double k) {
    const double theta = std::atan2(axis.y - center.y, axis.x - center.x);
    return {ToVec(center), a, a * k, theta, std::cos(theta), std::sin(theta)};
}

// 1 - x^2/a^2 - y^2/b^2 of a point moved into the ellipse's raw frame.
double EllipseResidual(const RawEllipse& el, Vec2 p) {
    const Vec2 l = Rotate(Sub(p, el.center), el.cos_t, -el.sin_t);
    const double x = l.x / el.a;
    const double y = l.y / el.b;
    return 1.0 - x * x - y * y;
}

bool SameEllipse(const RawEllipse& e1, const RawEllipse& e2) {
    const auto near = [](double v) { return std::fabs(v) <= kSameEllipseBound; };
    if (!near(e1.center.x - e2.center.x) || !near(e1.center.y - e2.center.y)) return false;
    const double dt = e1.theta - e2.theta;
    if (near(std::sin(dt)) && near(e1.a - e2.a) && near(e1.b - e2.b)) return true;
    return near(std::cos(dt)) && near(e1.a - e2.b) && near(e1.b - e2.a);
}

// Ellipse 2 seen from the major-axis frame of ellipse 1, parametrised by the angle t
// of ellipse 2's own major-axis frame.
struct RelativeEllipse {
    double A1, B1;  // major and minor radius of ellipse 1
    double A2, B2;  // of ellipse 2
    double Dx, Dy;  // centre of ellipse 2 in frame 1
    double c, s;    // cos and sin of the angle between the major axes
    double phi1;    // direction of ellipse 1's major axis
    Vec2 e1;        // centre of ellipse 1

    Vec2 LocalPointCS(double ct, double st) const {
        return {Dx + A2 * ct * c - B2 * st * s, Dy + A2 * ct * s + B2 * st * c};
    }
    Vec2 LocalPoint(double t) const { return LocalPointCS(std::cos(t), std::sin(t)); }
    // x^2/A1^2 + y^2/B1^2 - 1 at ellipse 2's point t, and its derivative in t.
    void Residual(double t, double* g, double* slope) const {
        const double ct = std::cos(t);
        const double st = std::sin(t);
        const Vec2 p = LocalPointCS(ct, st);
        const double dx = -A2 * st * c - B2 * ct * s;
        const double dy = -A2 * st * s + B2 * ct * c;
        *g = (p.x / A1) * (p.x / A1) + (p.y / B1) * (p.y / B1) - 1.0;
        *slope = 2.0 * (p.x * dx / (A1 * A1) + p.y * dy / (B1 * B1));
    }
    Vec2 WorldPoint(double t) const {
        return Add(e1, Rotate(LocalPoint(t), std::cos(phi1), std::sin(phi1)));
    }
};

RelativeEllipse MakeRelative(const RawEllipse& r1, double k1, const RawEllipse& r2, double k2) {
    // Major-axis frames: a ratio above 1 makes the second radius the larger one.
    const auto major = [](const RawEllipse& r, double k, double* A, double* B) {
        if (k <= 1.0) {
            *A = r.a;
            *B = r.b;
            return r.theta;
        }
        *A = r.b;
        *B = r.a;
        return r.theta + kPi / 2;
    };
    RelativeEllipse q{};
    q.phi1 = major(r1, k1, &q.A1, &q.B1);
    const double phi2 = major(r2, k2, &q.A2, &q.B2);
    const double delta = phi2 - q.phi1;
    q.c = std::cos(delta);
    q.s = std::sin(delta);
    const Vec2 d = Rotate(Sub(r2.center, r1.center), std::cos(q.phi1), -std::sin(q.phi1));
    q.Dx = d.x;
    q.Dy = d.y;
    q.e1 = r1.center;
    return q;
}

// Newton steps on the parameter of a quartic root, kept only while they reduce the
// residual: the closed-form roots lose digits for ill-conditioned coefficients, and a
// point that misses the 1e-9 on-curve test by rounding would be dropped.
double PolishParameter(const RelativeEllipse& q, double t) {
    double g, slope;
    q.Residual(t, &g, &slope);
    for (int i = 0; i < 4 && g != 0.0; ++i) {
        if (slope == 0.0 || !std::isfinite(slope)) break;
        const double t2 = t - g / slope;
        double g2, slope2;
        q.Residual(t2, &g2, &slope2);
        if (!(std::fabs(g2) < std::fabs(g))) break;
        t = t2;
        g = g2;
        slope = slope2;
    }
    return t;
}

// Two full ellipses (arguments already accepted). Fills up to 4 records with flag 0.
int IntersectEllipses(KsPoint e1, KsPoint m1, double a1, double k1, KsPoint e2, KsPoint m2, double a2,
                      double k2, KsCrossPoint* rec, int* count) {
    const double eps = Eps();
    const RawEllipse r1 = MakeRawEllipse(e1, m1, a1, k1);
    const RawEllipse r2 = MakeRawEllipse(e2, m2, a2, k2);
    if (SameEllipse(r1, r2)) return 0;
    // A flattened ellipse (second radius below eps) has no area to meet; its equation
    // would divide by zero.
    if (std::fabs(r1.b) < eps || std::fabs(r2.b) < eps || r1.b == 0.0 || r2.b == 0.0) return 0;
    const RelativeEllipse q = MakeRelative(r1, k1, r2, k2);

    const double A1s = q.A1 * q.A1;
    const double B1s = q.B1 * q.B1;
    const double xm = q.Dx - q.A2 * q.c, ym = q.Dy - q.A2 * q.s;
    const double xp = q.Dx + q.A2 * q.c, yp = q.Dy + q.A2 * q.s;
    const double c4 = xm * xm / A1s + ym * ym / B1s - 1.0;
    const double c3 = -4.0 * q.B2 * q.s * xm / A1s + 4.0 * q.B2 * q.c * ym / B1s;
    const double c2 = (4.0 * q.B2 * q.B2 * q.s * q.s + 2.0 * xp * xm) / A1s +
                      (4.0 * q.B2 * q.B2 * q.c * q.c + 2.0 * yp * ym) / B1s - 2.0;
    const double c1 = -4.0 * q.B2 * q.s * xp / A1s + 4.0 * q.B2 * q.c * yp / B1s;
    const double c0 = xp * xp / A1s + yp * yp / B1s - 1.0;

    const auto on = [](const RawEllipse& el, Vec2 p) { return std::fabs(EllipseResidual(el, p)) < kOnEllipseResidual; };
    Vec2 pts[4];
    int n = 0;
    const QuarticRoots roots = SolveQuartic(c4, c3, c2, c1, c0);
    for (int i = 0; i < roots.n_real && n < 4; ++i) {
        const double t = PolishParameter(q, 2.0 * std::atan(roots.real[i]));
        pts[n++] = q.WorldPoint(t);
    }
    // A touching pair that rounding (or a gap below the on-curve bound) turned into a
    // complex pair: its real part is the touching point when it passes the on-curve
    // test on both ellipses; without it one side of a symmetric touch could be lost.
    const auto held = [&](Vec2 p) {
        for (int j = 0; j < n; ++j)
            if (std::fabs(pts[j].x - p.x) <= eps && std::fabs(pts[j].y - p.y) <= eps) return true;
        return false;
    };
    for (int i = 0; i < roots.n_near && n < 4; ++i) {
        const Vec2 p = q.WorldPoint(PolishParameter(q, 2.0 * std::atan(roots.near[i])));
        if (on(r1, p) && on(r2, p) && !held(p)) pts[n++] = p;
    }
    // Points that u = tan(t/2) cannot reach (t = pi) and their counterparts.
    const Vec2 opposite1 = Sub(r1.center, Vec2{r1.a * r1.cos_t, r1.a * r1.sin_t});
    const Vec2 opposite2 = Sub(r2.center, Vec2{r2.a * r2.cos_t, r2.a * r2.sin_t});
    const Vec2 minor1 = Add(r1.center, Rotate(Vec2{0, -r1.b}, r1.cos_t, r1.sin_t));
    const Vec2 minor2 = Add(r2.center, Rotate(Vec2{0, -r2.b}, r2.cos_t, r2.sin_t));
    const struct {
        Vec2 p;
        const RawEllipse* other;
    } extra[4] = {{opposite1, &r2}, {opposite2, &r1}, {minor1, &r2}, {minor2, &r1}};
    for (const auto& x : extra)
        if (n < 4 && on(*x.other, x.p)) pts[n++] = x.p;

    // Only points on both ellipses, then without copies (a later copy stays).
    Vec2 kept[4];
    int nk = 0;
    for (int i = 0; i < n; ++i) {
        // Written so that a NaN residual (overflow) drops the point too.
        if (!(std::fabs(EllipseResidual(r1, pts[i])) <= kOnEllipseResidual)) continue;
        if (!(std::fabs(EllipseResidual(r2, pts[i])) <= kOnEllipseResidual)) continue;
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) continue;
        kept[nk++] = pts[i];
    }
    *count = 0;
    for (int i = 0; i < nk; ++i) {
        bool has_later_copy = false;
        for (int j = i + 1; j < nk && !has_later_copy; ++j)
            has_later_copy = std::fabs(kept[i].x - kept[j].x) <= eps && std::fabs(kept[i].y - kept[j].y) <= eps;
        if (has_later_copy) continue;
        WriteXY(&rec[*count], kept[i]);
        rec[*count].flag = KS_CROSS_ON;
        ++*count;
    }
    return *count;
}

// The ellipse form of a circle: axis point to the right of the centre, ratio 1.
KsPoint CircleAxisPoint(KsPoint c, double r) { return KsPoint{c.x + r, c.y, 0}; }

// Checks and the full-ellipse step shared by the mixed functions. Curves are given as
// ellipses (a circle as centre, axis point to its right, ratio 1); `circle_first`
// orders the checks of a circle-and-ellipse pair. Records 101 under `func`.
struct MixedCurve {
    KsPoint center;
    KsPoint axis;
    double k;
    bool circle;
    double r;  // circle radius
};

MixedCurve CircleCurve(KsPoint c, double r) { return {c, CircleAxisPoint(c, r), 1.0, true, r}; }
MixedCurve EllipseCurve(KsPoint e, KsPoint m, double k) { return {e, m, k, false, 0.0}; }

bool MixedCurveOk(const MixedCurve& m) {
    if (m.circle) return !IsDegenerateLength(m.r, Eps());
    return !IsDegenerateLength(Distance(m.center, m.axis), Eps());
}

template <class OnArcs>
int MixedIntersection(const char* func, const char* param_msg, const MixedCurve& first,
                      const MixedCurve& second, const MixedCurve& check_first,
                      const MixedCurve& check_second, OnArcs on_arcs, KsCrossPoint* rec, int* count) {
    if (!MixedCurveOk(check_first) || !MixedCurveOk(check_second)) {
        KsCALSetError(func, 101, msg::kSegmentTooShort);
        return KS_CAL_REFUSED;
    }
    KsCrossPoint tmp[4];
    int m;
    if (KsCAL2CEE(first.center, first.axis, first.k, second.center, second.axis, second.k, tmp, &m) < 0) {
        KsCALSetError(func, 101, param_msg);
        return KS_CAL_REFUSED;
    }
    const int n = SortOntoArcs(tmp, m, on_arcs, rec, count);
    StableOnBothFirst(rec, 4);
    return n;
}

}  // namespace
}  // namespace ks::cal

int KsCAL2CCC(KsPoint c1, double r1, KsPoint c2, double r2, KsCrossPoint rec[2], int* count) {
    ClearRecords(rec, 2, count);
    WriteXY(&rec[0], {0, 0});
    WriteXY(&rec[1], {0, 0});
    if (!CheckReady("KsCAL2CCC", msg::kNotInitAscii)) return KS_CAL_REFUSED;
    const double eps = Eps();
    if (IsDegenerateLength(r1, eps) || IsDegenerateLength(r2, eps)) {
        KsCALSetError("KsCAL2CCC", 101, msg::kEnteredRadiusTooSmall);
        return KS_CAL_REFUSED;
    }
    const Vec2 v1 = ToVec(c1);
    const Vec2 dc = Sub(ToVec(c2), v1);
    const double d = Length(dc);
    // Concentric (equal or not), one inside the other, or apart.
    if (IsDegenerateLength(d, eps) || d + eps < std::fabs(r1 - r2) || d - eps > r1 + r2) {
        KsCALSetError("KsCAL2CCC", 102, msg::kCirclesNoIntersection);
        return 0;
    }
    const Vec2 u = Scale(dc, 1.0 / d);
    const double a = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
    const Vec2 mid = Add(v1, Scale(u, a));  // foot of the common chord
    const bool touch = SameLength(r1 + r2, d, eps) || SameLength(std::fabs(r1 - r2), d, eps);
    if (touch) {
        WriteXY(&rec[0], mid);
        rec[0].flag = KS_TOUCH_ON;
        *count = 1;
        return 1;
    }
    // Half chord from the factored form of r1^2 - a^2 (no cancellation near tangency).
    const double sum = r1 + r2;
    const double diff = r1 - r2;
    const double h2 = (sum - d) * (sum + d) * (d - diff) * (d + diff);
    const double h = std::sqrt(h2 > 0 ? h2 : 0.0) / (2.0 * d);
    const Vec2 right{u.y, -u.x};  // right of the direction C1 -> C2
    WriteXY(&rec[0], Add(mid, Scale(right, h)));
    WriteXY(&rec[1], Sub(mid, Scale(right, h)));
    rec[0].flag = rec[1].flag = KS_CROSS_ON;
    *count = 2;
    return 2;
}

int KsCAL2CCA(KsPoint c1, double r1, KsPoint c2, double r2, double s2, double e2, KsCrossPoint rec[2],
              int* count) {
    ClearRecords(rec, 2, count);
    if (!CheckReady("KsCAL2CCA", msg::kNotInitAscii)) return KS_CAL_REFUSED;
    if (!ValidateArc(r2, s2, e2)) {
        SetErrorNameAndCode("KsCAL2CCA", 101);
        return KS_CAL_REFUSED;
    }
    KsCrossPoint tmp[2];
    int m;
    if (KsCAL2CCC(c1, r1, c2, r2, tmp, &m) < 0) {
        KsCALSetError("KsCAL2CCA", 102, msg::kCircleIntersectionParam);
        return KS_CAL_REFUSED;
    }
    const CircleArc arc = PrepareCircleArc(c2, r2, s2, e2, EpsAngle());
    const auto on_arc = [&](KsPoint p) { return OnCircleArc(arc, p); };
    const int n = SortOntoArcs(tmp, m, on_arc, rec, count);
    PutOnArcFirst(rec);
    return n;
}

int KsCAL2CAA(KsPoint c1, double r1, double s1, double e1, KsPoint c2, double r2, double s2, double e2,
              KsCrossPoint rec[2], int* count) {
    ClearRecords(rec, 2, count);
    if (!CheckReady("KsCAL2CAA", msg::kNotInitAscii)) return KS_CAL_REFUSED;
    if (!ValidateArc(r1, s1, e1)) {
        SetErrorNameAndCode("KsCAL2CAA", 101);
        return KS_CAL_REFUSED;
    }
    KsCrossPoint tmp[2];
    int m;
    if (KsCAL2CCA(c1, r1, c2, r2, s2, e2, tmp, &m) < 0) {
        KsCALSetError("KsCAL2CAA", 101, msg::kCircleCalcParam);
        return KS_CAL_REFUSED;
    }
    const CircleArc arc1 = PrepareCircleArc(c1, r1, s1, e1, EpsAngle());
    const CircleArc arc2 = PrepareCircleArc(c2, r2, s2, e2, EpsAngle());
    const auto on_arcs = [&](KsPoint p) { return OnCircleArc(arc1, p) && OnCircleArc(arc2, p); };
    // The circle x arc step leaves its records from the first; m counts them.
    const int n = SortOntoArcs(tmp, m, on_arcs, rec, count);
    PutOnArcFirst(rec);
    return n;
}

int KsCAL2CEE(KsPoint e1, KsPoint m1, double k1, KsPoint e2, KsPoint m2, double k2, KsCrossPoint rec[4],
              int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CEE", msg::kNotInit)) return KS_CAL_REFUSED;
    const double eps = Eps();
    const double a1 = Distance(e1, m1);
    const double a2 = Distance(e2, m2);
    if (IsDegenerateLength(a1, eps) || IsDegenerateLength(a2, eps)) {
        KsCALSetError("KsCAL2CEE", 101, msg::kSegmentTooShort);
        return KS_CAL_REFUSED;
    }
    return IntersectEllipses(e1, m1, a1, k1, e2, m2, a2, k2, rec, count);
}

int KsCAL2CCE(KsPoint c, double r, KsPoint e, KsPoint m, double k, KsCrossPoint rec[4], int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CCE", msg::kNotInit)) return KS_CAL_REFUSED;
    const double eps = Eps();
    if (IsDegenerateLength(Distance(e, m), eps)) {
        KsCALSetError("KsCAL2CCE", 101, msg::kEllipseRadiusTooShort);
        return KS_CAL_REFUSED;
    }
    if (IsDegenerateLength(r, eps)) {
        KsCALSetError("KsCAL2CCE", 101, msg::kCircleRadiusTooShort);
        return KS_CAL_REFUSED;
    }
    return KsCAL2CEE(c, CircleAxisPoint(c, r), 1.0, e, m, k, rec, count);
}

int KsCAL2CCD(KsPoint c, double r, KsPoint e, KsPoint m, double k, double s, double en, KsCrossPoint rec[4],
              int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CCD", msg::kNotInit)) return KS_CAL_REFUSED;
    const MixedCurve circle = CircleCurve(c, r);
    const MixedCurve ell = EllipseCurve(e, m, k);
    const auto on_arcs = [&](KsPoint p) { return OnEllipseArc(e, m, k, s, en, p); };
    return MixedIntersection("KsCAL2CCD", msg::kEllipseIntersectionParamLong, circle, ell, ell, circle, on_arcs,
                             rec, count);
}

int KsCAL2CAE(KsPoint c, double r, double s, double en, KsPoint e, KsPoint m, double k, KsCrossPoint rec[4],
              int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CAE", msg::kNotInit)) return KS_CAL_REFUSED;
    const MixedCurve circle = CircleCurve(c, r);
    const MixedCurve ell = EllipseCurve(e, m, k);
    const CircleArc arc = PrepareCircleArc(c, r, s, en, EpsAngle());
    const auto on_arcs = [&](KsPoint p) { return OnCircleArc(arc, p); };
    return MixedIntersection("KsCAL2CAE", msg::kEllipseIntersectionParam, circle, ell, circle, ell, on_arcs, rec, count);
}

int KsCAL2CAD(KsPoint c, double r, double s, double en, KsPoint e, KsPoint m, double k, double s2, double e2,
              KsCrossPoint rec[4], int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CAD", msg::kNotInit)) return KS_CAL_REFUSED;
    const MixedCurve circle = CircleCurve(c, r);
    const MixedCurve ell = EllipseCurve(e, m, k);
    const CircleArc arc = PrepareCircleArc(c, r, s, en, EpsAngle());
    const auto on_arcs = [&](KsPoint p) { return OnEllipseArc(e, m, k, s2, e2, p) && OnCircleArc(arc, p); };
    return MixedIntersection("KsCAL2CAD", msg::kEllipseIntersectionParam, circle, ell, circle, ell, on_arcs, rec, count);
}

int KsCAL2CED(KsPoint e1, KsPoint m1, double k1, KsPoint e2, KsPoint m2, double k2, double s2, double en2,
              KsCrossPoint rec[4], int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CED", msg::kNotInit)) return KS_CAL_REFUSED;
    const MixedCurve first = EllipseCurve(e1, m1, k1);
    const MixedCurve second = EllipseCurve(e2, m2, k2);
    const auto on_arcs = [&](KsPoint p) { return OnEllipseArc(e2, m2, k2, s2, en2, p); };
    return MixedIntersection("KsCAL2CED", msg::kEllipseIntersectionParam, first, second, first, second, on_arcs,
                             rec, count);
}

int KsCAL2CDD(KsPoint e1, KsPoint m1, double k1, double s1, double en1, KsPoint e2, KsPoint m2, double k2,
              double s2, double en2, KsCrossPoint rec[4], int* count) {
    ClearRecords(rec, 4, count);
    if (!CheckReady("KsCAL2CDD", msg::kNotInit)) return KS_CAL_REFUSED;
    const MixedCurve first = EllipseCurve(e1, m1, k1);
    const MixedCurve second = EllipseCurve(e2, m2, k2);
    const auto on_arcs = [&](KsPoint p) {
        return OnEllipseArc(e1, m1, k1, s1, en1, p) && OnEllipseArc(e2, m2, k2, s2, en2, p);
    };
    return MixedIntersection("KsCAL2CDD", msg::kEllipseIntersectionParam, first, second, first, second, on_arcs,
                             rec, count);
}
