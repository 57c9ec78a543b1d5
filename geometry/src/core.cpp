// Point and segment primitives: distance, direction, segment intersection, distance to
// a segment, side of a line, position on a segment, rotation, reflection.
#include <cmath>

#include "geometry/core.h"
#include "messages.h"
#include "primitives.h"
#include "state.h"

using namespace ks::cal;

namespace ks::cal {
namespace {

// Both directions describe the same line: their (snapped) angles differ by less than
// eps_angle modulo pi. The angle between the lines is atan2(|cross|, |dot|), so the
// test needs no arctangent: |cross| < tan(eps_angle) * |dot|.
bool DirectionsParallel(Vec2 v1, Vec2 v2, double tan_eps_angle) {
    return std::fabs(Cross(v1, v2)) < tan_eps_angle * std::fabs(Dot(v1, v2));
}

// The point where the lines P1 + t*d1 and P3 + s*d2 meet, with both parameters.
// Solved relative to P1 so that coordinates far from the origin keep their precision.
struct LineMeet {
    bool found;
    Vec2 point;
    double t1;  // along P1->P2
    double t2;  // along P3->P4
};

LineMeet MeetLines(Vec2 p1, Vec2 d1, Vec2 p3, Vec2 d2) {
    const double det = Cross(d1, d2);
    const Vec2 w = Sub(p3, p1);
    const double t1 = Cross(w, d2) / det;
    const double t2 = Cross(w, d1) / det;
    LineMeet m{false, Add(p1, Scale(d1, t1)), t1, t2};
    // Directions that the snapped angles let through but that are parallel in fact
    // (or so close that the point is not representable) have no meeting point.
    m.found = det != 0.0 && std::isfinite(m.point.x) && std::isfinite(m.point.y);
    return m;
}

std::int32_t CllFlag(bool on1, bool on2) {
    if (on1 && on2) return KS_CLL_ON_BOTH;
    if (on1) return KS_CLL_BEYOND_2;
    if (on2) return KS_CLL_BEYOND_1;
    return KS_CLL_BEYOND_BOTH;
}

// Foot of the perpendicular from P onto the line through A with unit direction u, and
// its signed distance from A along u. Projected directly (not by intersecting with a
// perpendicular segment), so it exists for every P.
struct FootPoint {
    Vec2 point;
    double along;
};

FootPoint FootOnLine(Vec2 p, Vec2 a, Vec2 u) {
    const double along = Dot(Sub(p, a), u);
    return {Add(a, Scale(u, along)), along};
}

// The point of segment A-B nearest to a point whose foot is f; beyond = 1 when the
// foot lies beyond an end (by more than eps) and the end is taken.
struct SegmentNearest {
    Vec2 point;
    int beyond;
};

SegmentNearest NearestOfFoot(const FootPoint& f, Vec2 a, Vec2 b, double len, double eps) {
    const double t = f.along / len;
    if (t < -eps / len) return {a, 1};
    if (t > 1.0 + eps / len) return {b, 1};
    return {f.point, 0};
}

// The same for a point P on the line itself, decided by the three distances (a
// distance within eps counts as 0): P between the ends is its own nearest point.
SegmentNearest NearestOfCollinearPoint(KsPoint p, KsPoint a, KsPoint b) {
    double dpa, dpb, dab;
    KsCAL2DPP(p, a, &dpa);
    KsCAL2DPP(p, b, &dpb);
    KsCAL2DPP(a, b, &dab);
    if (dab >= dpa && dab >= dpb) return {ToVec(p), 0};
    if (dab >= dpa) return {ToVec(a), 1};
    return {ToVec(b), 1};
}

}  // namespace
}  // namespace ks::cal

int KsCAL2DPP(KsPoint p1, KsPoint p2, double* d) {
    *d = 0;
    if (!CheckReady("KsCAL2DPP", msg::kNotInit)) return 0;
    const double dist = Distance(p1, p2);
    if (IsDegenerateLength(dist, Eps())) {
        KsCALSetError("KsCAL2DPP", 101, msg::kSamePoints);
        return 0;
    }
    *d = dist;
    return 1;
}

int KsCAL2APP(KsPoint p1, KsPoint p2, double* a) {
    *a = 0;
    if (!CheckReady("KsCAL2APP", msg::kNotInit)) return 0;
    double len;
    if (!KsCAL2DPP(p1, p2, &len)) {
        KsCALSetError("KsCAL2APP", 101, msg::kSegmentTooShort);
        return 0;
    }
    *a = SnappedDirection(p2.x - p1.x, p2.y - p1.y, AxisSnap(EpsAngle(), len));
    return 1;
}

