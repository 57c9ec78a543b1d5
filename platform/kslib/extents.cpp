// Extents of element records and their tests against a search rectangle.
//
// Arcs and ellipses are measured by their true extents: the end points plus every
// axis-extreme point that lies on the sweep. A text is measured by the box of its
// character cells: each double-byte character one cell of height × width, a
// single-byte character half a cell when the half-width bit (0x80) is set and a whole
// cell otherwise, plus the spacing between characters, placed at the anchor by its
// base code and turned by the text angle (a vertical text turns a further −π/2).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "db.h"
#include "framework/lowmem.h"
#include "win32/codepage.h"

namespace kslib {

namespace {

// Half and quarter of it serve as π and π/2 below.
constexpr double kTwoPi = 6.283185307179586;
// An angle a rounding error away from a sweep end still counts as on the sweep.
constexpr double kAngleSlack = 1e-12;

struct P2 {
    double x, y;
};

P2 Pt(const KsElement& e, KsField<KsPoint> f) {
    const KsPoint p = KsGet(e, f);
    return {p.x, p.y};
}

// The test is closed, so points on the border count as inside.
bool Inside(const Rect& r, double x, double y) {
    return x >= r.min_x && x <= r.max_x && y >= r.min_y && y <= r.max_y;
}

// Liang–Barsky: does the segment meet the closed rectangle?
bool SegmentMeets(P2 a, P2 b, const Rect& r) {
    // [t0, t1] is the part of the segment still inside. Take a=(−1,0), b=(1,0) and the rectangle
    // [0,2]×[−1,1]: the left side gives p=−2, q=−1, t=0.5, so t0=0.5. The right side gives t=1.5
    // and t1 stays 1. dy=0 with both q ≥ 0, so the result is true.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - r.min_x, r.max_x - a.x, a.y - r.min_y, r.max_y - a.y};
    for (int i = 0; i < 4; ++i) {
        // A zero p means the segment runs parallel to that side, and q<0 puts it wholly outside.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            if (t0 > t1) return false;
        }
    }
    return true;
}

// Parameters t in [0, 1] where the segment a→b meets the unit circle.
int SegmentUnitCircle(P2 a, P2 b, double t[2]) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // This solves |a + t(b−a)|² = 1 as A t² + B t + C = 0, smaller root first. For a=(−2,0),
    // b=(2,0): A=16, B=−16, C=3, disc=64, giving t=0.25 and 0.75, the points (∓1,0).
    const double A = dx * dx + dy * dy;
    const double B = 2 * (a.x * dx + a.y * dy);
    const double C = a.x * a.x + a.y * a.y - 1;
    // A zero-length segment counts as one hit at t=0 when its point lies on the circle.
    if (A == 0) {
        if (std::fabs(C) <= 1e-12) {
            t[0] = 0;
            return 1;
        }
        return 0;
    }
    const double disc = B * B - 4 * A * C;
    if (disc < 0) return 0;
    const double s = std::sqrt(disc);
    int n = 0;
    for (double v : {(-B - s) / (2 * A), (-B + s) / (2 * A)})
        if (v >= -1e-12 && v <= 1 + 1e-12) t[n++] = v;
    return n;
}

// An ellipse (circle: a = b) with rotation phi, as seen by the rectangle tests.
struct Conic {
    P2 c;
    double a, b, phi;
    bool full;
    double start, end;  // ccw sweep of polar directions when not full
    // t is the ellipse parameter, not the polar angle of the point.
    P2 At(double t) const {
        const double cs = std::cos(phi), sn = std::sin(phi);
        return {c.x + a * std::cos(t) * cs - b * std::sin(t) * sn, c.y + a * std::cos(t) * sn + b * std::sin(t) * cs};
    }
    // The point at t=atan2(a sin β, b cos β) is proportional to (ab cos β, ab sin β), so it lies
    // in the polar direction alpha. This lets arc ends stored as directions be placed on the
    // ellipse.
    double ParamOfDirection(double alpha) const {
        const double beta = alpha - phi;
        return std::atan2(a * std::sin(beta), b * std::cos(beta));
    }
    bool OnSweep(P2 p) const {
        if (full) return true;
        // The polar angle from the centre is used, matching how start and end are measured.
        return AngleInSweep(std::atan2(p.y - c.y, p.x - c.x), start, end);
    }
    // Local unit-circle coordinates of a point.
    P2 Local(P2 p) const {
        const double cs = std::cos(phi), sn = std::sin(phi);
        const double dx = p.x - c.x, dy = p.y - c.y;
        // Dividing by a and b requires both nonzero; ConicMeets calls this only after ruling that
        // out.
        return {(dx * cs + dy * sn) / a, (-dx * sn + dy * cs) / b};
    }
};

