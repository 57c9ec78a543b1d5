#include "convert/ellipse_path.h"

#include <algorithm>
#include <cmath>

namespace quarnex {

namespace {

// At least sixteen chords a turn: a tolerance near the minor radius (a small or a very
// flat ellipse) would otherwise take one chord for the whole curve.
constexpr double kMaxHalfStep = kPi / 16;

// The ellipse in its own frame, x = rx cos E, y = ry sin E for the eccentric angle E, and
// the map of that frame into the drawing.
struct Curve {
    double rx = 0, ry = 0;
    double cx = 0, cy = 0, ux = 1, uy = 0;  // centre and the direction of the first axis

    Pt At(double s, double c) const {
        const double x = rx * c, y = ry * s;
        return Pt{cx + ux * x - uy * y, cy + uy * x + ux * y};
    }
    Pt At(double E) const { return At(std::sin(E), std::cos(E)); }
    // Eccentric angle of the point in the polar direction phi of the frame, in [0, 2π).
    double Eccentric(double phi) const {
        double E = std::atan2(rx * std::sin(phi), ry * std::cos(phi));
        if (E < 0) E += kTwoPi;
        return E >= kTwoPi ? E - kTwoPi : E;
    }
};

// The chord from E − h to E + h of an ellipse is parallel to the tangent at E (an ellipse
// is a circle stretched, and stretching keeps midpoints and parallels), so the point at E
// is the farthest from it, at 2 sin²(h/2) · rx·ry / g(E) with g(E) = |tangent| =
// √(rx² sin²E + ry² cos²E). The largest h within tol is 2 asin √q with
// q = tol · g(E) / (2 rx ry).
struct Stepper {
    double k = 0;  // tol / (2 rx ry)
    double rx2 = 0, ry2 = 0;
    double q_min = 0, q_max_step = 0;  // a floor against rounding; sin²(kMaxHalfStep / 2)

