#include "cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace tessil {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// An angle in [0, 2π); a direction within EPSANGLE below a full turn is angle 0, so that
// a cut at angle 0 reached from above (2π) is stored as 0.
double CanonicalAngle(double a) {
    const double n = NormalizeAngle(a);
    return kTwoPi - n <= EpsAngle() ? 0.0 : n;
}

// The arc or elliptic arc as it is drawn, counter-clockwise from start to end.
struct Sweep {
    double start;
    double end;
    bool reversed;  // stored with reverse = 1: start and end swapped in the record
};

Sweep SweepOf(double stored_start, double stored_end, std::uint16_t reverse) {
    if (reverse == 1) return Sweep{stored_end, stored_start, true};
    return Sweep{stored_start, stored_end, false};
}

// Every crossing of the figure with the outline, in outline order.
CrossPoints CrossingsWithOutline(const Figure& f, const Region& region) {
    CrossPoints all;
    CrossPoints found;
    for (const Figure& o : region.figures()) {
        CrossFigures(f, o, found);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

// Values that differ by more than EPS from every value kept before, ascending. Around
// a closed curve, angles just below 2π and just above 0 are the same cut.
std::vector<double> DistinctAscending(const std::vector<double>& values, bool circular) {
    const auto apart = [circular](double u, double v) {
        const double d = std::abs(u - v);
        return circular ? std::min(d, kTwoPi - d) : d;
    };
    std::vector<double> kept;
    for (double v : values) {
        const bool known = std::any_of(kept.begin(), kept.end(), [&](double k) { return apart(v, k) <= Eps(); });
        if (!known) kept.push_back(v);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

// ---- open figures: lines ----

CutResult CutLine(const KsElement& r, const Region& region) {
    const KsPoint p1 = KsGet(r, ksf::line_p1);
    const KsPoint p2 = KsGet(r, ksf::line_p2);
    CrossPoints points = CrossingsWithOutline(SegmentFigure(p1, p2), region);
    points.push_back(p1);
    points.push_back(p2);

    // Points along the line, by their distance from p1 (first come, first kept).
    std::vector<std::pair<double, KsPoint>> along;
    for (const KsPoint& p : points) {
        const double d = Distance(p1, p);
        const bool known = std::any_of(along.begin(), along.end(),
                                       [&](const auto& k) { return std::abs(d - k.first) <= Eps(); });
        if (!known) along.emplace_back(d, p);
    }
    std::sort(along.begin(), along.end(), [](const auto& u, const auto& v) { return u.first < v.first; });

    CutResult result;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i + 1 < along.size(); ++i) {
        const KsPoint a = along[i].second;
        const KsPoint b = along[i + 1].second;
        if (CountsInside(ClassifySegment(a, b, region))) {
            ++dropped;
            continue;
        }
        KsElement piece = r;
        KsSet(piece, ksf::line_p1, KsPoint{a.x, a.y, p1.aux});
        KsSet(piece, ksf::line_p2, KsPoint{b.x, b.y, p2.aux});
        result.pieces.push_back(piece);
    }
    if (dropped == 0) return CutResult{};
    result.outcome = result.pieces.empty() ? CutOutcome::Erased : CutOutcome::Cut;
    return result;
}

// ---- curves: circles and arcs, ellipses and elliptic arcs ----

struct CurveCut {
    Figure curve;         // kind Arc or EllArc; a full curve has start 0, end 2π
    bool closed;          // circle or ellipse
    Sweep sweep;          // of an arc; unused for closed curves
};

// Angles at which the curve is cut, ascending; for a closed curve the first angle is
// repeated at the end so that the last piece wraps through angle 0.
std::vector<double> CutAngles(const CurveCut& c, const Region& region) {
    Figure crossing = c.curve;
    if (c.closed) crossing.kind = c.curve.kind == FigureKind::Arc ? FigureKind::Circle : FigureKind::Ellipse;
    std::vector<double> angles;
    for (const KsPoint& x : CrossingsWithOutline(crossing, region)) {
        double a = 0;
        if (KsCAL2APP(c.curve.a, x, &a) == 1) angles.push_back(a);
    }
    if (!c.closed) {
        const double s = c.sweep.start;
        const double e = c.sweep.end;
        angles.push_back(s);
        angles.push_back(e);
        std::vector<double> inside_sweep;
        for (double a : angles) {
            const bool keep = s <= e ? (a >= s && a <= e) : (a >= s || a <= e);
            if (keep) inside_sweep.push_back(a < s ? a + kTwoPi : a);
        }
        angles = std::move(inside_sweep);
    }
    angles = DistinctAscending(angles, c.closed);
    if (c.closed && !angles.empty()) angles.push_back(angles.front());
    return angles;
}

Placement ClassifyPiece(const Figure& curve, double s, double e, const Region& region) {
    if (curve.kind == FigureKind::Arc) return ClassifyArc(curve.a, curve.radius, s, e, region);
    return ClassifyEllArc(curve.a, curve.b, curve.ratio, s, e, region);
}

KsElement MakeCurvePiece(const KsElement& r, const CurveCut& c, double s, double e) {
    KsElement piece = r;
    const bool circular = c.curve.kind == FigureKind::Arc;
    piece.type = circular ? KS_ARC : KS_ELLARC;
    const auto start_field = circular ? ksf::arc_start : ksf::ell_start;
    const auto end_field = circular ? ksf::arc_end : ksf::ell_end;
    const auto reverse_field = circular ? ksf::arc_reverse : ksf::ell_reverse;
    if (c.closed) {
        KsSet(piece, reverse_field, std::uint16_t{0});
    }
    if (!c.closed && c.sweep.reversed) std::swap(s, e);
    KsSet(piece, start_field, s);
    KsSet(piece, end_field, e);
    return piece;
}

CutResult CutCurve(const KsElement& r, const CurveCut& c, const Region& region) {
    std::vector<double> angles = CutAngles(c, region);
    // Fewer than two distinct cut angles: a curve that only touches the outline. There
    // is no piece to drop, so the element stays whole rather than vanish.
    if (angles.size() < 2 || (c.closed && angles.size() < 3)) return CutResult{};
    CutResult result;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i + 1 < angles.size(); ++i) {
        angles[i] = CanonicalAngle(angles[i]);
        angles[i + 1] = CanonicalAngle(angles[i + 1]);
        const double s = angles[i];
        const double e = angles[i + 1];
        if (CountsInside(ClassifyPiece(c.curve, s, e, region))) {
            ++dropped;
            continue;
        }
        result.pieces.push_back(MakeCurvePiece(r, c, s, e));
    }
    if (dropped == 0) return CutResult{};
    result.outcome = result.pieces.empty() ? CutOutcome::Erased : CutOutcome::Cut;
    return result;
}

std::optional<CurveCut> CurveOf(const KsElement& r) {
    switch (r.type) {
    case KS_CIRCLE:
        return CurveCut{ArcFigure(KsGet(r, ksf::circle_center), KsGet(r, ksf::circle_radius), 0, kTwoPi), true,
                        Sweep{0, kTwoPi, false}};
    case KS_ARC: {
        const Sweep w = SweepOf(KsGet(r, ksf::arc_start), KsGet(r, ksf::arc_end), KsGet(r, ksf::arc_reverse));
        return CurveCut{ArcFigure(KsGet(r, ksf::arc_center), KsGet(r, ksf::arc_radius), w.start, w.end), false, w};
    }
    case KS_ELLIPSE:
        return CurveCut{EllArcFigure(KsGet(r, ksf::ell_center), KsGet(r, ksf::ell_axis_end), KsGet(r, ksf::ell_ratio),
                                     0, kTwoPi),
                        true, Sweep{0, kTwoPi, false}};
    case KS_ELLARC: {
        const Sweep w = SweepOf(KsGet(r, ksf::ell_start), KsGet(r, ksf::ell_end), KsGet(r, ksf::ell_reverse));
        return CurveCut{EllArcFigure(KsGet(r, ksf::ell_center), KsGet(r, ksf::ell_axis_end), KsGet(r, ksf::ell_ratio),
                                     w.start, w.end),
                        false, w};
    }
    default: return std::nullopt;
    }
}

}  // namespace

Placement ClassifyElement(const KsElement& r, const Region& region) {
    if (r.type == KS_LINE) return ClassifySegment(KsGet(r, ksf::line_p1), KsGet(r, ksf::line_p2), region);
    const auto c = CurveOf(r);
    if (!c) return Placement::Outside;
    return ClassifyPiece(c->curve, c->curve.start, c->curve.end, region);
}

CutResult CutElement(const KsElement& r, const Region& region) {
    const Placement whole = ClassifyElement(r, region);
    if (whole == Placement::Outside || whole == Placement::OnOutline) return CutResult{};
    if (whole == Placement::Inside) return CutResult{CutOutcome::Erased, {}};
    if (r.type == KS_LINE) return CutLine(r, region);
    return CutCurve(r, *CurveOf(r), region);
}

bool IsDegeneratePiece(const KsElement& e) {
    const double eps = Eps();
    const auto short_sweep = [&](double s, double t) { return std::abs(s - t) <= eps; };
    switch (e.type) {
    case KS_LINE: return Distance(KsGet(e, ksf::line_p1), KsGet(e, ksf::line_p2)) == 0;
    case KS_POINT: return false;
    case KS_CIRCLE: return KsGet(e, ksf::circle_radius) <= eps;
    case KS_ARC:
        return KsGet(e, ksf::arc_radius) <= eps || short_sweep(KsGet(e, ksf::arc_start), KsGet(e, ksf::arc_end));
    case KS_TEXT: {
        const char* chars = KsTextChars(e);
        return KsGet(e, ksf::text_height) <= eps || chars == nullptr || chars[0] == '\0';
    }
    case KS_ELLIPSE:
        return Distance(KsGet(e, ksf::ell_center), KsGet(e, ksf::ell_axis_end)) == 0 || KsGet(e, ksf::ell_ratio) <= eps;
    case KS_ELLARC:
        return Distance(KsGet(e, ksf::ell_center), KsGet(e, ksf::ell_axis_end)) == 0 ||
               KsGet(e, ksf::ell_ratio) <= eps || short_sweep(KsGet(e, ksf::ell_start), KsGet(e, ksf::ell_end));
    default: return true;
    }
}

}  // namespace tessil