// A reverse flag of 1 swaps start and end, so the sweep always runs counter-clockwise from start
// to end. a is the distance from the centre to the axis end, phi its direction, and b is
// a×|ratio|. Circles and full ellipses get no sweep.
bool ConicOf(const KsElement& e, Conic* k) {
    switch (e.type) {
        case KS_CIRCLE:
        case KS_ARC: {
            const double r = std::fabs(KsGet(e, ksf::arc_radius));
            *k = Conic{Pt(e, ksf::arc_center), r, r, 0, e.type == KS_CIRCLE, 0, 0};
            if (e.type == KS_ARC) {
                double s = KsGet(e, ksf::arc_start), en = KsGet(e, ksf::arc_end);
                if (KsGet(e, ksf::arc_reverse) == 1) std::swap(s, en);
                k->start = s;
                k->end = en;
            }
            // *k is filled even when false is returned. Callers skip the record on false.
            return std::isfinite(r) && std::isfinite(k->c.x) && std::isfinite(k->c.y);
        }
        case KS_ELLIPSE:
        case KS_ELLARC: {
            const P2 c = Pt(e, ksf::ell_center), ax = Pt(e, ksf::ell_axis_end);
            const double a = std::hypot(ax.x - c.x, ax.y - c.y);
            const double ratio = std::fabs(KsGet(e, ksf::ell_ratio));
            *k = Conic{c, a, a * ratio, std::atan2(ax.y - c.y, ax.x - c.x), e.type == KS_ELLIPSE, 0, 0};
            if (e.type == KS_ELLARC) {
                double s = KsGet(e, ksf::ell_start), en = KsGet(e, ksf::ell_end);
                if (KsGet(e, ksf::ell_reverse) == 1) std::swap(s, en);
                k->start = s;
                k->end = en;
            }
            return std::isfinite(a) && std::isfinite(k->b) && std::isfinite(c.x) && std::isfinite(c.y);
        }
        default: return false;
    }
}

void ConicExtents(const Conic& k, Rect* r) {
    if (k.a == 0 || k.b == 0) {
        // A degenerate conic: the centre, or the segment of its major axis.
        if (k.a == 0) {
            r->AddPoint(k.c.x, k.c.y);
            return;
        }
    }
    // For a=2, b=1, phi=0 the half sizes are hx=2 and hy=1.
    if (k.full) {
        const double cs = std::cos(k.phi), sn = std::sin(k.phi);
        const double hx = std::sqrt(k.a * k.a * cs * cs + k.b * k.b * sn * sn);
        const double hy = std::sqrt(k.a * k.a * sn * sn + k.b * k.b * cs * cs);
        r->AddPoint(k.c.x - hx, k.c.y - hy);
        r->AddPoint(k.c.x + hx, k.c.y + hy);
        return;
    }
    // An arc's extents are its two end points plus each axis-extreme point that lies on the sweep.
    for (double alpha : {k.start, k.end}) {
        const P2 p = k.At(k.ParamOfDirection(alpha));
        r->AddPoint(p.x, p.y);
    }
    const double cs = std::cos(k.phi), sn = std::sin(k.phi);
    // tx solves dx/dt=0 and ty solves dy/dt=0; adding π gives the opposite extreme. For a unit
    // circle with phi=0, tx=0 is the rightmost point and ty=π/2 the top.
    const double tx = std::atan2(-k.b * sn, k.a * cs);
    const double ty = std::atan2(k.b * cs, k.a * sn);
    for (double t : {tx, tx + kTwoPi / 2, ty, ty + kTwoPi / 2}) {
        const P2 p = k.At(t);
        if (k.OnSweep(p)) r->AddPoint(p.x, p.y);
    }
}

