#include "region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace tessil {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kRayLength = 9999999999.9;

// Distinct points, two points being the same when SamePoint holds.
class DistinctPoints {
public:
    explicit DistinctPoints(std::size_t capacity) : capacity_(capacity) {}
    // False when the point was already known.
    bool Add(KsPoint p) {
        for (const KsPoint& q : points_)
            if (SamePoint(p, q)) return false;
        if (points_.size() < capacity_) points_.push_back(p);
        return true;
    }
    std::size_t size() const { return points_.size(); }
    bool full() const { return points_.size() >= capacity_; }
    const KsPoint& operator[](std::size_t i) const { return points_[i]; }

private:
    std::size_t capacity_;
    std::vector<KsPoint> points_;
};

bool Within(double a, double b, double tol) { return std::abs(a - b) <= tol; }

bool SameCentre(KsPoint p, KsPoint q) { return Within(p.x, q.x, Eps()) && Within(p.y, q.y, Eps()); }

double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// The piece lies along this outline element: the same circle or ellipse, and the piece's
// sweep within the outline element's (a full circle or ellipse holds every piece of it).
bool IsAlongCurve(const Figure& outline, const Figure& piece, bool full, double sweep) {
    bool same = false;
    if (piece.kind == FigureKind::Arc) {
        same = (outline.kind == FigureKind::Circle || outline.kind == FigureKind::Arc) &&
               SameCentre(outline.a, piece.a) && Within(outline.radius, piece.radius, Eps());
    } else {
        same = (outline.kind == FigureKind::Ellipse || outline.kind == FigureKind::EllArc) &&
               SameCentre(outline.a, piece.a) && SameCentre(outline.b, piece.b) &&
               Within(outline.ratio, piece.ratio, Eps());
    }
    if (!same) return false;
    if (outline.kind == FigureKind::Circle || outline.kind == FigureKind::Ellipse) return true;
    if (full) return false;
    // Both as counter-clockwise runs; the piece's start and end within the outline arc's
    // run, to the angle tolerance.
    const double outline_sweep = Wrap(outline.end - outline.start);
    const double from = Wrap(piece.start - outline.start);
    const double slack = EpsAngle();
    const bool start_in = from <= outline_sweep + slack || from >= kTwoPi - slack;
    const double from_norm = from >= kTwoPi - slack ? 0.0 : from;
    return start_in && from_norm + sweep <= outline_sweep + slack;
}

// Cut positions, ascending, merged within EPS: the first and the last are the figure's
// own ends (0 and `last`); a position within EPS of an end or of the position before it
// is the same cut.
std::vector<double> MergeCuts(std::vector<double> inner, double last) {
    std::sort(inner.begin(), inner.end());
    std::vector<double> cuts{0.0};
    for (double c : inner) {
        if (c - cuts.back() <= Eps() || last - c <= Eps()) continue;
        cuts.push_back(c);
    }
    cuts.push_back(last);
    return cuts;
}

Placement PlaceFromParts(const Split& split) {
    bool inside = false, outside = false, along = false;
    for (Placement p : split.parts) {
        inside = inside || p == Placement::Inside;
        outside = outside || p == Placement::Outside;
        along = along || p == Placement::OnOutline;
    }
    if (!inside) return along && !outside ? Placement::OnOutline : Placement::Outside;
    // Wholly inside: a closed curve touching the outline from inside is inside; an open
    // figure with an end or a point on the outline crosses it.
    if (outside || along || (split.crossings > 0 && !split.closed)) return Placement::Crosses;
    return Placement::Inside;
}

std::optional<Placement> FastPath(const Figure& f, const Region& region) {
    if (!region.rectangle()) return std::nullopt;
    return PlaceClearOfRectangle(FigureBox(f), *region.rectangle());
}

}  // namespace

Region::Region(const std::vector<KsElement>& outline, bool rectangle_fast_path) {
    figures_.reserve(outline.size());
    for (const KsElement& e : outline) figures_.push_back(FigureOfRecord(e));
    last_is_line_ = !outline.empty() && outline.back().type == KS_LINE;
    for (const Figure& f : figures_) {
        if (f.kind == FigureKind::Segment) {
            ends_.push_back(f.a);
            ends_.push_back(f.b);
        } else if (f.kind == FigureKind::Arc || f.kind == FigureKind::EllArc) {
            ends_.push_back(PointAtAngle(f, f.start));
            ends_.push_back(PointAtAngle(f, f.end));
        }
    }
    if (rectangle_fast_path) rectangle_ = DetectRectangle(figures_);
}

