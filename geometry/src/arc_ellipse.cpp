// Arc and ellipse parameters: arc end points, arc from centre and points, ellipse
// points in a direction, and the point-on-arc tests.
#include <cmath>

#include "arc_ellipse_internal.h"
#include "geometry/arc_ellipse.h"
#include "geometry/core.h"
#include "messages.h"
#include "primitives.h"
#include "state.h"

using namespace ks::cal;

namespace ks::cal {

Vec2 EllipsePointInDirection(Vec2 center, double a, double b, double rotation, double phi) {
    const double f = phi - rotation;
    // The curve parameter of the point whose direction from the centre is f. Written as
    // atan2(a sin f, b cos f) rather than atan2(sin f * a/b, cos f) so that a flat
    // ellipse (b = 0) gives its axis end instead of a division by zero; the sign of b
    // keeps the orientation of the original form for a negative ratio.
    const double sb = b < 0 ? -1.0 : 1.0;
    const double t = std::atan2(sb * a * std::sin(f), std::fabs(b) * std::cos(f));
    const Vec2 local{a * std::cos(t), b * std::sin(t)};
    return Add(center, Rotate(local, std::cos(rotation), std::sin(rotation)));
}

int ClassifyOnArcAngles(double s, double e, double p, double eps_angle) {
    double span = e - s;
    if (span < 0) span += kTwoPi;
    double rel = p - s;
    if (rel < 0) rel += kTwoPi;
    if (AngleDiffIsZero(rel, eps_angle)) return KS_POS_AT_START;
    if (AngleDiffIsZero(rel - span, eps_angle)) return KS_POS_AT_END;
    return rel < span ? KS_POS_INSIDE : KS_POS_BEYOND;
}

bool IsFullTurn(double span_as_given, double eps_angle) {
    return AngleDiffIsZero(span_as_given, eps_angle);
}

bool ValidateArc(double r, double s, double e) {
    const double eps_angle = EpsAngle();
    if (IsDegenerateLength(r, Eps())) {
        KsCALSetError("KsCAL2PAR", 101, msg::kArcRadiusTooSmall);
        return false;
    }
    const auto out_of_range = [&](double a) { return !(a >= -eps_angle && a <= kTwoPi + eps_angle); };
    if (out_of_range(s) || out_of_range(e)) {
        KsCALSetError("KsCAL2PAR", 102, msg::kArcAngleOutOfRange);
        return false;
    }
    // Only an arc with s <= e can have a zero sweep here; s > e passes through angle 0.
    if (s <= e && e - s <= eps_angle) {
        KsCALSetError("KsCAL2PAR", 103, msg::kArcSweepTooSmall);
        return false;
    }
    return true;
}

CircleArc PrepareCircleArc(KsPoint c, double r, double s, double e, double eps_angle) {
    CircleArc arc{ToVec(c), r, IsFullTurn(e - s, eps_angle), 0.0, 0.0};
    if (!arc.full) {
        arc.s_norm = DirectionPositive(s);
        arc.e_norm = DirectionPositive(e);
    }
    return arc;
}

int PositionOnCircleArc(const CircleArc& arc, KsPoint p, double eps, double eps_angle) {
    // A point within eps of the centre is the centre (distance 0).
    double d = Length(Sub(ToVec(p), arc.center));
    if (IsDegenerateLength(d, eps)) d = 0.0;
    if (!SameLength(d, arc.r, eps)) return KS_POS_OFF;
    if (arc.full) return KS_POS_INSIDE;
    const double pa = DirectionNonNegative(p.y - arc.center.y, p.x - arc.center.x);
    return ClassifyOnArcAngles(arc.s_norm, arc.e_norm, pa, eps_angle);
}

}  // namespace ks::cal

int KsCAL2PAR(KsPoint c, double r, double s, double e, KsPoint* start, KsPoint* end) {
    WriteXY(start, {0, 0});
    WriteXY(end, {0, 0});
    if (!CheckReady("KsCAL2PAR", msg::kNotInit)) return 0;
    if (!ValidateArc(r, s, e)) return 0;
    const Vec2 vc = ToVec(c);
    WriteXY(start, Add(vc, Vec2{r * std::cos(s), r * std::sin(s)}));
    WriteXY(end, Add(vc, Vec2{r * std::cos(e), r * std::sin(e)}));
    return 1;
}