// The curve meets the rectangle when an arc end is inside, when a rectangle edge crosses the curve
// at a point on the sweep, or, for a full curve only, when the curve lies inside. A rectangle
// wholly within the ellipse and clear of its curve does not count.
bool ConicMeets(const Conic& k, const Rect& r) {
    if (k.a == 0 || k.b == 0) {
        if (k.a == 0) return Inside(r, k.c.x, k.c.y);
        // Flat ellipse: its major axis segment (the sweep is ignored here).
        const P2 p = k.At(0), q = k.At(kTwoPi / 2);
        return SegmentMeets(p, q, r);
    }
    if (!k.full) {
        for (double alpha : {k.start, k.end}) {
            const P2 p = k.At(k.ParamOfDirection(alpha));
            if (Inside(r, p.x, p.y)) return true;
        }
    }
    const P2 corners[4] = {{r.min_x, r.min_y}, {r.max_x, r.min_y}, {r.max_x, r.max_y}, {r.min_x, r.max_y}};
    for (int i = 0; i < 4; ++i) {
        const P2 a = k.Local(corners[i]), b = k.Local(corners[(i + 1) % 4]);
        double t[2];
        const int n = SegmentUnitCircle(a, b, t);
        for (int j = 0; j < n; ++j) {
            // The local mapping is affine, so t along the local edge is the same t along the world
            // edge, and the crossing is rebuilt there for the sweep test.
            const P2 w{corners[i].x + t[j] * (corners[(i + 1) % 4].x - corners[i].x),
                       corners[i].y + t[j] * (corners[(i + 1) % 4].y - corners[i].y)};
            if (k.OnSweep(w)) return true;
        }
    }
    // No crossing of the border: a closed curve lies wholly inside or wholly outside.
    if (k.full) {
        const P2 p = k.At(0);
        return Inside(r, p.x, p.y);
    }
    return false;
}

// Corners of a text's box; false when the record has no measurable box.
bool TextBox(const KsElement& e, P2 out[4]) {
    const double h = KsGet(e, ksf::text_height);
    const double wf = KsGet(e, ksf::text_width);
    const double sp = KsGet(e, ksf::text_spacing);
    const std::uint16_t flags = KsGet(e, ksf::text_flags);
    // One full character cell is the height times the width factor.
    const double cell = h * wf;
    double len = 0, first = cell, last = cell;
    int n = 0;
    const std::uint32_t addr = KsGet(e, ksf::text_chars);
    const auto* s = KsLowPtr<const unsigned char>(addr);
    // The text is read from the low arena, at most 4096 bytes. Reading stops at a NUL or at the
    // first byte outside the arena, and a Shift-JIS lead byte takes its trail byte with it.
    if (addr != 0) {
        for (std::size_t i = 0; i < 4096; ++i) {
            if (KsLowContains(s + i, 1) == 0 || s[i] == 0) break;
            const bool lead = ks::win32::IsSjisLead(s[i]);
            const double w = lead ? cell : ((flags & KS_TEXT_HALFWIDTH) ? cell / 2 : cell);
            // The first and last widths are kept for base codes 10 and 11.
            if (n == 0) first = w;
            last = w;
            len += w;
            ++n;
            if (lead) ++i;
        }
    }
    // An empty text measures one cell. Otherwise spacing is added n−1 times: three half-width
    // characters with cell 2 and spacing 0.5 give 3 + 1 = 4.
    if (n == 0) len = cell;
    else len += sp * (n - 1);
    if (!std::isfinite(len) || !std::isfinite(h)) return false;
    double x0 = 0, y0 = -h;
    const int code = KsGet(e, ksf::text_base_code);
    // Codes 1, 4 and 7 hang the box below the anchor, and 2, 5, 8, 10 and 11 centre it on the
    // anchor. The rest sit the box on it. With code 5, len 4 and h 2, the box runs from (−2,−1) to
    // (2,1).
    switch (code) {
        case 1: case 4: case 7: y0 = -h; break;
        case 2: case 5: case 8: case 10: case 11: y0 = -h / 2; break;
        default: y0 = 0; break;
    }
    if (code >= 4 && code <= 6) x0 = -len / 2;
    else if (code >= 7 && code <= 9) x0 = -len;
    else if (code == 10) x0 = -first / 2;
    else if (code == 11) x0 = -len + last / 2;
    double angle = KsGet(e, ksf::text_angle);
    if (flags & KS_TEXT_VERTICAL) angle -= kTwoPi / 4;
    const P2 base = {KsGet(e, ksf::text_base_point).x, KsGet(e, ksf::text_base_point).y};
    // The offset turns by the text angle alone, while the box also takes the vertical quarter
    // turn.
    const double cs = std::cos(KsGet(e, ksf::text_angle)), sn = std::sin(KsGet(e, ksf::text_angle));
    const double ox = KsGet(e, ksf::text_offset_x), oy = KsGet(e, ksf::text_offset_y);
    const P2 anchor{base.x + cs * ox - sn * oy, base.y + sn * ox + cs * oy};
    const double c2 = std::cos(angle), s2 = std::sin(angle);
    const P2 local[4] = {{x0, y0}, {x0 + len, y0}, {x0 + len, y0 + h}, {x0, y0 + h}};
    for (int i = 0; i < 4; ++i)
        out[i] = {anchor.x + c2 * local[i].x - s2 * local[i].y, anchor.y + s2 * local[i].x + c2 * local[i].y};
    return true;
}

