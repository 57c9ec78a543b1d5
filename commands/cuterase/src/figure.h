// Plane figures of the cut-erase command: the drawing elements that can be cut and the
// outline elements they are cut against, as the geometry library takes them.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/element_record.h"
#include "kscal.h"

namespace tessil {

// The order is important: CrossFigures passes the lower kind first, which is the
// argument order of the library's pair routines (segment, circle, arc, ellipse, elliptic arc).
enum class FigureKind { None = 0, Segment, Circle, Arc, Ellipse, EllArc };

struct Figure {
    FigureKind kind = FigureKind::None;
    // KsPoint is a packed record (alignment 1): aligned here so that its doubles may be
    // bound to references (std::min, std::max) without misaligned access.
    alignas(8) KsPoint a{};  // segment start; centre of circles, arcs and ellipses
    alignas(8) KsPoint b{};  // segment end; axis end of ellipses
    double radius = 0;   // circles and arcs
    double ratio = 0;    // ellipses
    double start = 0;    // arcs and elliptic arcs, counter-clockwise from start to end
    double end = 0;
};

Figure SegmentFigure(KsPoint p1, KsPoint p2);
Figure CircleFigure(KsPoint centre, double radius);
Figure ArcFigure(KsPoint centre, double radius, double start, double end);
Figure EllipseFigure(KsPoint centre, KsPoint axis_end, double ratio);
Figure EllArcFigure(KsPoint centre, KsPoint axis_end, double ratio, double start, double end);

// The figure of a drawing or outline record (types 1, 3, 4, 6, 7), taken as stored:
// arcs run counter-clockwise from start_angle to end_angle whatever `reverse` says.
// Other types give FigureKind::None.
Figure FigureOfRecord(const KsElement& e);

// The figure as the element is drawn: an arc or elliptic arc stored with `reverse` = 1
// runs counter-clockwise from end_angle to start_angle.
Figure DrawnFigure(const KsElement& e);

// Point of a circle or arc, or of an ellipse or elliptic arc, in a direction seen from
// its centre (elliptic: the absolute polar direction, as the records store it).
KsPoint PointAtAngle(const Figure& curve, double angle);

// Axis-aligned extents, min and max.
struct Box {
    double min_x, min_y, max_x, max_y;
};
// True extents of the figure (arcs and elliptic arcs by the extremes they pass).
Box FigureBox(const Figure& f);

// Intersection points of two figures that lie on both, in the order the library's
// routine of the pair gives them. A refused argument gives no point. Points reported on
// an arc or elliptic arc only by the library's angular tolerance, but lying farther
// than EPS from the curve piece itself, are dropped (see CrossFigures in figure.cpp).
using CrossPoints = std::vector<KsPoint>;
void CrossFigures(const Figure& f, const Figure& g, CrossPoints& out);

}  // namespace tessil
