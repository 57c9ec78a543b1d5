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

bool MirrorArc(const KsElement& rec, KsElement& out, const KsPoint& p1, const KsPoint& p2) {
    const KsPoint c = KsGet(rec, ksf::arc_center);
    KsPoint ends[2] = {};
    if (KsCAL2PAR(c, KsGet(rec, ksf::arc_radius), KsGet(rec, ksf::arc_start), KsGet(rec, ksf::arc_end),
                  &ends[0], &ends[1]) != 1)
        return false;
    KsPoint cm = c;
    if (!ReflectPoints(p1, p2, &cm, 1) || !ReflectPoints(p1, p2, ends, 2)) return false;
    double radius = 0;
    double angles[2] = {};
    if (KsCAL2AAR(cm, ends[0], ends[1], &radius, angles) != 1) return false;
    // Reflection turns the sense of rotation round: the counter-clockwise run now goes
    // from the image of the old end to the image of the old start.
    KsSet(out, ksf::arc_center, cm);
    KsSet(out, ksf::arc_radius, radius);
    KsSet(out, ksf::arc_start, angles[1]);
    KsSet(out, ksf::arc_end, angles[0]);
    return true;
}

bool MirrorEllipticArc(const KsElement& rec, KsElement& out, const KsPoint& p1, const KsPoint& p2) {
    const KsPoint c = KsGet(rec, ksf::ell_center);
    const KsPoint m = KsGet(rec, ksf::ell_axis_end);
    const double k = KsGet(rec, ksf::ell_ratio);
    KsPoint ends[2] = {};
    if (KsCALEllAngPoint2(c, m, k, KsGet(rec, ksf::ell_start), &ends[0]) != 1 ||
        KsCALEllAngPoint2(c, m, k, KsGet(rec, ksf::ell_end), &ends[1]) != 1)
        return false;
    KsPoint cm = c;
    KsPoint mm = m;
    if (!ReflectPoints(p1, p2, &cm, 1) || !ReflectPoints(p1, p2, &mm, 1) || !ReflectPoints(p1, p2, ends, 2))
        return false;
    KsSet(out, ksf::ell_center, cm);
    KsSet(out, ksf::ell_axis_end, mm);
    KsSet(out, ksf::ell_start, NormalizeAngle(std::atan2(ends[1].y - cm.y, ends[1].x - cm.x)));
    KsSet(out, ksf::ell_end, NormalizeAngle(std::atan2(ends[0].y - cm.y, ends[0].x - cm.x)));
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