namespace {

// Unit directions of the four rays along the axes: +x, −x, +y, −y.
constexpr std::array<std::array<double, 2>, 4> kAxes{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};

// How near the ray from P in direction (dx, dy) comes to a place where the library finds
// or misses a crossing only by its tolerance: an outline element's end point ahead of P
// (the library takes points up to EPS beyond an element's end), or a circle or ellipse
// that the ray's line only touches.
double RayClearance(KsPoint p, double dx, double dy, const Region& region) {
    double clearance = std::numeric_limits<double>::infinity();
    for (const KsPoint& q : region.ends()) {
        const double ahead = (q.x - p.x) * dx + (q.y - p.y) * dy;
        if (ahead < -2 * Eps()) continue;  // behind P: the ray does not come there
        clearance = std::min(clearance, std::abs((q.x - p.x) * dy - (q.y - p.y) * dx));
    }
    for (const Figure& f : region.figures()) {
        if (f.kind == FigureKind::None || f.kind == FigureKind::Segment) continue;
        // Half the curve's width across the ray, and the ray's offset from its centre.
        double half = f.radius;
        if (f.kind == FigureKind::Ellipse || f.kind == FigureKind::EllArc) {
            const double a = std::hypot(f.b.x - f.a.x, f.b.y - f.a.y);
            const double ux = a > 0 ? (f.b.x - f.a.x) / a : 1, uy = a > 0 ? (f.b.y - f.a.y) / a : 0;
            const double across_u = -dy * ux + dx * uy;   // normal of the ray · first axis
            const double across_v = -dy * -uy + dx * ux;  // normal of the ray · second axis
            half = std::hypot(a * across_u, a * f.ratio * across_v);
        }
        const double offset = std::abs((f.a.x - p.x) * dy - (f.a.y - p.y) * dx);
        clearance = std::min(clearance, std::abs(offset - half));
    }
    return clearance;
}

// P lies on an outline element, within EPS.
bool OnOutline(KsPoint p, const Region& region) {
    for (const Figure& f : region.figures()) {
        int pos = KS_POS_NONE;
        switch (f.kind) {
        case FigureKind::Segment: KsCALChkSegment(f.a, f.b, p, &pos); break;
        case FigureKind::Circle: KsCALChkCircle(f.a, f.radius, 0, 0, p, &pos); break;
        case FigureKind::Arc: KsCALChkCircle(f.a, f.radius, f.start, f.end, p, &pos); break;
        case FigureKind::Ellipse: KsCALChkEllipse(f.a, f.b, f.ratio, 0, 0, p, &pos); break;
        case FigureKind::EllArc: KsCALChkEllipse(f.a, f.b, f.ratio, f.start, f.end, p, &pos); break;
        default: break;
        }
        if (pos == KS_POS_INSIDE || pos == KS_POS_AT_START || pos == KS_POS_AT_END) return true;
    }
    return false;
}

// The angle by which the four rays from P are turned away from the axes (see
// PointInRegion): 0 when the axes are clear or P lies on the outline.
double RayTurn(KsPoint p, const Region& region) {
    const auto worst = [&](double t) {
        double w = std::numeric_limits<double>::infinity();
        for (int r = 0; r < 4; ++r) {
            const double a = t + r * std::numbers::pi / 2;
            w = std::min(w, RayClearance(p, t == 0 ? kAxes[r][0] : std::cos(a), t == 0 ? kAxes[r][1] : std::sin(a),
                                         region));
        }
        return w;
    };
    if (worst(0) > 2 * Eps() || OnOutline(p, region)) return 0;
    double turn = 0, best = -1;
    for (int k = 1; k <= 24; ++k) {
        const double t = k * 0.0617;  // well away from the axes and from each other
        const double w = worst(t);
        if (w > 2 * Eps()) return t;
        if (w > best) {
            best = w;
            turn = t;
        }
    }
    return turn;
}

}  // namespace

