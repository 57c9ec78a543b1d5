#include "cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace tessil {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// An angle in [0, 2π); a direction that rounding leaves just below a full turn is
// angle 0, so that a cut at angle 0 reached from above (2π) is stored as 0. (Only
// rounding: a cut that lies truly below 2π keeps its angle.)
double CanonicalAngle(double a) {
    const double n = NormalizeAngle(a);
    return kTwoPi - n <= 1e-12 ? 0.0 : n;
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

// ---- open figures: lines ----

// The line is cut at every crossing; each part that is not inside is kept as a piece
// (parts along the outline stay).
CutResult CutLine(const KsElement& r, const Region& region) {
    const KsPoint p1 = KsGet(r, ksf::line_p1);
    const KsPoint p2 = KsGet(r, ksf::line_p2);
    const Split split = SplitSegment(p1, p2, region);
    const double length = split.cuts.back();
    const auto at = [&](double d) {
        if (d <= 0) return p1;
        if (d >= length) return p2;
        const double f = d / length;
        return KsPoint{p1.x + f * (p2.x - p1.x), p1.y + f * (p2.y - p1.y), 0};
    };
    CutResult result;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < split.parts.size(); ++i) {
        if (split.parts[i] == Placement::Inside) {
            ++dropped;
            continue;
        }
        const KsPoint a = at(split.cuts[i]);
        const KsPoint b = at(split.cuts[i + 1]);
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

// The curve is cut at every crossing; each part that is not inside is kept as an arc
// or elliptic arc. The ends of an arc keep their stored angles exactly.
CutResult CutCurve(const KsElement& r, const CurveCut& c, const Region& region) {
    const Split split = SplitCurve(c.curve, region);
    const double s = c.curve.start;
    const auto angle = [&](std::size_t i) {
        if (!c.closed && i == 0) return c.sweep.start;
        if (!c.closed && i + 1 == split.cuts.size()) return c.sweep.end;
        return CanonicalAngle(s + split.origin + split.cuts[i]);
    };
    CutResult result;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < split.parts.size(); ++i) {
        if (split.parts[i] == Placement::Inside) {
            ++dropped;
            continue;
        }
        result.pieces.push_back(MakeCurvePiece(r, c, angle(i), angle(i + 1)));
    }
    if (dropped == 0) return CutResult{};
    result.outcome = result.pieces.empty() ? CutOutcome::Erased : CutOutcome::Cut;
    return result;
}

Placement ClassifyPiece(const Figure& curve, double s, double e, const Region& region) {
    if (curve.kind == FigureKind::Arc) return ClassifyArc(curve.a, curve.radius, s, e, region);
    return ClassifyEllArc(curve.a, curve.b, curve.ratio, s, e, region);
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