int KsCAL2DVL(KsPoint p1, KsPoint p2, double u[2], double* len) {
    u[0] = 0;
    u[1] = 0;
    *len = 0;
    if (!CheckReady("KsCAL2DVL", msg::kNotInit)) return 0;
    if (!KsCAL2DPP(p1, p2, len)) {
        KsCALSetError("KsCAL2DVL", 101, msg::kSegmentTooShort);
        return 0;
    }
    u[0] = (p2.x - p1.x) / *len;
    u[1] = (p2.y - p1.y) / *len;
    return 1;
}

int KsCAL2CLL(KsPoint p1, KsPoint p2, KsPoint p3, KsPoint p4, KsCrossPoint* r, int* n) {
    *n = 0;
    r->pt.x = 0;
    r->pt.y = 0;
    r->flag = KS_CROSS_EMPTY;
    if (!CheckReady("KsCAL2CLL", msg::kNotInit)) return KS_CAL_REFUSED;
    const double eps = Eps();
    const double eps_angle = EpsAngle();
    const Vec2 d1 = Sub(ToVec(p2), ToVec(p1));
    const Vec2 d2 = Sub(ToVec(p4), ToVec(p3));
    const double len1 = Length(d1);
    const double len2 = Length(d2);
    // The same checks and records as KsCAL2APP on each segment, without its calls.
    if (IsDegenerateLength(len1, eps)) {
        KsCALSetError("KsCAL2CLL", 101, msg::kFirstSegmentTooShort);
        return KS_CAL_REFUSED;
    }
    if (IsDegenerateLength(len2, eps)) {
        KsCALSetError("KsCAL2CLL", 102, msg::kSecondSegmentTooShort);
        return KS_CAL_REFUSED;
    }
    const Vec2 v1 = SnappedVector(d1.x, d1.y, AxisSnap(eps_angle, len1));
    const Vec2 v2 = SnappedVector(d2.x, d2.y, AxisSnap(eps_angle, len2));
    const LineMeet m = MeetLines(ToVec(p1), d1, ToVec(p3), d2);
    if (DirectionsParallel(v1, v2, TanEpsAngle()) || !m.found) {
        KsCALSetError("KsCAL2CLL", 103, msg::kSegmentsParallel);
        return 0;
    }
    const bool on1 = OnSegmentParam(m.t1, len1, eps);
    const bool on2 = OnSegmentParam(m.t2, len2, eps);
    WriteXY(r, m.point);
    r->flag = CllFlag(on1, on2);
    *n = 1;
    return r->flag == KS_CLL_ON_BOTH ? 1 : 0;
}

int KsCAL2DPL(KsPoint p, KsPoint a, KsPoint b, double dist[2], KsPoint pts[2], int* flag) {
    dist[0] = 0;
    dist[1] = 0;
    WriteXY(&pts[0], {0, 0});
    WriteXY(&pts[1], {0, 0});
    *flag = KS_CROSS_EMPTY;
    if (!CheckReady("KsCAL2DPL", msg::kNotInitAscii)) return 0;
    double u[2];
    double len;
    if (!KsCAL2DVL(a, b, u, &len)) {
        SetErrorNameAndCode("KsCAL2DPL", 101);
        return 0;
    }
    const Vec2 va = ToVec(a);
    const Vec2 vb = ToVec(b);
    const Vec2 vp = ToVec(p);
    const FootPoint f = FootOnLine(vp, va, Vec2{u[0], u[1]});
    if (!std::isfinite(f.point.x) || !std::isfinite(f.point.y)) {
        SetErrorNameAndCode("KsCAL2DPL", 102);
        return 0;
    }
    double d1;
    if (!KsCAL2DPP(p, MakePoint(f.point), &d1)) {
        // P lies on the line within eps: it is its own foot.
        SetErrorNameAndCode("KsCAL2DPL", 103);
        const SegmentNearest n = NearestOfCollinearPoint(p, a, b);
        WriteXY(&pts[0], vp);
        WriteXY(&pts[1], n.point);
        *flag = n.beyond;
        return 0;
    }
    const SegmentNearest n = NearestOfFoot(f, va, vb, len, Eps());
    double d2;
    if (!KsCAL2DPP(p, MakePoint(n.point), &d2)) {
        KsCALSetError("KsCAL2DPL", 104, msg::kPointOnSegment);
        return 0;
    }
    dist[0] = d1;
    dist[1] = d2;
    WriteXY(&pts[0], f.point);
    WriteXY(&pts[1], n.point);
    *flag = n.beyond;
    return 1;
}

