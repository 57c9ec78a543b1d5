// The region of a cut-erase: the outline elements (temporary copies held by the host)
// and the tests that place points and pieces of elements against them.
#pragma once

#include <optional>
#include <vector>

#include "figure.h"
#include "framework/element_record.h"

namespace tessil {

// Where a piece lies. The order is important: the values are the classification codes
// that the cutting compares (0 outside … 3 on an outline element).
enum class Placement : int {
    Outside = 0,    // nothing of it is inside
    Inside = 1,     // wholly inside
    Crosses = 2,    // crosses the outline, or lies inside with an end on it
    OnOutline = 3,  // lies along an outline element (same line, circle, arc or ellipse)
};

// Inside for the cutting: a piece is erased when this holds.
constexpr bool CountsInside(Placement p) { return p == Placement::Inside || p == Placement::Crosses; }

class Region {
public:
    // The outline records in the order of the outline mark. `rectangle_fast_path` false
    // makes every test take the general path (the benchmark's reference run).
    explicit Region(const std::vector<KsElement>& outline, bool rectangle_fast_path = true);

    const std::vector<Figure>& figures() const { return figures_; }
    bool last_is_line() const { return last_is_line_; }
    // Set when the outline is four axis-parallel lines closing a rectangle that is wide
    // and high enough for the fast path (see rect_region.cpp).
    const std::optional<Box>& rectangle() const { return rectangle_; }
    // End points of the outline's lines, arcs and elliptic arcs (where a ray that passes
    // near them meets the outline only by the tolerance).
    const std::vector<KsPoint>& ends() const { return ends_; }

private:
    std::vector<Figure> figures_;
    std::vector<KsPoint> ends_;
    bool last_is_line_ = false;
    std::optional<Box> rectangle_;
};

// A segment, arc or elliptic arc split at every crossing with the outline, in order
// along it. `cuts` are positions along the figure, ascending from 0 (its start) to its
// end: distances from p1 for a segment, angles from `origin` for a curve (counter-
// clockwise; `origin` is the start angle of an arc, the start plus the first crossing on
// a closed curve). Cuts closer than EPS are one (the length tolerance serves for angles
// too). `parts[i]` places the part from cuts[i] to cuts[i + 1] by its midpoint: Inside,
// Outside, or OnOutline for a part along an outline element.
struct Split {
    std::vector<double> cuts;
    std::vector<Placement> parts;
    double origin = 0;   // curves: angle of cut position 0, less the start angle
    int crossings = 0;   // crossings found before merging
    bool closed = false; // a circle or an ellipse (or an arc of a full turn)
};

// Inside or Outside (a point on the outline follows the vote of the four rays).
Placement PointInRegion(KsPoint p, const Region& region);

Split SplitSegment(KsPoint p1, KsPoint p2, const Region& region);
// `curve`: FigureKind::Arc or EllArc, counter-clockwise from start to end; a run of 2π
// (within EPS) is the closed curve.
Split SplitCurve(const Figure& curve, const Region& region);

// Whole placements: Outside when no part is inside (parts along the outline stay),
// OnOutline when every part runs along the outline, Inside when the figure meets the
// outline nowhere and lies inside, Crosses otherwise.
// A segment from p1 to p2.
Placement ClassifySegment(KsPoint p1, KsPoint p2, const Region& region);
// A circular arc counter-clockwise from start to end; a full circle is the arc 0 … 2π.
Placement ClassifyArc(KsPoint centre, double radius, double start, double end, const Region& region);
// An elliptic arc (directions seen from the centre); a full ellipse is 0 … 2π.
Placement ClassifyEllArc(KsPoint centre, KsPoint axis_end, double ratio, double start, double end,
                         const Region& region);

// Rectangle fast path (rect_region.cpp): Inside or Outside when the figure lies clear of
// the border by more than 2·EPS, else nothing (the general tests decide).
std::optional<Placement> PlaceClearOfRectangle(const Box& figure_box, const Box& rectangle);
std::optional<Box> DetectRectangle(const std::vector<Figure>& outline);
Placement PointInRectangle(KsPoint p, const Box& rectangle);

}  // namespace tessil