int KsCAL2AAR(KsPoint c, KsPoint s, KsPoint p, double* radius, double angles[2]) {
    *radius = 0;
    angles[0] = 0;
    angles[1] = 0;
    if (!CheckReady("KsCAL2AAR", msg::kNotInit)) return 0;
    double r1, r2;
    if (!KsCAL2DPP(c, s, &r1)) {
        KsCALSetError("KsCAL2AAR", 101, msg::kArcStartTooClose);
        return 0;
    }
    if (!KsCAL2DPP(c, p, &r2)) {
        KsCALSetError("KsCAL2AAR", 102, msg::kArcEndTooClose);
        return 0;
    }
    if (!SameLength(r1, r2, Eps())) {
        KsCALSetError("KsCAL2AAR", 103, msg::kNotOnOneCircle);
        return 0;
    }
    double a1, a2;
    if (!KsCAL2APP(c, s, &a1)) {
        SetErrorNameAndCode("KsCAL2AAR", 101);
        return 0;
    }
    if (!KsCAL2APP(c, p, &a2)) {
        KsCALSetError("KsCAL2AAR", 105, msg::kArcEndDirection);
        return 0;
    }
    // Equal directions make a full turn.
    const double sweep = a2 > a1 ? a2 - a1 : kTwoPi - a1 + a2;
    if (!(sweep > EpsAngle())) {
        KsCALSetError("KsCAL2AAR", 106, msg::kArcSweepTooSmall);
        return 0;
    }
    *radius = r1;
    angles[0] = a1;
    angles[1] = a2;
    return 1;
}

int KsCALEllAngPoint2(KsPoint e, KsPoint m, double k, double phi, KsPoint* pt) {
    if (!CheckReady("KsCALEllAngPoint2", msg::kNotInit)) return 0;
    double a;
    if (!KsCAL2DPP(e, m, &a)) {
        KsCALSetError("KsCALEllAngPoint2", 101, msg::kNoRadius);
        return 0;
    }
    const double theta = std::atan2(m.y - e.y, m.x - e.x);
    WriteXY(pt, EllipsePointInDirection(ToVec(e), a, a * k, theta, phi));
    return 1;
}

int KsCALEllPolarPoint(KsPoint e, double a, double k, double rho, double phi, KsPoint* pt) {
    if (!CheckReady("KsCALEllPolarPoint", msg::kNotInit)) return 0;
    WriteXY(pt, EllipsePointInDirection(ToVec(e), a, a * k, rho, phi));
    return 1;
}

int KsCALChkCircle(KsPoint c, double r, double s, double e, KsPoint p, int* pos) {
    *pos = KS_POS_NONE;
    if (!CheckReady("KsCALChkCircle", msg::kNotInit)) return 0;
    if (IsDegenerateLength(r, Eps())) {
        KsCALSetError("KsCALChkCircle", 101, msg::kNoRadius);
        return 0;
    }
    *pos = PositionOnCircleArc(PrepareCircleArc(c, r, s, e, EpsAngle()), p, Eps(), EpsAngle());
    return 1;
}

int KsCALChkEllipse(KsPoint e, KsPoint m, double k, double s, double en, KsPoint p, int* pos) {
    *pos = KS_POS_NONE;
    if (!CheckReady("KsCALChkEllipse", msg::kNotInit)) return 0;
    const double eps = Eps();
    const double eps_angle = EpsAngle();
    const double a = Distance(e, m);
    if (IsDegenerateLength(a, eps)) {
        KsCALSetError("KsCALChkEllipse", 101, msg::kNoRadius);
        return 0;
    }
    const double theta = DirectionNonNegative(m.y - e.y, m.x - e.x);
    // P in the ellipse's own frame (about its centre, rotated by -theta).
    const Vec2 ve = ToVec(e);
    const Vec2 rel = Rotate(Sub(ToVec(p), ve), std::cos(theta), -std::sin(theta));
    if (IsDegenerateLength(Length(rel), eps)) {
        *pos = KS_POS_OFF;  // the centre
        return 1;
    }
    const double phi = DirectionNonNegative(rel.y, rel.x);
    const Vec2 q = Sub(EllipsePointInDirection(ve, a, a * k, 0.0, phi), ve);
    if (!IsDegenerateLength(Length(Sub(rel, q)), eps)) {
        *pos = KS_POS_OFF;
        return 1;
    }
    // End directions relative to the ellipse's rotation, each in (0, 2*pi].
    const auto relative = [&](double angle) {
        double r = DirectionPositive(angle) - theta;
        if (r <= 0) r += kTwoPi;
        return r;
    };
    const double s_rel = relative(s);
    const double e_rel = relative(en);
    if (IsFullTurn(e_rel - s_rel, eps_angle)) {
        *pos = KS_POS_INSIDE;
        return 1;
    }
    *pos = ClassifyOnArcAngles(s_rel, e_rel, phi, eps_angle);
    return 1;
}
