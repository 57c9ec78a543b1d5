#include "mirror_record.h"

#include <cmath>

#include "geometry_calls.h"

namespace {

// Reflects the x and y of `pts[0..n)` in place; the aux slots keep their values.
bool ReflectPoints(const KsPoint& p1, const KsPoint& p2, KsPoint* pts, int n) {
    KsPoint out[2] = {};
    if (n < 1 || n > 2) return false;
    if (KsCAL2MIR(p1, p2, pts, n, out) != 1) return false;
    for (int i = 0; i < n; ++i) {
        pts[i].x = out[i].x;
        pts[i].y = out[i].y;
    }
    return true;
}

bool ReflectField(KsElement& e, KsField<KsPoint> f, const KsPoint& p1, const KsPoint& p2) {
    KsPoint p = KsGet(e, f);
    if (!ReflectPoints(p1, p2, &p, 1)) return false;
    KsSet(e, f, p);
    return true;
}

double AxisDirection(const KsPoint& p1, const KsPoint& p2) {
    return std::atan2(p2.y - p1.y, p2.x - p1.x);
}

// A direction seen from a centre, reflected about an axis of direction phi: the mirror
// image of the ray at angle a runs at 2*phi - a.
double ReflectDirection(double a, double phi) { return NormalizeAngle(2.0 * phi - a); }

// Arcs and elliptic arcs alike: the angles are directions seen from the centre, so the
// reflected angles follow from the axis direction alone, whatever the arc's radius,
// sweep or coordinates. Reflection turns the sense of rotation round: the
// counter-clockwise run now goes from the image of the old end to the image of the old
// start, and the sweep stays (an arc whose start equals its end keeps them equal).
void MirrorAngles(const KsElement& rec, KsElement& out, KsField<double> start, KsField<double> end, double phi) {
    const double s = KsGet(rec, start);
    const double e = KsGet(rec, end);
    KsSet(out, start, ReflectDirection(e, phi));
    KsSet(out, end, ReflectDirection(s, phi));
}

bool MirrorArc(const KsElement& rec, KsElement& out, const KsPoint& p1, const KsPoint& p2) {
    if (!ReflectField(out, ksf::arc_center, p1, p2)) return false;
    MirrorAngles(rec, out, ksf::arc_start, ksf::arc_end, AxisDirection(p1, p2));
    return true;
}

bool MirrorEllipticArc(const KsElement& rec, KsElement& out, const KsPoint& p1, const KsPoint& p2) {
    if (!ReflectField(out, ksf::ell_center, p1, p2) || !ReflectField(out, ksf::ell_axis_end, p1, p2)) return false;
    MirrorAngles(rec, out, ksf::ell_start, ksf::ell_end, AxisDirection(p1, p2));
    return true;
}

}  // namespace

bool IsMirrorableType(std::uint16_t type) {
    return (type >= KS_LINE && type <= KS_ELLARC) || type == KS_FGRPREF;
}

bool IsMirrorAxis(const KsPoint& p1, const KsPoint& p2) {
    double d = 0;
    return KsCAL2DPP(p1, p2, &d) == 1;
}

std::uint8_t MirrorTextBaseCode(std::uint8_t code, std::uint16_t text_flags) {
    switch (code) {
        case 1: return 3;
        case 3: return 1;
        case 4: return 6;
        case 6: return 4;
        case 7: return 9;
        case 9: return 7;
        case 10: return (text_flags & KS_TEXT_VERTICAL) ? 11 : 10;
        case 11: return (text_flags & KS_TEXT_VERTICAL) ? 10 : 11;
        default: return code;
    }
}

bool MirrorRecordFields(const KsElement& record, KsElement& copy, const KsPoint& p1, const KsPoint& p2) {
    if (!IsMirrorAxis(p1, p2)) return false;
    // Work on a scratch copy so that a refusal half-way leaves `copy` as it was.
    KsElement out = copy;
    bool ok = false;
    switch (record.type) {
        case KS_LINE:
            ok = ReflectField(out, ksf::line_p1, p1, p2) && ReflectField(out, ksf::line_p2, p1, p2);
            break;
        case KS_POINT:
            ok = ReflectField(out, ksf::point_pos, p1, p2);
            break;
        case KS_CIRCLE:
            ok = ReflectField(out, ksf::circle_center, p1, p2);
            break;
        case KS_ARC:
            ok = MirrorArc(record, out, p1, p2);
            break;
        case KS_TEXT: {
            ok = ReflectField(out, ksf::text_base_point, p1, p2);
            const double phi = NormalizeAngle(AxisDirection(p1, p2));
            KsSet(out, ksf::text_angle, NormalizeAngle(2.0 * phi - KsGet(record, ksf::text_angle)));
            KsSet(out, ksf::text_base_code,
                  MirrorTextBaseCode(KsGet(record, ksf::text_base_code), KsGet(record, ksf::text_flags)));
            break;
        }
        case KS_ELLIPSE:
            ok = ReflectField(out, ksf::ell_center, p1, p2) && ReflectField(out, ksf::ell_axis_end, p1, p2);
            break;
        case KS_ELLARC:
            ok = MirrorEllipticArc(record, out, p1, p2);
            break;
        case KS_FGRPREF:
            ok = ReflectField(out, ksf::fgrpref_placement, p1, p2);
            break;
        default:
            ok = false;
            break;
    }
    if (ok) copy = out;
    return ok;
}