    double G(double s, double c) const { return std::sqrt(rx2 * s * s + ry2 * c * c); }
    // sin²(h/2) of the largest half step within tol about a point whose tangent is g long.
    double Q(double g) const { return std::clamp(k * g, q_min, q_max_step); }
};

// asin x for 0 ≤ x ≤ sin(kMaxHalfStep / 2) (below 0.1): its series to x¹⁵, whose next
// term is below 1e-17 of the sum there.
double AsinSmall(double x) {
    const double x2 = x * x;
    return x * (1 + x2 * (1.0 / 6 + x2 * (3.0 / 40 + x2 * (5.0 / 112 + x2 * (35.0 / 1152 +
           x2 * (63.0 / 2816 + x2 * (231.0 / 13312 + x2 * (143.0 / 10240))))))));
}

}  // namespace

double ChordTolerance(double a, double b, double eps) {
    const double q = b > 0 ? a / b : HUGE_VAL;
    const double k = q <= 5 ? 500.0 : (q <= 10 ? 50.0 : 10.0);
    return eps * k;
}

double CurveTolerance(double a, double b, double eps) {
    return std::max(ChordTolerance(a, b, eps), kChordFraction * a);
}

Pt EllipsePointAt(const KsElement& element, double phi) {
    const KsPoint c = KsGet(element, ksf::ell_center);
    const KsPoint ax = KsGet(element, ksf::ell_axis_end);
    const double r0 = std::max(std::hypot(ax.x - c.x, ax.y - c.y), 1e-9);
    const double theta = std::atan2(ax.y - c.y, ax.x - c.x);
    const Curve curve{r0, r0 * KsGet(element, ksf::ell_ratio), c.x, c.y, std::cos(theta), std::sin(theta)};
    return curve.At(curve.Eccentric(NormalizeOnce(phi - theta)));
}

std::vector<Pt> EllipseVertices(const KsElement& element, double eps) {
    std::vector<Pt> out;
    EllipseVertices(element, eps, out);
    return out;
}

void EllipseVertices(const KsElement& element, double eps, std::vector<Pt>& out) {
    out.clear();
    const KsPoint c = KsGet(element, ksf::ell_center);
    const KsPoint ax = KsGet(element, ksf::ell_axis_end);
    const double ratio = KsGet(element, ksf::ell_ratio);
    const double r0 = std::max(std::hypot(ax.x - c.x, ax.y - c.y), 1e-9);
    const double a = std::max(r0, r0 * ratio), b = std::min(r0, r0 * ratio);
    if (!(b > 0) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(ratio) || !std::isfinite(c.x) ||
        !std::isfinite(c.y))
        return;
    const double tol = CurveTolerance(a, b, eps);
    if (!(tol > 0) || !std::isfinite(tol)) return;
    const double theta = std::atan2(ax.y - c.y, ax.x - c.x);
    const Curve curve{r0, r0 * ratio, c.x, c.y, std::cos(theta), std::sin(theta)};

    // Eccentric range. An arc's angles are taken in the ellipse's frame (measured from the
    // axis end), as polar directions; an arc whose end comes before its start passes the
    // axis end and starts one turn lower.
    double E = 0, end = kTwoPi;
    if (element.type == KS_ELLARC) {
        const KsElement copy = TransformElement(element, FrameAt(Pt{c.x, c.y}, theta));
        E = curve.Eccentric(KsGet(copy, ksf::ell_start));
        end = curve.Eccentric(KsGet(copy, ksf::ell_end));
        if (end < E) E -= kTwoPi;
    }

    Stepper st;
    st.rx2 = curve.rx * curve.rx;
    st.ry2 = curve.ry * curve.ry;
    st.k = tol / (2 * curve.rx * curve.ry);
    // q is never below tol·b / (2ab) ≥ 1e-4 / 2, as tol ≥ 1e-4 a: at most 228 vertices a
    // turn (222.1 steps, and a short one before each axis end). The floor only keeps rounding (radii near the ends of the number range) from
    // taking a zero step.
    st.q_min = kChordFraction / 2;
    const double sm = std::sin(kMaxHalfStep / 2);
    st.q_max_step = sm * sm;
    // The step that holds anywhere on the curve: that of its shortest tangent.
    const double q_safe = st.Q(std::min(curve.rx, curve.ry));

    // The ends of the axes are vertices: between two of them the tangent turns by less
    // than a right angle, so no part of the curve between two vertices reaches past the
    // ends of their chord, and the distance to the chord's line is the distance to the
    // polyline. (A flat ellipse otherwise loses its tips to chords across them.)
    constexpr double kQuarter = kPi / 2;
    long quarter = static_cast<long>(std::floor(E / kQuarter)) + 1;  // the next axis end
    double s = std::sin(E), co = std::cos(E);
    out.push_back(curve.At(s, co));
    const Pt first = out.front();
    while (out.size() + 1 < kMaxCurveVertices) {
        const double axis_end = static_cast<double>(quarter) * kQuarter;
        const bool to_end = axis_end >= end;
        const double limit = to_end ? end : axis_end;
        // The half step from the tangent at the chord's start, checked at the chord's
        // middle, its deepest point. Where the tangent is shorter there, the step is taken
        // again from the middle's tangent; past a few tries (rounding), the safe step.
        double q = st.Q(st.G(s, co)), h = 0, sin_h = 0, cos_h = 1;
        bool reach = false;
        for (int tries = 0;; ++tries) {
            if (tries == 4) q = q_safe;
            double sh = std::sqrt(q);  // sin(h/2)
            h = 2 * AsinSmall(sh);
            reach = E + 2 * h >= limit;
            if (reach) {  // the chord that reaches the limit, checked as it is
                h = (limit - E) / 2;
                sh = std::sin(h / 2);
                q = sh * sh;
            }
            sin_h = 2 * sh * std::sqrt(1 - q);
            cos_h = 1 - 2 * q;
            if (tries == 4) break;
            const double qm = st.Q(st.G(s * cos_h + co * sin_h, co * cos_h - s * sin_h));
            if (qm >= q) break;
            q = qm;
        }
        if (reach && to_end) break;
        if (reach) {  // exactly on the axis end
            E = axis_end;
            const long k = ((quarter % 4) + 4) % 4;
            s = k == 1 ? 1.0 : (k == 3 ? -1.0 : 0.0);
            co = k == 0 ? 1.0 : (k == 2 ? -1.0 : 0.0);
            ++quarter;
        } else {
            // Turned on by 2h; the rounding this gathers (an ulp a step) starts again from
            // the exact values at each axis end.
            E += 2 * h;
            const double sin_2h = 2 * sin_h * cos_h, cos_2h = 1 - 2 * sin_h * sin_h;
            const double s2 = s * cos_2h + co * sin_2h;
            co = co * cos_2h - s * sin_2h;
            s = s2;
        }
        out.push_back(curve.At(s, co));
    }
    // The last vertex: the arc's end, or for the whole ellipse its first vertex again.
    out.push_back(element.type == KS_ELLARC ? curve.At(end) : first);
}

}  // namespace quarnex
