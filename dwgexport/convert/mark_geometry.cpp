/*
 * Computes the points of the end marks (arrows, dots, half arrows, raised lines) drawn at both
 * ends of a line, arc or elliptic arc. ComputeElementEnds finds each end point and the direction,
 * in radians, that leads from that end into the element. ComputeEndMarks turns these into barb
 * points and raised-line points. LineEndShapes and DimensionEndShapes pick shapes by each end's
 * mark code and store them in a fixed-size MarkShapes. Other element types give no shapes.
 */
#include "convert/mark_geometry.h"

#include <cmath>

#include "convert/ellipse_path.h"

namespace quarnex {

namespace {

constexpr double kHalfPi = kPi / 2;
// Coordinate tolerance used for the near-vertical line test and the level-barbs test.
constexpr double kMarkTol = 0.001;

// Counter-clockwise tangent direction of the ellipse of `e` at the drawing point p.
double EllipseCcwTangent(const KsElement& e, Pt p) {
    const KsPoint c = KsGet(e, ksf::ell_center);
    const KsPoint ax = KsGet(e, ksf::ell_axis_end);
    // R is the distance from the centre to the axis end and serves as the first semi-axis; b
    // scales it by the stored ratio.
    const double R = std::hypot(ax.x - c.x, ax.y - c.y);
    const double theta = std::atan2(ax.y - c.y, ax.x - c.x);
    const double a = R, b = R * KsGet(e, ksf::ell_ratio);
    const double dx = p.x - c.x, dy = p.y - c.y;
    // Rotates p by -theta into the ellipse's own axes. Example: a circle with theta 0 and p at
    // (c.x+R, c.y) gives x=R and y=0, so the tangent is (0, R³), direction π/2.
    const double x = std::cos(theta) * dx + std::sin(theta) * dy;
    const double y = -std::sin(theta) * dx + std::cos(theta) * dy;
    // The gradient (x/a², y/b²) turned a quarter counter-clockwise.
    const double tx = -a * a * y, ty = b * b * x;
    // Rotates the tangent back by theta into drawing coordinates.
    return Direction(std::cos(theta) * tx - std::sin(theta) * ty, std::sin(theta) * tx + std::cos(theta) * ty);
}

// The opposite direction, in [0, 2π).
double Opposite(double a) { return Direction(std::cos(a + kPi), std::sin(a + kPi)); }

Pt Add(Pt p, double k, Pt v) { return Pt{p.x + k * v.x, p.y + k * v.y}; }

// Places a segment of length L next to each end, offset by h along a normal, with the start and
// end on opposite sides. A zero-length line leaves u and n at zero, so all four points sit on the
// end points.
void RaisedOnLine(const KsElement& e, const MarkSizes& z, EndMarks& m) {
    const KsPoint p1 = KsGet(e, ksf::line_p1), p2 = KsGet(e, ksf::line_p2);
    const double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
    Pt u{0, 0};
    if (len > 0) u = Pt{(p2.x - p1.x) / len, (p2.y - p1.y) / len};
    const double mx = (p1.x + p2.x) / 2;
    Pt n = u.x > 0 ? Pt{-u.y, u.x} : Pt{u.y, -u.x};  // the normal with a positive y
    // The test holds when the x values of the two ends differ by less than twice kMarkTol.
    // Example: (0,0) to (10,0) with h 3 and L 6 gives s0 (0,3), s1 (6,3), e0 (10,-3), e1 (4,-3).
    if (std::fabs(p1.x - mx) < kMarkTol) n = u.y > 0 ? Pt{-u.y, u.x} : Pt{u.y, -u.x};  // upright: negative x
    const double h = z.raised_height, L = z.raised_length;
    m.raised_s0 = Add(Pt{p1.x, p1.y}, h, n);
    m.raised_s1 = Add(m.raised_s0, L, u);
    m.raised_e0 = Add(Pt{p2.x, p2.y}, -h, n);
    m.raised_e1 = Add(m.raised_e0, -L, u);
}

// Uses the ends' start and end angles for both arcs and elliptic arcs. n points toward the centre.
// The side is chosen by whether psi is in (π/2, 3π/2], and the end takes the opposite side from
// the start.
void RaisedOnArc(const ElementEnds& ends, const MarkSizes& z, EndMarks& m) {
    const double h = z.raised_height, L = z.raised_length;
    auto at = [&](double angle, bool start, Pt p, Pt& q0, Pt& q1) {
        double a = std::fmod(angle, kTwoPi);
        if (a < 0) a += kTwoPi;
        const double psi = a + kHalfPi;
        const Pt t{std::cos(psi), std::sin(psi)};
        const Pt n{-std::sin(psi), std::cos(psi)};
        const bool upper = kHalfPi < psi && psi <= 3 * kHalfPi;
        const double w = start ? (upper ? -1.0 : 1.0) : (upper ? 1.0 : -1.0);
        q0 = Add(p, w * h, n);
        q1 = Add(q0, start ? L : -L, t);
    };
    at(ends.start_angle, true, ends.ps, m.raised_s0, m.raised_s1);
    at(ends.end_angle, false, ends.pe, m.raised_e0, m.raised_e1);
}

}  // namespace

// Returns false and leaves o unchanged for any type other than line, arc and elliptic arc.
bool ComputeElementEnds(const KsElement& e, ElementEnds& o) {
    switch (e.type) {
    case KS_LINE: {
        const KsPoint p1 = KsGet(e, ksf::line_p1), p2 = KsGet(e, ksf::line_p2);
        o.ps = Pt{p1.x, p1.y};
        o.pe = Pt{p2.x, p2.y};
        o.us = Direction(p2.x - p1.x, p2.y - p1.y);
        o.ue = Opposite(o.us);
        return true;
    }
    case KS_ARC: {
        const KsPoint c = KsGet(e, ksf::arc_center);
        const double r = KsGet(e, ksf::arc_radius);
        double as = KsGet(e, ksf::arc_start), ae = KsGet(e, ksf::arc_end);
        // A reversed arc swaps its angles, so ps lies at the stored end angle.
        if (KsGet(e, ksf::arc_reverse) == 1) std::swap(as, ae);
        o.ps = Pt{c.x + r * std::cos(as), c.y + r * std::sin(as)};
        o.pe = Pt{c.x + r * std::cos(ae), c.y + r * std::sin(ae)};
        // The counter-clockwise tangent at the start and the clockwise tangent at the end, so both
        // directions lead into the arc.
        o.us = Direction(-std::sin(as), std::cos(as));
        o.ue = Direction(std::sin(ae), -std::cos(ae));
        o.start_angle = as;
        o.end_angle = ae;
        return true;
    }
    case KS_ELLARC: {
        const double as = KsGet(e, ksf::ell_start), ae = KsGet(e, ksf::ell_end);
        o.ps = EllipsePointAt(e, as);
        o.pe = EllipsePointAt(e, ae);
        const double ts = EllipseCcwTangent(e, o.ps);
        const double te = Opposite(EllipseCcwTangent(e, o.pe));
        const bool reversed = KsGet(e, ksf::ell_reverse) == 1;
        // Reversal flips both directions but not the end points.
        o.us = reversed ? Opposite(ts) : ts;
        o.ue = reversed ? Opposite(te) : te;
        o.start_angle = as;
        o.end_angle = ae;
        return true;
    }
    default:
        return false;
    }
}

// Barbs lie at `length` from the tip, at phi±alpha. Example: tip (0,0), phi 0, alpha π/6, length 4
// gives (3.46, 2) and (3.46, -2).
void ArrowBarbs(Pt tip, double phi, double alpha, double length, Pt& b1, Pt& b2) {
    b1 = Pt{tip.x + length * std::cos(phi + alpha), tip.y + length * std::sin(phi + alpha)};
    b2 = Pt{tip.x + length * std::cos(phi - alpha), tip.y + length * std::sin(phi - alpha)};
}

// angle and length set only the barbs. The raised points always come from z.
bool ComputeEndMarks(const KsElement& e, double angle, double length, const MarkSizes& z, EndMarks& m) {
    ElementEnds ends;
    if (!ComputeElementEnds(e, ends)) return false;
    m.ps = ends.ps;
    m.pe = ends.pe;
    ArrowBarbs(ends.ps, ends.us, angle, length, m.bs1, m.bs2);
    ArrowBarbs(ends.pe, ends.ue, angle, length, m.be1, m.be2);
    if (e.type == KS_LINE)
        RaisedOnLine(e, z, m);
    else
        RaisedOnArc(ends, z, m);
    return true;
}

namespace {

MarkShape LineShape(Pt a, Pt b) {
    MarkShape s;
    s.kind = MarkShape::Line;
    s.p[0] = a;
    s.p[1] = b;
    return s;
}

MarkShape DotShape(Pt c, const MarkSizes& z) {
    MarkShape s;
    s.kind = MarkShape::Circle;
    s.p[0] = c;
    s.radius = z.dot_radius;
    return s;
}

// Chooses one barb. When both barbs are level within kMarkTol, the start takes the smaller x and
// the end the larger. Otherwise the start takes the higher barb and the end the lower.
Pt HalfArrowBarb(bool start, Pt b1, Pt b2) {
    if (std::fabs(b1.y - b2.y) < kMarkTol) return (start ? b1.x < b2.x : b1.x > b2.x) ? b1 : b2;
    return (start ? b1.y > b2.y : b1.y < b2.y) ? b1 : b2;
}

// Unknown codes, and elements ComputeElementEnds rejects, add nothing. Arrows add two shapes per
// end, so both ends fit in kRoom.
void AddLineEnd(MarkShapes& out, const KsElement& e, const MarkSizes& z, int code, bool start) {
    EndMarks m;
    switch (code) {
    case kMarkArrow:
        if (!ComputeEndMarks(e, z.arrow_angle, z.arrow_length, z, m)) return;
        out.push_back(LineShape(start ? m.ps : m.pe, start ? m.bs1 : m.be1));
        out.push_back(LineShape(start ? m.ps : m.pe, start ? m.bs2 : m.be2));
        break;
    case kMarkDot:
        if (!ComputeEndMarks(e, z.arrow_angle, z.arrow_length, z, m)) return;
        out.push_back(DotShape(start ? m.ps : m.pe, z));
        break;
    case kMarkHalfArrow:
        // Half arrows use their own angle and length.
        if (!ComputeEndMarks(e, z.half_angle, z.half_length, z, m)) return;
        out.push_back(start ? LineShape(m.ps, HalfArrowBarb(true, m.bs1, m.bs2))
                            : LineShape(m.pe, HalfArrowBarb(false, m.be1, m.be2)));
        break;
    case kMarkRaised:
        if (!ComputeEndMarks(e, z.arrow_angle, z.arrow_length, z, m)) return;
        out.push_back(start ? LineShape(m.raised_s0, m.raised_s1) : LineShape(m.raised_e0, m.raised_e1));
        break;
    default:
        break;
    }
}

// Only arrows and dots are drawn. The barb length comes from the caller instead of z.arrow_length.
void AddDimensionEnd(MarkShapes& out, const KsElement& e, const MarkSizes& z, double length, int code,
                     bool start) {
    EndMarks m;
    if (code == kMarkArrow) {
        if (!ComputeEndMarks(e, z.arrow_angle, length, z, m)) return;
        MarkShape s;
        s.kind = MarkShape::Solid;
        const Pt tip = start ? m.ps : m.pe;
        s.p[0] = tip;
        s.p[1] = start ? m.bs1 : m.be1;
        s.p[2] = start ? m.bs2 : m.be2;
        // The tip is repeated as the fourth point, so the solid closes as a triangle.
        s.p[3] = tip;
        out.push_back(s);
    } else if (code == kMarkDot) {
        if (!ComputeEndMarks(e, z.arrow_angle, length, z, m)) return;
        out.push_back(DotShape(start ? m.ps : m.pe, z));
    }
}

}  // namespace

MarkShapes LineEndShapes(const KsElement& e, const MarkSizes& z) {
    MarkShapes out;
    AddLineEnd(out, e, z, e.term_start, true);
    AddLineEnd(out, e, z, e.term_end, false);
    return out;
}

MarkShapes DimensionEndShapes(const KsElement& e, const MarkSizes& z, double length) {
    MarkShapes out;
    AddDimensionEnd(out, e, z, length, e.term_start, true);
    AddDimensionEnd(out, e, z, length, e.term_end, false);
    return out;
}

}  // namespace quarnex
