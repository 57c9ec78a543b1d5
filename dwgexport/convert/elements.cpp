/*
 * Turns one host element into DWG entities. Elements that fail WithinReach are only counted as
 * skipped. Lines, points, circles and arcs are emitted here with their colour mapped, and text and
 * ellipses go to their own converters.
 */
#include "context.h"
#include "convert/convert.h"
#include "entities.h"
#include "settings/store.h"

namespace quarnex {

int DwgColor(int host_color) {
    // Colours outside 0..15 are read as 7, which keeps the map index in range; for example, 20
    // maps like 7.
    if (host_color < 0 || host_color > 15) host_color = 7;
    return Settings().working.ColorMap[host_color];
}

namespace {

Pt XY(const KsPoint& p) { return Pt{p.x, p.y}; }

}  // namespace

void ConvertElement(std::int16_t db, std::uint32_t handle, const KsElement& e, int lt) {
    if (!WithinReach(e)) {
        NoteSkipped();
        return;
    }
    const int color = DwgColor(e.color);
    switch (e.type) {
    case KS_LINE:
        EmitLine(db, lt, color, XY(KsGet(e, ksf::line_p1)), XY(KsGet(e, ksf::line_p2)));
        if (e.term_start != 0 || e.term_end != 0) DrawLineEnds(db, e, lt, color);
        break;
    case KS_POINT:
        EmitPoint(db, lt, color, XY(KsGet(e, ksf::point_pos)));
        break;
    case KS_CIRCLE:
        EmitCircle(db, lt, color, XY(KsGet(e, ksf::circle_center)), KsGet(e, ksf::circle_radius));
        break;
    case KS_ARC: {
        const double s = NormalizeOnce(KsGet(e, ksf::arc_start));
        const double t = NormalizeOnce(KsGet(e, ksf::arc_end));
        // A reversed arc gives EmitArc its end angle as the start and its start angle as the end.
        const bool reversed = KsGet(e, ksf::arc_reverse) != 0;
        EmitArc(db, lt, color, XY(KsGet(e, ksf::arc_center)), KsGet(e, ksf::arc_radius), reversed ? t : s,
                reversed ? s : t);
        if (e.term_start != 0 || e.term_end != 0) DrawLineEnds(db, e, lt, color);
        break;
    }
    case KS_TEXT:
        ConvertText(db, handle, e, lt);
        break;
    case KS_ELLIPSE:
    case KS_ELLARC:
        ConvertEllipse(db, handle, e, lt);
        break;
    // Other types write nothing and are not counted as skipped.
    default:
        break;
    }
}

}  // namespace quarnex
