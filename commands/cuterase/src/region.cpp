#include "region.h"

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

Placement InsideOrOutside(KsPoint p, const Region& region) { return PointInRegion(p, region); }

// Same test, answering Crosses for a point inside (pieces with an end on the outline).
Placement CrossesOrOutside(KsPoint p, const Region& region) {
    return PointInRegion(p, region) == Placement::Inside ? Placement::Crosses : Placement::Outside;
}

KsPoint Toward(KsPoint from, KsPoint to, double distance) {
    double dir = 0;
    KsCAL2APP(from, to, &dir);
    return KsPoint{from.x + distance * std::cos(dir), from.y + distance * std::sin(dir), 0};
}

// A segment parallel to an outline line: overlap decides at once, or the line is passed
// over (nullopt).
std::optional<Placement> ParallelOverlap(KsPoint p1, KsPoint p2, const Figure& line) {
    int pos1 = 99;
    KsCALChkSegment(line.a, line.b, p1, &pos1);
    if (pos1 == 1 || pos1 == 2 || pos1 == 3) {
        int pos2 = 99;
        KsCALChkSegment(line.a, line.b, p2, &pos2);
        if (pos1 == 1 && pos2 == 4) return Placement::Crosses;
        if (pos2 == 4) return std::nullopt;  // from an end of the outline line outwards
        return Placement::OnOutline;
    }
    if (pos1 == 4) {
        int pos2 = 99;
        KsCALChkSegment(line.a, line.b, p2, &pos2);
        if (pos2 == 1) return Placement::Crosses;
    }
    return std::nullopt;
}

bool Within(double a, double b, double tol) { return std::abs(a - b) <= tol; }

bool SameCentre(KsPoint p, KsPoint q) { return Within(p.x, q.x, Eps()) && Within(p.y, q.y, Eps()); }

// The piece lies along this outline element (same circle or arc, same ellipse or
// elliptic arc).
bool IsSameCurve(const Figure& outline, const Figure& piece, bool full) {
    if (piece.kind == FigureKind::Arc) {
        if (full)
            return outline.kind == FigureKind::Circle && SameCentre(outline.a, piece.a) &&
                   Within(outline.radius, piece.radius, Eps());
        return outline.kind == FigureKind::Arc && SameCentre(outline.a, piece.a) &&
               Within(outline.start, piece.start, EpsAngle()) && Within(outline.end, piece.end, EpsAngle()) &&
               Within(outline.radius, piece.radius, Eps());
    }
    const bool same_ellipse = SameCentre(outline.a, piece.a) && SameCentre(outline.b, piece.b) &&
                              Within(outline.ratio, piece.ratio, Eps());
    if (full) return outline.kind == FigureKind::Ellipse && same_ellipse;
    return outline.kind == FigureKind::EllArc && same_ellipse && Within(outline.start, piece.start, Eps()) &&
           Within(outline.end, piece.end, Eps());
}

// Arcs and elliptic arcs alike; `curve` carries the kind (Arc or EllArc) and the angles.
Placement ClassifyCurve(const Figure& curve, const Region& region) {
    const double s = curve.start;
    const double e = curve.end;
    const bool full = std::abs(s - e) >= kTwoPi - Eps();
    Figure crossing_figure = curve;
    if (full) crossing_figure.kind = curve.kind == FigureKind::Arc ? FigureKind::Circle : FigureKind::Ellipse;

    DistinctPoints x(2);
    CrossPoints found;
    for (const Figure& o : region.figures()) {
        if (IsSameCurve(o, curve, full)) return Placement::OnOutline;
        if (x.full()) continue;  // two crossings known: the rest only for the same-curve check
        CrossFigures(crossing_figure, o, found);
        for (const KsPoint& p : found) x.Add(p);
    }
    const KsPoint start_pt = PointAtAngle(curve, s);
    const KsPoint end_pt = PointAtAngle(curve, e);
    if (x.size() == 0) return InsideOrOutside(start_pt, region);
    if (x.size() == 1) {
        if (full) return InsideOrOutside(curve.a, region);
        if (SamePoint(x[0], start_pt)) return InsideOrOutside(end_pt, region);
        if (SamePoint(x[0], end_pt)) return InsideOrOutside(start_pt, region);
        return Placement::Crosses;
    }
    if (full) return Placement::Crosses;
    const bool ends = (SamePoint(x[0], start_pt) && SamePoint(x[1], end_pt)) ||
                      (SamePoint(x[1], start_pt) && SamePoint(x[0], end_pt));
    if (ends) {
        const double mid = s > e ? (s + e + kTwoPi) / 2 : (s + e) / 2;
        return InsideOrOutside(PointAtAngle(curve, mid), region);
    }
    if (SamePoint(x[0], start_pt) || SamePoint(x[1], start_pt))
        return CrossesOrOutside(PointAtAngle(curve, s + 2 * EpsAngle()), region);
    if (SamePoint(x[0], end_pt) || SamePoint(x[1], end_pt))
        return CrossesOrOutside(PointAtAngle(curve, e - 2 * EpsAngle()), region);
    return Placement::Crosses;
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

Placement ClassifySegment(KsPoint p1, KsPoint p2, const Region& region) {
    if (auto fast = FastPath(SegmentFigure(p1, p2), region)) return *fast;
    DistinctPoints x(2);
    CrossPoints found;
    const Figure piece = SegmentFigure(p1, p2);
    for (const Figure& o : region.figures()) {
        if (o.kind == FigureKind::Segment) {
            KsCrossPoint cp{};
            int count = 0;
            const int on_both = KsCAL2CLL(p1, p2, o.a, o.b, &cp, &count);
            if (count == 0) {
                if (auto overlap = ParallelOverlap(p1, p2, o)) return *overlap;
                continue;
            }
            if (on_both == 1) x.Add(cp.pt);
            continue;
        }
        CrossFigures(piece, o, found);
        for (const KsPoint& q : found) x.Add(q);
    }
    if (x.size() == 0) return InsideOrOutside(p1, region);
    if (x.size() == 1) {
        if (SamePoint(x[0], p1)) return InsideOrOutside(p2, region);
        if (SamePoint(x[0], p2)) return InsideOrOutside(p1, region);
        return Placement::Crosses;
    }
    const bool ends = (SamePoint(x[0], p1) && SamePoint(x[1], p2)) || (SamePoint(x[1], p1) && SamePoint(x[0], p2));
    if (ends) return CrossesOrOutside(KsPoint{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2, 0}, region);
    if (SamePoint(x[0], p1) || SamePoint(x[1], p1)) return CrossesOrOutside(Toward(p1, p2, 2 * Eps()), region);
    if (SamePoint(x[0], p2) || SamePoint(x[1], p2)) return CrossesOrOutside(Toward(p2, p1, 2 * Eps()), region);
    return Placement::Crosses;
}

Placement ClassifyArc(KsPoint centre, double radius, double start, double end, const Region& region) {
    const Figure arc = ArcFigure(centre, radius, start, end);
    if (auto fast = FastPath(arc, region)) return *fast;
    return ClassifyCurve(arc, region);
}

Placement ClassifyEllArc(KsPoint centre, KsPoint axis_end, double ratio, double start, double end,
                         const Region& region) {
    const Figure arc = EllArcFigure(centre, axis_end, ratio, start, end);
    if (auto fast = FastPath(arc, region)) return *fast;
    return ClassifyCurve(arc, region);
}

}  // namespace tessil
