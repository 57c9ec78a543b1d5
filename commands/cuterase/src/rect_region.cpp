// Rectangle fast path. A rectangle outline (mode 0) is four axis-parallel lines; for it
// the general ray test reduces to a closed box test, and a figure whose extents keep
// clear of the border needs no intersection at all. Near the border the general tests
// of region.cpp decide, so both paths give the same answers (checked against each other
// in tests/cuterase).
#include <algorithm>
#include <cmath>

#include "region.h"

namespace tessil {

std::optional<Box> DetectRectangle(const std::vector<Figure>& outline) {
    if (outline.size() != 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const Figure& f = outline[i];
        const Figure& next = outline[(i + 1) % 4];
        if (f.kind != FigureKind::Segment) return std::nullopt;
        const bool horizontal = f.a.y == f.b.y;
        const bool vertical = f.a.x == f.b.x;
        if (horizontal == vertical) return std::nullopt;  // slanted, or a point
        if (f.b.x != next.a.x || f.b.y != next.a.y) return std::nullopt;
        const bool next_horizontal = next.a.y == next.b.y;
        if (horizontal == next_horizontal) return std::nullopt;  // sides must alternate
    }
    Box b{outline[0].a.x, outline[0].a.y, outline[0].a.x, outline[0].a.y};
    for (const Figure& f : outline) {
        const double x = f.b.x;
        const double y = f.b.y;
        b.min_x = std::min(b.min_x, x);
        b.max_x = std::max(b.max_x, x);
        b.min_y = std::min(b.min_y, y);
        b.max_y = std::max(b.max_y, y);
    }
    // A sliver rectangle makes the rays meet both sides within EPS: the general test.
    const double min_side = 4 * Eps();
    if (b.max_x - b.min_x <= min_side || b.max_y - b.min_y <= min_side) return std::nullopt;
    return b;
}

// A ray along x from P meets the two vertical sides, and only them (the horizontal ones
// are parallel to it). The first ray that does not meet a side at all answers outside;
// a ray that meets exactly one side answers inside. Worked through for the four rays,
// that is the box grown by EPS on every side, border included.
Placement PointInRectangle(KsPoint p, const Box& r) {
    const double e = Eps();
    const bool inside = p.x >= r.min_x - e && p.x <= r.max_x + e && p.y >= r.min_y - e && p.y <= r.max_y + e;
    return inside ? Placement::Inside : Placement::Outside;
}

std::optional<Placement> PlaceClearOfRectangle(const Box& f, const Box& r) {
    const double m = 2 * Eps();
    if (f.min_x > r.min_x + m && f.max_x < r.max_x - m && f.min_y > r.min_y + m && f.max_y < r.max_y - m)
        return Placement::Inside;
    if (f.max_x < r.min_x - m || f.min_x > r.max_x + m || f.max_y < r.min_y - m || f.min_y > r.max_y + m)
        return Placement::Outside;
    return std::nullopt;
}

}  // namespace tessil
