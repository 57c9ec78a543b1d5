#include "figure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace tessil {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Angle brought into [0, 2π) by plain arithmetic (no trigonometry round trip).
double Wrap(double a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a;
}

bool IsFullTurn(double start, double end) {
    const double sweep = std::abs(end - start);
    return sweep <= EpsAngle() || sweep >= kTwoPi - EpsAngle();
}

// Counter-clockwise from start to end, exact comparison.
bool AngleInSweep(double angle, double start, double end) {
    const double span = Wrap(end - start);
    return Wrap(angle - start) <= span;
}

bool IsArcLike(const Figure& f) { return f.kind == FigureKind::Arc || f.kind == FigureKind::EllArc; }

// #7: the library places a point on an arc when its direction is within EPSANGLE of
// an end. On an arc of radius r that admits points up to r·EPSANGLE away from the arc,
// which for large arcs is far more than EPS: an arc ending just outside the outline
// would then "cross" it and be erased whole. A reported point counts here only when it
// lies in the arc's sweep or within EPS of one of its ends.
bool OnPieceWithinEps(const Figure& f, KsPoint x) {
    if (!IsArcLike(f) || IsFullTurn(f.start, f.end)) return true;
    double dir = 0;
    if (KsCAL2APP(f.a, x, &dir) == 0) return false;  // the centre is on no arc
    if (AngleInSweep(dir, f.start, f.end)) return true;
    return SamePoint(x, PointAtAngle(f, f.start)) || SamePoint(x, PointAtAngle(f, f.end));
}

using Records = std::array<KsCrossPoint, 4>;

// The routine of the pair, lower kind first; the result is the number of leading
// records that lie on both figures (negative: refused).
int CallPairRoutine(const Figure& p, const Figure& q, Records& r) {
    int n = 0;
    using K = FigureKind;
    switch (p.kind) {
    case K::Segment:
        switch (q.kind) {
        case K::Segment: return KsCAL2CLL(p.a, p.b, q.a, q.b, r.data(), &n);
        case K::Circle: return KsCAL2CLC(p.a, p.b, q.a, q.radius, r.data(), &n);
        case K::Arc: return KsCAL2CLA(p.a, p.b, q.a, q.radius, q.start, q.end, r.data(), &n);
        case K::Ellipse: return KsCAL2CLE(p.a, p.b, q.a, q.b, q.ratio, r.data(), &n);
        case K::EllArc: return KsCAL2CLD(p.a, p.b, q.a, q.b, q.ratio, q.start, q.end, r.data(), &n);
        default: return 0;
        }
    case K::Circle:
        switch (q.kind) {
        case K::Circle: return KsCAL2CCC(p.a, p.radius, q.a, q.radius, r.data(), &n);
        case K::Arc: return KsCAL2CCA(p.a, p.radius, q.a, q.radius, q.start, q.end, r.data(), &n);
        case K::Ellipse: return KsCAL2CCE(p.a, p.radius, q.a, q.b, q.ratio, r.data(), &n);
        case K::EllArc: return KsCAL2CCD(p.a, p.radius, q.a, q.b, q.ratio, q.start, q.end, r.data(), &n);
        default: return 0;
        }
    case K::Arc:
        switch (q.kind) {
        case K::Arc:
            return KsCAL2CAA(p.a, p.radius, p.start, p.end, q.a, q.radius, q.start, q.end, r.data(), &n);
        case K::Ellipse:
            return KsCAL2CAE(p.a, p.radius, p.start, p.end, q.a, q.b, q.ratio, r.data(), &n);
        case K::EllArc:
            return KsCAL2CAD(p.a, p.radius, p.start, p.end, q.a, q.b, q.ratio, q.start, q.end, r.data(), &n);
        default: return 0;
        }
    case K::Ellipse:
        switch (q.kind) {
        case K::Ellipse: return KsCAL2CEE(p.a, p.b, p.ratio, q.a, q.b, q.ratio, r.data(), &n);
        case K::EllArc:
            return KsCAL2CED(p.a, p.b, p.ratio, q.a, q.b, q.ratio, q.start, q.end, r.data(), &n);
        default: return 0;
        }
    case K::EllArc:
        if (q.kind == K::EllArc)
            return KsCAL2CDD(p.a, p.b, p.ratio, p.start, p.end, q.a, q.b, q.ratio, q.start, q.end,
                             r.data(), &n);
        return 0;
    default: return 0;
    }
}

void Extend(Box& b, KsPoint p) {
    const double x = p.x;  // by value: the packed point's doubles may be misaligned
    const double y = p.y;
    b.min_x = std::min(b.min_x, x);
    b.max_x = std::max(b.max_x, x);
    b.min_y = std::min(b.min_y, y);
    b.max_y = std::max(b.max_y, y);
}

}  // namespace

Figure SegmentFigure(KsPoint p1, KsPoint p2) {
    Figure f;
    f.kind = FigureKind::Segment;
    f.a = p1;
    f.b = p2;
    return f;
}

Figure CircleFigure(KsPoint centre, double radius) {
    Figure f;
    f.kind = FigureKind::Circle;
    f.a = centre;
    f.radius = radius;
    return f;
}