int KsCAL2JPL(KsPoint a, KsPoint b, KsPoint p, int* side) {
    *side = KS_SIDE_NONE;
    if (!CheckReady("KsCAL2JPL", msg::kNotInit)) return 0;
    double len;
    if (!KsCAL2DPP(a, b, &len)) {
        KsCALSetError("KsCAL2JPL", 101, msg::kBaseLineTooShort);
        return 0;
    }
    double dist[2];
    KsPoint pts[2];
    int flag;
    if (KsCAL2DPL(p, a, b, dist, pts, &flag)) {
        const double c = Cross(Sub(ToVec(b), ToVec(a)), Sub(ToVec(p), ToVec(a)));
        *side = c > 0 ? KS_SIDE_LEFT : (c < 0 ? KS_SIDE_RIGHT : KS_SIDE_ON);
    } else {
        *side = KS_SIDE_ON;
    }
    return 1;
}

int KsCALChkSegment(KsPoint a, KsPoint b, KsPoint p, int* pos) {
    *pos = KS_POS_NONE;
    if (!CheckReady("KsCALChkSegment", msg::kNotInit)) return 0;
    const double eps = Eps();
    double len;
    if (!KsCAL2DPP(a, b, &len)) {
        KsCALSetError("KsCALChkSegment", 101, msg::kSamePoints);
        return 0;
    }
    double dist[2];
    KsPoint pts[2];
    int flag;
    KsCAL2DPL(p, a, b, dist, pts, &flag);
    if (dist[0] > eps) {
        *pos = KS_POS_OFF;
        return 1;
    }
    double da, db;
    KsCAL2DPP(a, pts[0], &da);
    KsCAL2DPP(b, pts[0], &db);
    if (da <= eps) {
        *pos = KS_POS_AT_START;
    } else if (db <= eps) {
        *pos = KS_POS_AT_END;
    } else if (!SameLength(len, da + db, eps)) {
        *pos = KS_POS_BEYOND;
    } else {
        *pos = KS_POS_INSIDE;
    }
    return 1;
}

int KsCAL2ROT(const KsPoint* src, int n, KsPoint c, double theta, KsPoint* dst) {
    if (!CheckReady("KsCAL2ROT", msg::kNotInit)) return 0;
    if (n < 1 || n > KS_CAL_MAX_POINTS) {
        KsCALSetError("KsCAL2ROT", 101, msg::kBadPointCount);
        return 0;
    }
    const double s = std::sin(theta);
    const double co = std::cos(theta);
    const Vec2 vc = ToVec(c);
    for (int i = 0; i < n; ++i) {
        const Vec2 d = Sub(ToVec(src[i]), vc);  // read before dst[i] is written
        WriteXY(&dst[i], Add(vc, Rotate(d, co, s)));
    }
    return 1;
}

int KsCAL2MIR(KsPoint a, KsPoint b, const KsPoint* src, int n, KsPoint* dst) {
    if (!CheckReady("KsCAL2MIR", msg::kNotInit)) return 0;
    double len;
    if (!KsCAL2DPP(a, b, &len)) {
        KsCALSetError("KsCAL2MIR", 101, msg::kMirrorAxisTooShort);
        return 0;
    }
    if (n < 1 || n > KS_CAL_MAX_POINTS) {
        KsCALSetError("KsCAL2MIR", 102, msg::kBadPointCount);
        return 0;
    }
    // Every destination point is written below, so the destination is not cleared
    // first; each source point is read before its destination is written, which lets
    // the caller pass the same array for both.
    for (int i = 0; i < n; ++i) {
        const KsPoint s = src[i];
        double dist[2];
        KsPoint pts[2];
        int flag;
        if (KsCAL2DPL(s, a, b, dist, pts, &flag)) {
            WriteXY(&dst[i], Sub(Scale(ToVec(pts[0]), 2.0), ToVec(s)));
        } else {
            WriteXY(&dst[i], ToVec(s));
        }
    }
    return 1;
}

double NormalizeAngle(double a) {
    double r = std::atan2(std::sin(a), std::cos(a));
    if (r < 0) r += kTwoPi;
    // A tiny negative value plus a full turn rounds to 2*pi, which is outside [0, 2*pi).
    return r >= kTwoPi ? 0.0 : r;
}
