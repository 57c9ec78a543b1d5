/*
 * Writes a host ellipse or elliptic arc as a DWG polyline: first the header, then the vertices
 * that EllipseVertices steps into a reused buffer, then the sequence end.
 */
#include <utility>
#include <vector>

#include "context.h"
#include "convert/convert.h"
#include "convert/ellipse_path.h"
#include "entities.h"
#include "host_calls.h"
#include "work_buffers.h"

namespace quarnex {

void ConvertEllipse(std::int16_t db, std::uint32_t, const KsElement& element, int lt) {
    const int color = DwgColor(element.color);
    KsElement e = element;
    if (e.type == KS_ELLARC) {
        if (e.term_start != 0 || e.term_end != 0) DrawLineEnds(db, e, lt, color);
        // EllipseVertices needs reverse at 0, so a reversed arc is handled on a copy with its
        // start and end angles exchanged.
        if (KsGet(e, ksf::ell_reverse) == 1) {
            const double s = KsGet(e, ksf::ell_start), t = KsGet(e, ksf::ell_end);
            KsSet(e, ksf::ell_start, t);
            KsSet(e, ksf::ell_end, s);
            KsSet(e, ksf::ell_reverse, std::uint16_t{0});
        }
    }
    EmitPolyline(db, lt, color);
    std::vector<Pt>& vertices = CurveVertices();
    EllipseVertices(e, host::Eps(), vertices);
    EmitVertices(db, lt, color, vertices.data(), vertices.size());
    EmitSeqend(db, lt, color);
}

}  // namespace quarnex