// The point passes when it lies on the same side of all four edges, or on one of them. This holds
// for a convex quad in either winding.
bool PointInQuad(const P2 q[4], P2 p) {
    bool pos = false, neg = false;
    for (int i = 0; i < 4; ++i) {
        const P2 a = q[i], b = q[(i + 1) % 4];
        const double cr = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cr > 0) pos = true;
        if (cr < 0) neg = true;
    }
    return !(pos && neg);
}

}  // namespace

void Rect::Add(const Rect& r) {
    // An empty r leaves this rectangle unchanged.
    if (r.Empty()) return;
    min_x = std::min(min_x, r.min_x);
    max_x = std::max(max_x, r.max_x);
    min_y = std::min(min_y, r.min_y);
    max_y = std::max(max_y, r.max_y);
}

void Rect::AddPoint(double x, double y) {
    // Non-finite points are dropped, so a record whose coordinates are all NaN gives an empty
    // rectangle and RecordExtents returns false.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
}

double NormalizeAngle(double a) {
    if (!std::isfinite(a)) return 0;
    double r = std::fmod(a, kTwoPi);
    if (r < 0) r += kTwoPi;
    // fmod of a tiny negative plus 2π can round to exactly 2π. For example −1e-17 gives 2π, which
    // is folded to 0 so results stay in [0, 2π).
    if (r >= kTwoPi) r = 0;
    return r;
}

// The angle is measured counter-clockwise from start. With start 3π/2 and end π/2 the sweep is π,
// and a=0 gives d=π/2, so it is inside. When start equals end the sweep is 0, leaving only the
// start direction.
bool AngleInSweep(double a, double start, double end) {
    const double sweep = NormalizeAngle(end - start);
    const double d = NormalizeAngle(a - start);
    return d <= sweep + kAngleSlack || d >= kTwoPi - kAngleSlack;
}

bool RecordExtents(const KsElement& e, Rect* r) {
    *r = Rect::None();
    switch (e.type) {
        case KS_LINE: {
            const P2 a = Pt(e, ksf::line_p1), b = Pt(e, ksf::line_p2);
            r->AddPoint(a.x, a.y);
            r->AddPoint(b.x, b.y);
            break;
        }
        case KS_POINT: {
            const P2 a = Pt(e, ksf::point_pos);
            r->AddPoint(a.x, a.y);
            break;
        }
        case KS_CIRCLE:
        case KS_ARC:
        case KS_ELLIPSE:
        case KS_ELLARC: {
            Conic k{};
            if (ConicOf(e, &k)) ConicExtents(k, r);
            break;
        }
        case KS_TEXT: {
            P2 q[4];
            if (TextBox(e, q))
                for (const P2& p : q) r->AddPoint(p.x, p.y);
            break;
        }
        default: return false;
    }
    return !r->Empty();
}

