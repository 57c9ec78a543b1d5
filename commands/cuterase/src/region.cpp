#include "region.h"

#include <algorithm>
#include <array>
#include <cmath>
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
    if (rectangle_fast_path) rectangle_ = DetectRectangle(figures_);
}

// Four rays from P; a ray that meets nothing answers outside, a ray that meets one
// line of the outline once answers inside, and otherwise the rays vote: an even count
// of crossings is a vote for outside, and more than two such votes make P outside.
Placement PointInRegion(KsPoint p, const Region& region) {
    if (region.rectangle()) return PointInRectangle(p, *region.rectangle());
    static constexpr std::array<std::array<double, 2>, 4> kDirections{
        {{kRayLength, 0}, {-kRayLength, 0}, {0, kRayLength}, {0, -kRayLength}}};
    int outside_votes = 0;
    CrossPoints found;
    for (const auto& d : kDirections) {
        const Figure ray = SegmentFigure(p, KsPoint{p.x + d[0], p.y + d[1], 0});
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
            // Parallel: on the same line, the common run is a part of its own.
            if (off_line(o.a) > Eps() || off_line(o.b) > Eps()) continue;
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