Figure ArcFigure(KsPoint centre, double radius, double start, double end) {
    Figure f = CircleFigure(centre, radius);
    f.kind = FigureKind::Arc;
    f.start = start;
    f.end = end;
    return f;
}

Figure EllipseFigure(KsPoint centre, KsPoint axis_end, double ratio) {
    Figure f;
    f.kind = FigureKind::Ellipse;
    f.a = centre;
    f.b = axis_end;
    f.ratio = ratio;
    return f;
}

Figure EllArcFigure(KsPoint centre, KsPoint axis_end, double ratio, double start, double end) {
    Figure f = EllipseFigure(centre, axis_end, ratio);
    f.kind = FigureKind::EllArc;
    f.start = start;
    f.end = end;
    return f;
}

Figure FigureOfRecord(const KsElement& e) {
    switch (e.type) {
    case KS_LINE: return SegmentFigure(KsGet(e, ksf::line_p1), KsGet(e, ksf::line_p2));
    case KS_CIRCLE: return CircleFigure(KsGet(e, ksf::circle_center), KsGet(e, ksf::circle_radius));
    case KS_ARC:
        return ArcFigure(KsGet(e, ksf::arc_center), KsGet(e, ksf::arc_radius), KsGet(e, ksf::arc_start),
                         KsGet(e, ksf::arc_end));
    case KS_ELLIPSE:
        return EllipseFigure(KsGet(e, ksf::ell_center), KsGet(e, ksf::ell_axis_end), KsGet(e, ksf::ell_ratio));
    case KS_ELLARC:
        return EllArcFigure(KsGet(e, ksf::ell_center), KsGet(e, ksf::ell_axis_end), KsGet(e, ksf::ell_ratio),
                            KsGet(e, ksf::ell_start), KsGet(e, ksf::ell_end));
    default: return Figure{};
    }
}

Figure DrawnFigure(const KsElement& e) {
    Figure f = FigureOfRecord(e);
    const bool reversed = (e.type == KS_ARC && KsGet(e, ksf::arc_reverse) == 1) ||
                          (e.type == KS_ELLARC && KsGet(e, ksf::ell_reverse) == 1);
    if (reversed) std::swap(f.start, f.end);
    return f;
}

KsPoint PointAtAngle(const Figure& curve, double angle) {
    KsPoint p{};
    if (curve.kind == FigureKind::Ellipse || curve.kind == FigureKind::EllArc) {
        KsCALEllAngPoint2(curve.a, curve.b, curve.ratio, angle, &p);
        return p;
    }
    p.x = curve.a.x + curve.radius * std::cos(angle);
    p.y = curve.a.y + curve.radius * std::sin(angle);
    return p;
}

Box FigureBox(const Figure& f) {
    if (f.kind == FigureKind::Segment) {
        Box b{f.a.x, f.a.y, f.a.x, f.a.y};
        Extend(b, f.b);
        return b;
    }
    // Candidate extremes of the full curve, as directions seen from the centre.
    std::array<double, 4> extremes{0, std::numbers::pi / 2, std::numbers::pi, 3 * std::numbers::pi / 2};
    if (f.kind == FigureKind::Ellipse || f.kind == FigureKind::EllArc) {
        const double a = std::hypot(f.b.x - f.a.x, f.b.y - f.a.y);
        const double bb = a * f.ratio;
        const double th = std::atan2(f.b.y - f.a.y, f.b.x - f.a.x);
        // Curve parameters where dx/dt = 0 and dy/dt = 0, turned into directions.
        const double tx = std::atan2(-bb * std::sin(th), a * std::cos(th));
        const double ty = std::atan2(bb * std::cos(th), a * std::sin(th));
        const std::array<double, 4> params{tx, tx + std::numbers::pi, ty, ty + std::numbers::pi};
        for (std::size_t i = 0; i < 4; ++i)
            extremes[i] = th + std::atan2(bb * std::sin(params[i]), a * std::cos(params[i]));
    }
    const bool partial = (f.kind == FigureKind::Arc || f.kind == FigureKind::EllArc) && !IsFullTurn(f.start, f.end);
    Box b{};
    bool first = true;
    auto add = [&](KsPoint p) {
        if (first) {
            b = Box{p.x, p.y, p.x, p.y};
            first = false;
        } else {
            Extend(b, p);
        }
    };
    if (partial) {
        add(PointAtAngle(f, f.start));
        add(PointAtAngle(f, f.end));
    }
    for (double dir : extremes)
        if (!partial || AngleInSweep(Wrap(dir), f.start, f.end)) add(PointAtAngle(f, dir));
    return b;
}

void CrossFigures(const Figure& f, const Figure& g, CrossPoints& out) {
    out.clear();
    if (f.kind == FigureKind::None || g.kind == FigureKind::None) return;
    const bool swap = static_cast<int>(g.kind) < static_cast<int>(f.kind);
    const Figure& p = swap ? g : f;
    const Figure& q = swap ? f : g;
    Records r{};
    const int on_both = CallPairRoutine(p, q, r);
    for (int i = 0; i < on_both && i < 4; ++i) {
        const KsPoint x = r[static_cast<std::size_t>(i)].pt;
        if (OnPieceWithinEps(p, x) && OnPieceWithinEps(q, x)) out.push_back(KsPoint{x.x, x.y, 0});
    }
}

}  // namespace tessil
