/*
 * Draws the end marks of lines, arcs and dimensions. CurrentMarkSizes turns the configured sizes
 * into drawing units and radians, the shape builders lay out the marks, and EmitShape writes lines
 * and circles. Only DrawDimensionEnds writes filled solids itself.
 */
#include "context.h"
#include "convert/convert.h"
#include "entities.h"
#include "settings/store.h"

namespace quarnex {

namespace {

constexpr double kDegToRad = 3.141592653589793 / 180;

void EmitShape(std::int16_t db, const MarkShape& s, int lt, int color) {
    switch (s.kind) {
    case MarkShape::Line:
        EmitLine(db, lt, color, s.p[0], s.p[1]);
        break;
    case MarkShape::Circle:
        EmitCircle(db, lt, color, s.p[0], s.radius);
        break;
    case MarkShape::Solid:
        break;  // only DrawDimensionEnds writes solids
    }
}

}  // namespace

MarkSizes CurrentMarkSizes() {
    const ExportSettings& w = Settings().working;
    const DwgOptions& o = Settings().options;
    const double S = Ctx().scale;
    MarkSizes z;
    // Lengths are divided by the context scale, so a 3.0 arrow at scale 2 becomes 1.5 drawing
    // units.
    z.arrow_length = w.ArrowLength / S;
    z.arrow_angle = w.ArrowAngle * kDegToRad;
    // A dot radius of zero is taken as 0.5 before scaling.
    z.dot_radius = (w.DotRadius == 0.0 ? 0.5 : w.DotRadius) / S;
    z.half_length = o.Term9Length / S;
    z.half_angle = o.Term9Angle * kDegToRad;
    z.raised_length = o.Term10Length / S;
    z.raised_height = o.Term10Height / S;
    return z;
}

int DrawLineEnds(std::int16_t db, const KsElement& element, int lt, int color) {
    for (const MarkShape& s : LineEndShapes(element, CurrentMarkSizes())) EmitShape(db, s, lt, color);
    // Returns 1 whatever the emitted shapes did.
    return 1;
}

int DrawDimensionEnds(std::int16_t db, const KsElement& element, int lt, int color, double length) {
    for (const MarkShape& s : DimensionEndShapes(element, CurrentMarkSizes(), length / Ctx().scale)) {
        if (s.kind != MarkShape::Solid) {
            EmitShape(db, s, lt, color);
            continue;
        }
        // Checked before each solid: a stopped export or too little disk space ends the loop with
        // 0, and the later marks are not written.
        if (Ctx().cont == 0) return 0;
        if (!GuardDiskSpace()) return 0;
        EntityDesc d;
        d.kind = kEntSolid;
        d.layer = Ctx().current_layer;
        d.linetype = static_cast<std::int16_t>(lt);
        d.color = static_cast<std::int16_t>(color);
        for (int i = 0; i < 4; ++i) d.p[i] = s.p[i];
        AddEntity(db, d);  // a refused solid shows no message
    }
    return 1;
}

}  // namespace quarnex