bool RecordMeetsRect(const KsElement& e, const Rect& r) {
    switch (e.type) {
        case KS_LINE: return SegmentMeets(Pt(e, ksf::line_p1), Pt(e, ksf::line_p2), r);
        case KS_POINT: {
            const P2 p = Pt(e, ksf::point_pos);
            return Inside(r, p.x, p.y);
        }
        case KS_CIRCLE:
        case KS_ARC:
        case KS_ELLIPSE:
        case KS_ELLARC: {
            Conic k{};
            return ConicOf(e, &k) && ConicMeets(k, r);
        }
        case KS_TEXT: {
            P2 q[4];
            if (!TextBox(e, q)) return false;
            // A box that crosses or lies within the rectangle is caught by its edges. The
            // rectangle lying wholly inside the box is tested through one corner.
            for (int i = 0; i < 4; ++i)
                if (SegmentMeets(q[i], q[(i + 1) % 4], r)) return true;
            return PointInQuad(q, P2{r.min_x, r.min_y});  // rectangle wholly inside the box
        }
        default: return false;
    }
}

// The map scales by s and turns by th about the definition's base point h, then moves h to the
// placement p. With h=(1,0), s=2, th=0 and p=(5,5): a=d=2, e=3, f=5, so h lands on (5,5).
Placement ReferencePlacement(const KsElement& definition, const KsElement& reference) {
    const KsPoint h = KsGet(definition, ksf::fgrpdef_base);
    const double s = KsGet(reference, ksf::fgrpref_scale);
    const double th = KsGet(reference, ksf::fgrpref_rotation);
    const KsPoint p = KsGet(reference, ksf::fgrpref_placement);
    Placement t{};
    t.a = s * std::cos(th);
    t.b = -s * std::sin(th);
    t.c = s * std::sin(th);
    t.d = s * std::cos(th);
    t.e = p.x - (t.a * h.x + t.b * h.y);
    t.f = p.y - (t.c * h.x + t.d * h.y);
    t.mirror = false;
    return t;
}

// The result applies i first, then o. A negative determinant marks the result as mirrored.
Placement Compose(const Placement& o, const Placement& i) {
    Placement t{};
    t.a = o.a * i.a + o.b * i.c;
    t.b = o.a * i.b + o.b * i.d;
    t.c = o.c * i.a + o.d * i.c;
    t.d = o.c * i.b + o.d * i.d;
    t.e = o.a * i.e + o.b * i.f + o.e;
    t.f = o.c * i.e + o.d * i.f + o.f;
    t.mirror = (t.a * t.d - t.b * t.c) < 0;
    return t;
}

KsElement PlaceRecord(const KsElement& e, const Placement& t) {
    KsElement o = e;
    auto map = [&](KsField<KsPoint> f) {
        KsPoint p = KsGet(o, f);
        const double x = t.a * p.x + t.b * p.y + t.e, y = t.c * p.x + t.d * p.y + t.f;
        p.x = x;
        p.y = y;
        KsSet(o, f, p);
    };
    // Lengths scale by √|det| and angles turn by the direction of the mapped x axis. A uniform
    // scale of 2 gives k=2.
    const double k = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    const double rot = std::atan2(t.c, t.a);
    auto turn = [&](KsField<double> f) { KsSet(o, f, NormalizeAngle(KsGet(o, f) + rot)); };
    auto scale = [&](KsField<double> f) { KsSet(o, f, KsGet(o, f) * k); };
    switch (e.type) {
        case KS_LINE: map(ksf::line_p1); map(ksf::line_p2); break;
        case KS_POINT: map(ksf::point_pos); break;
        case KS_CIRCLE: map(ksf::circle_center); scale(ksf::circle_radius); break;
        case KS_ARC:
            map(ksf::arc_center);
            scale(ksf::arc_radius);
            turn(ksf::arc_start);
            turn(ksf::arc_end);
            break;
        // Both ellipse points are mapped, so the axis length and direction follow the placement
        // while the ratio is kept.
        case KS_ELLIPSE: map(ksf::ell_center); map(ksf::ell_axis_end); break;
        case KS_ELLARC:
            map(ksf::ell_center);
            map(ksf::ell_axis_end);
            turn(ksf::ell_start);
            turn(ksf::ell_end);
            break;
        case KS_TEXT:
            map(ksf::text_base_point);
            turn(ksf::text_angle);
            scale(ksf::text_height);
            scale(ksf::text_spacing);
            scale(ksf::text_offset_x);
            scale(ksf::text_offset_y);
            break;
        default: break;
    }
    return o;
}

}  // namespace kslib