// Four rays from P; a ray that meets nothing answers outside, a ray that meets one
// line of the outline once answers inside, and otherwise the rays vote: an even count
// of crossings is a vote for outside, and more than two such votes make P outside.
//
// The rays run along the axes unless one of them passes within 2·EPS of an outline
// element's end or touches a curve of the outline within 2·EPS: there the library's
// tolerance decides whether the ray meets one element, both or none, whatever the
// outline does, and a point far outside was found inside (a single crossing near a
// corner). The four rays are then turned together by the first angle of a fixed list
// that clears every such place, or else by the one that comes farthest from them. A
// point on the outline itself keeps the rays along the axes (its own crossing counts).
Placement PointInRegion(KsPoint p, const Region& region) {
    if (region.rectangle()) return PointInRectangle(p, *region.rectangle());
    const double turn = RayTurn(p, region);
    int outside_votes = 0;
    CrossPoints found;
    for (std::size_t r = 0; r < 4; ++r) {
        // The same order as along the axes (+x, −x, +y, −y), turned together.
        const double c = std::cos(turn), sn = std::sin(turn);
        const double dx = turn == 0 ? kAxes[r][0] : kAxes[r][0] * c - kAxes[r][1] * sn;
        const double dy = turn == 0 ? kAxes[r][1] : kAxes[r][0] * sn + kAxes[r][1] * c;
        const KsPoint end{p.x + kRayLength * dx, p.y + kRayLength * dy, 0};
        const Figure ray = SegmentFigure(p, end);
        DistinctPoints x(30);
        bool touching = false;
        for (const Figure& o : region.figures()) {
            CrossFigures(ray, o, found);
            for (const KsPoint& q : found)
                if (!x.Add(q)) touching = true;
        }
        if (x.size() == 0) return Placement::Outside;
        if (x.size() == 1 && !touching && region.last_is_line()) return Placement::Inside;
        if (x.size() % 2 == 0) ++outside_votes;
    }
    return outside_votes <= 2 ? Placement::Inside : Placement::Outside;
}

// Every crossing of the segment with the outline counts, in order along the segment;
// each part between two crossings is placed by its midpoint, and a part that runs
// along an outline line lies on the outline.
Split SplitSegment(KsPoint p1, KsPoint p2, const Region& region) {
    Split split;
    const double length = Distance(p1, p2);
    if (length == 0) {  // not longer than EPS: a point
        split.cuts = {0.0, 0.0};
        split.parts = {PointInRegion(p1, region)};
        return split;
    }
    const double ux = (p2.x - p1.x) / length;
    const double uy = (p2.y - p1.y) / length;
    const auto along = [&](KsPoint q) { return std::clamp((q.x - p1.x) * ux + (q.y - p1.y) * uy, 0.0, length); };
    const auto off_line = [&](KsPoint q) { return std::abs((q.x - p1.x) * uy - (q.y - p1.y) * ux); };

    std::vector<double> inner;
    std::vector<std::pair<double, double>> overlaps;  // runs along outline lines
    CrossPoints found;
    const Figure piece = SegmentFigure(p1, p2);
    for (const Figure& o : region.figures()) {
        if (o.kind == FigureKind::Segment) {
            KsCrossPoint cp{};
            int count = 0;
            const int on_both = KsCAL2CLL(p1, p2, o.a, o.b, &cp, &count);
            if (count == 1) {
                if (on_both == 1) inner.push_back(along(cp.pt));
                continue;
            }
            // Parallel within the angle tolerance. Not on the same line: the two may
            // still cross at a very shallow angle, which the library does not compute.
            if (off_line(o.a) > Eps() || off_line(o.b) > Eps()) {
                const double ex = o.b.x - o.a.x, ey = o.b.y - o.a.y;
                const double denom = ux * ey - uy * ex;
                if (denom == 0) continue;
                const double t = ((o.a.x - p1.x) * ey - (o.a.y - p1.y) * ex) / denom;  // along the segment
                const double side = std::hypot(ex, ey);
                const double u = ((o.a.x - p1.x) * uy - (o.a.y - p1.y) * ux) / denom;  // along the side, 0..1
                if (t >= -Eps() && t <= length + Eps() && u >= -Eps() / side && u <= 1 + Eps() / side)
                    inner.push_back(std::clamp(t, 0.0, length));
                continue;
            }
            // On the same line: the common run is a part of its own.
            const double from = along(o.a), to = along(o.b);
            const double lo = std::min(from, to), hi = std::max(from, to);
            if (hi - lo <= Eps()) continue;
            overlaps.push_back({lo, hi});
            inner.push_back(lo);
            inner.push_back(hi);
            continue;
        }
        CrossFigures(piece, o, found);
        for (const KsPoint& q : found) inner.push_back(along(q));
    }
    split.crossings = static_cast<int>(inner.size());
    split.cuts = MergeCuts(std::move(inner), length);
    for (std::size_t i = 0; i + 1 < split.cuts.size(); ++i) {
        const double mid = (split.cuts[i] + split.cuts[i + 1]) / 2;
        const bool on_outline = std::any_of(overlaps.begin(), overlaps.end(), [&](const auto& r) {
            return mid >= r.first && mid <= r.second;
        });
        split.parts.push_back(on_outline ? Placement::OnOutline
                                         : PointInRegion(KsPoint{p1.x + mid * ux, p1.y + mid * uy, 0}, region));
    }
    return split;
}

// Arcs and elliptic arcs alike; `curve` carries the kind (Arc or EllArc) and the angles,
// counter-clockwise from start to end. Cut positions are angles from the start (the
// length tolerance serves for angles too); every crossing counts.
Split SplitCurve(const Figure& curve, const Region& region) {
    Split split;
    const double s = curve.start;
    const bool full = std::abs(s - curve.end) >= kTwoPi - Eps();
    const double sweep = full ? kTwoPi : Wrap(curve.end - s);
    for (const Figure& o : region.figures()) {
        if (IsAlongCurve(o, curve, full, sweep)) {
            split.cuts = {0.0, sweep};
            split.parts = {Placement::OnOutline};
            return split;
        }
    }
    Figure crossing_figure = curve;
    if (full) crossing_figure.kind = curve.kind == FigureKind::Arc ? FigureKind::Circle : FigureKind::Ellipse;
    std::vector<double> inner;
    CrossPoints found;
    for (const Figure& o : region.figures()) {
        CrossFigures(crossing_figure, o, found);
        for (const KsPoint& q : found) {
            // The direction of the crossing seen from the centre, as it is: the library's
            // direction (KsCAL2APP) rounds coordinate differences below EPSANGLE to an
            // axis, which on a small curve moves the cut by EPSANGLE / radius.
            if (SamePoint(curve.a, q)) continue;  // at the centre: on no curve
            double from_start = Wrap(std::atan2(q.y - curve.a.y, q.x - curve.a.x) - s);
            if (!full && from_start > sweep) {
                // Within the tolerance beyond an end: at that end.
                from_start = kTwoPi - from_start < from_start - sweep ? 0.0 : sweep;
            }
            inner.push_back(from_start);
        }
    }
    split.crossings = static_cast<int>(inner.size());
    split.closed = full;
    if (full && !inner.empty()) {
        // Around a closed curve the cuts start at the first crossing.
        std::sort(inner.begin(), inner.end());
        const double first = inner.front();
        for (double& c : inner) c -= first;
        std::vector<double> cuts = MergeCuts(std::move(inner), kTwoPi);
        split.origin = first;
        split.cuts = std::move(cuts);
    } else {
        split.cuts = MergeCuts(std::move(inner), sweep);
    }
    for (std::size_t i = 0; i + 1 < split.cuts.size(); ++i) {
        const double mid = s + split.origin + (split.cuts[i] + split.cuts[i + 1]) / 2;
        split.parts.push_back(PointInRegion(PointAtAngle(curve, mid), region));
    }
    return split;
}

Placement ClassifySegment(KsPoint p1, KsPoint p2, const Region& region) {
    if (auto fast = FastPath(SegmentFigure(p1, p2), region)) return *fast;
    return PlaceFromParts(SplitSegment(p1, p2, region));
}

Placement ClassifyArc(KsPoint centre, double radius, double start, double end, const Region& region) {
    const Figure arc = ArcFigure(centre, radius, start, end);
    if (auto fast = FastPath(arc, region)) return *fast;
    return PlaceFromParts(SplitCurve(arc, region));
}

Placement ClassifyEllArc(KsPoint centre, KsPoint axis_end, double ratio, double start, double end,
                         const Region& region) {
    const Figure arc = EllArcFigure(centre, axis_end, ratio, start, end);
    if (auto fast = FastPath(arc, region)) return *fast;
    return PlaceFromParts(SplitCurve(arc, region));
}

}  // namespace tessil
