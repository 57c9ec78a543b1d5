// The host's open drawing as the host shows it, read through the KS_LIB calls.
//
// Host line types and line-end marks are drawn as the DWG export writes them with its
// default settings, so that an export read back looks like its source: line type t has
// the pattern of the DWG line type that the default map gives it, in millimetres on
// paper (the export's line-type scale is 1/S); marks have their default paper sizes
// divided by the drawing scale S.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/element_record.h"
#include "framework/events.h"
#include "framework/host_interface.h"
#include "painter.h"
#include "render/render.h"

namespace ksrender {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::uint32_t kFrameRgb = 0x505050;
constexpr std::uint32_t kRasterRgb = 0x5A5A5A;
// An empty pattern; kHostLineTypes[0] is empty for the solid type, so marks drawn with this
// pattern come out solid whatever the element's own line type is.
const Dashes kSolid;

// Patterns of the nine host line types (solid, fine dashed, medium dashed, long dashed,
// sparse dashed, dash-dot, long dash-dot, two-dot chain, long two-dot chain), paper mm.
const Dashes kHostLineTypes[9] = {
    {},
    {0.25, -0.125},                                // DASHED2
    {0.5, -0.25},                                  // DASHED
    {1.0, -0.5},                                   // DASHEDX2
    {0.5, -0.25},                                  // HIDDENX2
    {0.5, -0.25, 0, -0.25},                        // DASHDOT
    {1.25, -0.25, 0.25, -0.25},                    // CENTER
    {0.5, -0.25, 0, -0.25, 0, -0.25},              // DIVIDE
    {0.625, -0.125, 0.125, -0.125, 0.125, -0.125}, // PHANTOM2
};

// Default sizes of the line-end marks, paper mm and degrees.
struct MarkSizes {
    // Each angle is between the element's direction and one barb, in degrees; it is turned into
    // radians where it is used. Every length is divided by the drawing scale S where it is used.
    double arrow_length = 4.0, arrow_angle = 10.0, dot_radius = 2.0;
    double term9_length = 5.0, term9_angle = 15.0, term10_length = 6.0, term10_height = 3.0;
};

Pt P(const KsPoint& p) { return {p.x, p.y}; }

// fmod keeps the sign of its first argument, so a negative remainder is moved up by one turn. For
// example, −π/2 becomes 3π/2, which puts the result in [0, 2π).
double Norm(double a) {
    a = std::fmod(a, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    return a;
}

// Everything read from the host for one drawing pass: the header, the layer visibility bits, the
// scale and the mark sizes, plus the caller's extras, which may be null.
struct HostView {
    KsDbHead head{};
    // 256 layer bits held as 16 words of 16 bits: layer L is bit L % 16 of word L / 16.
    std::uint16_t visible[16] = {};
    double scale = 1;  // S, 1 when the header has none
    MarkSizes marks;
    const HostExtras* extras = nullptr;

    bool LayerVisible(unsigned layer) const {
        // Layers above 255 use layer 0's bit. For example, layer 37 reads bit 5 of word 2.
        if (layer > 255) layer = 0;
        return (visible[layer / 16] >> (layer % 16) & 1) != 0;
    }
    bool Erased(std::uint32_t h) const {
        // Handle 0 is never erased or highlighted. Temporary and rubber-band elements are drawn
        // with top 0, so neither list affects them.
        if (extras == nullptr || h == 0) return false;
        for (auto e : extras->erased)
            if (e == h) return true;
        return false;
    }
    bool Highlighted(std::uint32_t h) const {
        // This is a linear scan. Rgb and Width each call it, so a highlighted list is scanned
        // twice every time a style is set.
        if (extras == nullptr || h == 0) return false;
        for (auto e : extras->highlighted)
            if (e == h) return true;
        return false;
    }
};

HostView ReadView(const HostExtras* extras) {
    HostView v;
    v.extras = extras;
    KsGET_DB_HEAD(&v.head);
    // A scale that is zero, negative, NaN or infinite becomes 1, so every division by S further on
    // stays finite.
    v.scale = v.head.scale > 0 && std::isfinite(v.head.scale) ? v.head.scale : 1.0;
    std::vector<unsigned char> lay(KS_DBLAY_SIZE);
    // If the layer table can't be read, every bit is set and every layer is shown.
    if (KsGET_DB_LAY(lay.data()) != 0)
        std::memcpy(v.visible, lay.data() + KS_DBLAY_VISIBLE_OFFSET, sizeof v.visible);
    else
        std::memset(v.visible, 0xFF, sizeof v.visible);
    return v;
}

// End points of a line, arc or elliptic arc and the directions that lead into it.
struct Ends {
    // ps and pe are the end points. us and ue are unit directions at those points that lead into
    // the element, so barbs built along them lie beside the element and not beyond its ends.
    Pt ps, us, pe, ue;
    double start_angle = 0, end_angle = 0;  // for the raised lines of curves
};

// Returns the ellipse point seen at the world polar angle `polar` from the centre. The angle is
// taken relative to the major axis and turned into the eccentric parameter. The point is then
// rotated back by the axis angle and moved to the centre. The unit counter-clockwise tangent goes
// to `tangent_ccw`; it is (1, 0) when the derivative has zero length.
Pt EllipsePoint(const KsElement& e, double polar, Pt* tangent_ccw) {
    const Pt c = P(KsGet(e, ksf::ell_center)), ax = P(KsGet(e, ksf::ell_axis_end));
    const double ratio = KsGet(e, ksf::ell_ratio);
    const double r = std::hypot(ax.x - c.x, ax.y - c.y), th = std::atan2(ax.y - c.y, ax.x - c.x);
    const double psi = polar - th;
    // A point at polar angle psi has tan psi = ratio · tan ecc. For example, ratio 0.5 and psi =
    // 45° give ecc = atan2(0.707, 0.354) ≈ 63.4°.
    const double ecc = std::atan2(std::sin(psi), ratio * std::cos(psi));
    const double lx = r * std::cos(ecc), ly = r * ratio * std::sin(ecc);
    // These are the derivatives with respect to ecc, in the ellipse's own frame; they are rotated
    // by th below.
    const double tx = -r * std::sin(ecc), ty = r * ratio * std::cos(ecc);
    const double cs = std::cos(th), sn = std::sin(th);
    if (tangent_ccw != nullptr) {
        const double n = std::hypot(tx, ty);
        *tangent_ccw = n > 0 ? Pt{(cs * tx - sn * ty) / n, (sn * tx + cs * ty) / n} : Pt{1, 0};
    }
    return {c.x + cs * lx - sn * ly, c.y + sn * lx + cs * ly};
}

bool EndsOf(const KsElement& e, Ends* out) {
    switch (e.type) {
        case KS_LINE: {
            out->ps = P(KsGet(e, ksf::line_p1));
            out->pe = P(KsGet(e, ksf::line_p2));
            const double dx = out->pe.x - out->ps.x, dy = out->pe.y - out->ps.y, n = std::hypot(dx, dy);
            // The negated test catches a NaN length as well as zero, so a degenerate line gets no
            // marks.
            if (!(n > 0)) return false;
            out->us = {dx / n, dy / n};
            out->ue = {-dx / n, -dy / n};
            return true;
        }
        case KS_ARC: {
            double s = KsGet(e, ksf::arc_start), t = KsGet(e, ksf::arc_end);
            // A reversed arc swaps its angles. The start mark then sits at the stored end angle,
            // and the arc still runs counter-clockwise from s to t, as DrawSimple draws it.
            if (KsGet(e, ksf::arc_reverse) == 1) std::swap(s, t);
            const Pt c = P(KsGet(e, ksf::arc_center));
            const double r = KsGet(e, ksf::arc_radius);
            out->ps = {c.x + r * std::cos(s), c.y + r * std::sin(s)};
            out->pe = {c.x + r * std::cos(t), c.y + r * std::sin(t)};
            // This is the counter-clockwise tangent at s. At t it is negated, so both directions
            // lead into the arc.
            out->us = {-std::sin(s), std::cos(s)};
            out->ue = {std::sin(t), -std::cos(t)};
            out->start_angle = s;
            out->end_angle = t;
            return true;
        }
        case KS_ELLARC: {
            const double s = KsGet(e, ksf::ell_start), t = KsGet(e, ksf::ell_end);
            Pt ts, te;
            out->ps = EllipsePoint(e, s, &ts);
            out->pe = EllipsePoint(e, t, &te);
            // For elliptic arcs the angles are kept as stored. The reverse flag only flips both
            // tangents, so the start mark stays at ell_start.
            const double k = KsGet(e, ksf::ell_reverse) == 1 ? -1.0 : 1.0;
            out->us = {k * ts.x, k * ts.y};
            out->ue = {-k * te.x, -k * te.y};
            out->start_angle = s;
            out->end_angle = t;
            return true;
        }
        default:
            return false;
    }
}

void Barbs(Pt tip, Pt u, double alpha, double len, Pt* b1, Pt* b2) {
    // Each barb leaves the tip at ±alpha from u. For example, u = (1, 0), alpha = 10° and len 4
    // give tip + (3.94, 0.69) and tip + (3.94, −0.69).
    const double phi = std::atan2(u.y, u.x);
    *b1 = {tip.x + len * std::cos(phi + alpha), tip.y + len * std::sin(phi + alpha)};
    *b2 = {tip.x + len * std::cos(phi - alpha), tip.y + len * std::sin(phi - alpha)};
}

// The line-end marks of a plain element (arrows as two lines, dots as circles, half
// arrows, raised lines).
void DrawLineEnds(Painter& p, const Affine& t, const HostView& v, const KsElement& e) {
    Ends ends;
    // Elements without marks, and types or zero-length lines that EndsOf rejects, return before
    // any mark is drawn.
    if ((e.term_start == 0 && e.term_end == 0) || !EndsOf(e, &ends)) return;
    // Mark sizes are paper mm divided by S. For example, a 4 mm arrow at S = 50 is 0.08 drawing
    // units long.
    const double s = v.scale;
    const MarkSizes& m = v.marks;
    for (int end = 0; end < 2; ++end) {
        const int code = end == 0 ? e.term_start : e.term_end;
        const Pt tip = end == 0 ? ends.ps : ends.pe, u = end == 0 ? ends.us : ends.ue;
        Pt b1, b2;
        switch (code) {
            // Code 1 is an open arrow: two barb lines from the tip.
            case 1:
                Barbs(tip, u, m.arrow_angle * kPi / 180, m.arrow_length / s, &b1, &b2);
                p.Line(t, tip, b1);
                p.Line(t, tip, b2);
                break;
            case 2:
                // A dot radius of 0 falls back to 0.5 paper mm.
                p.Circle(t, tip, (m.dot_radius == 0 ? 0.5 : m.dot_radius) / s);
                break;
            // Code 9 keeps only one of the two barbs.
            case 9: {
                Barbs(tip, u, m.term9_angle * kPi / 180, m.term9_length / s, &b1, &b2);
                Pt pick;
                // When both barbs are level within 0.001, the start keeps the barb with the
                // smaller x and the end the one with the larger x. Otherwise the start keeps the
                // higher barb and the end the lower one.
                if (std::fabs(b1.y - b2.y) < 0.001)
                    pick = end == 0 ? (b1.x < b2.x ? b1 : b2) : (b1.x > b2.x ? b1 : b2);
                else
                    pick = end == 0 ? (b1.y > b2.y ? b1 : b2) : (b1.y < b2.y ? b1 : b2);
                p.Line(t, tip, pick);
                break;
            }
            // Code 10 is a short line of length lr parallel to the element, offset from it by h.
            case 10: {
                const double h = m.term10_height / s, lr = m.term10_length / s;
                if (e.type == KS_LINE) {
                    const Pt a = ends.ps, b = ends.pe;
                    const Pt mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
                    const Pt uu = ends.us;
                    // The normal is turned so that it points up. A line whose start and midpoint
                    // share x within 0.001 is vertical, and for it the normal is (−1, 0). The
                    // start mark runs from p1 along the line on the +n side. The end mark runs
                    // back from p2 on the −n side.
                    Pt n{-uu.y, uu.x};
                    if (n.y < 0) n = {-n.x, -n.y};
                    if (std::fabs(a.x - mid.x) < 0.001) n = {-1, 0};
                    if (end == 0)
                        p.Line(t, {a.x + h * n.x, a.y + h * n.y}, {a.x + lr * uu.x + h * n.x, a.y + lr * uu.y + h * n.y});
                    else
                        p.Line(t, {b.x - h * n.x, b.y - h * n.y}, {b.x - lr * uu.x - h * n.x, b.y - lr * uu.y - h * n.y});
                } else {
                    // Adding π/2 to the normalised end angle gives the counter-clockwise tangent
                    // of a circle at that angle. n = (−sin psi, cos psi) then points toward the
                    // centre. For example, angle 0 gives psi = π/2, tt = (0, 1) and n = (−1, 0).
                    const double psi = Norm(end == 0 ? ends.start_angle : ends.end_angle) + kPi / 2;
                    const Pt tt{std::cos(psi), std::sin(psi)}, n{-std::sin(psi), std::cos(psi)};
                    // `left` holds for tangents in (π/2, 3π/2]. Together with the end, it picks
                    // the side w of the offset and the sign of the run along tt.
                    const bool left = psi > kPi / 2 && psi <= 3 * kPi / 2;
                    const double w = end == 0 ? (left ? -1 : 1) : (left ? 1 : -1);
                    const Pt a{tip.x + w * h * n.x, tip.y + w * h * n.y};
                    const double k = end == 0 ? lr : -lr;
                    p.Line(t, a, {a.x + k * tt.x, a.y + k * tt.y});
                }
                break;
            }
            default:
                break;
        }
    }
}

// Marks of a dimension member: filled arrowheads of the given paper length, dots.
void DrawDimensionEnds(Painter& p, const Affine& t, const HostView& v, const KsElement& e, double length) {
    // Code 1 becomes a filled triangle made of the tip and both barbs. It keeps the plain arrow
    // angle, but its length is the `length` passed in, divided by S. Codes other than 1 and 2 draw
    // nothing here.
    Ends ends;
    if (!EndsOf(e, &ends)) return;
    for (int end = 0; end < 2; ++end) {
        const int code = end == 0 ? e.term_start : e.term_end;
        const Pt tip = end == 0 ? ends.ps : ends.pe, u = end == 0 ? ends.us : ends.ue;
        if (code == 1) {
            Pt b1, b2;
            Barbs(tip, u, v.marks.arrow_angle * kPi / 180, length / v.scale, &b1, &b2);
            p.Fill(t, {tip, b1, b2});
        } else if (code == 2) {
            p.Circle(t, tip, (v.marks.dot_radius == 0 ? 0.5 : v.marks.dot_radius) / v.scale);
        }
    }
}

// The text box of the host and its characters.
void DrawText(Painter& p, const Affine& t, const KsElement& e) {
    const char* chars = KsTextChars(e);
    if (chars == nullptr) return;
    // At most 256 bytes are read, and a string without a terminator within them is cut there.
    const std::string sjis(chars, strnlen(chars, 256));
    TextRun run;
    run.cells = SplitShiftJis(sjis);
    if (run.cells.empty()) return;
    const double h = KsGet(e, ksf::text_height), width = KsGet(e, ksf::text_width);
    const double gap = KsGet(e, ksf::text_spacing), angle = KsGet(e, ksf::text_angle);
    const std::uint16_t flags = KsGet(e, ksf::text_flags);
    const bool vertical = (flags & KS_TEXT_VERTICAL) != 0, half = (flags & KS_TEXT_HALFWIDTH) != 0;
    // One full cell is the text height times the width factor.
    const double cw = h * width;
    const double n = static_cast<double>(run.cells.size());
    // w and u are the box's width and height. Vertical text stacks n cells of height h with n − 1
    // gaps.
    double w = 0, u = 0;
    if (vertical) {
        w = cw;
        u = n * h + (n - 1) * gap;
    } else {
        // Half-width text counts each byte as half a cell. For example, "AB" plus one two-byte
        // character is 4 bytes, which gives a width of 2·cw + 2·gap.
        w = half ? sjis.size() * cw / 2 + (n - 1) * gap : n * cw + (n - 1) * gap;
        u = h;
    }
    // In horizontal half-width text, only cells that aren't wide are narrowed to cw/2.
    for (auto& c : run.cells) c.width = !vertical && half && !c.wide ? cw / 2 : cw;
    // Position of each base code in the box, from its top-left corner.
    Pt code_at;
    // y grows upward, so positions below the top-left corner are negative. Codes 1 to 9 run down
    // each column (left, centre, right). 10 is the centre of the first cell and 11 the centre of
    // the last. For example, w = 30, u = 10 and code 5 give (15, −5).
    switch (KsGet(e, ksf::text_base_code)) {
        case 2: code_at = {0, -u / 2}; break;
        case 3: code_at = {0, -u}; break;
        case 4: code_at = {w / 2, 0}; break;
        case 5: code_at = {w / 2, -u / 2}; break;
        case 6: code_at = {w / 2, -u}; break;
        case 7: code_at = {w, 0}; break;
        case 8: code_at = {w, -u / 2}; break;
        case 9: code_at = {w, -u}; break;
        case 10: code_at = {cw / 2, -h / 2}; break;
        case 11: code_at = {w - cw / 2, -(u - h / 2)}; break;
        default: code_at = {0, 0}; break;
    }
    const Pt base = P(KsGet(e, ksf::text_base_point));
    const Pt off{KsGet(e, ksf::text_offset_x), KsGet(e, ksf::text_offset_y)};
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Top-left corner of the box in the text's frame, relative to the base point.
    const Pt tl{off.x - code_at.x, off.y - code_at.y};
    // Horizontal texts start at the bottom-left corner, vertical ones at the top centre.
    const Pt start = vertical ? Pt{tl.x + w / 2, tl.y} : Pt{tl.x, tl.y - u};
    // The start corner is rotated by the text angle about the base point.
    run.origin = {base.x + cs * start.x - sn * start.y, base.y + sn * start.x + cs * start.y};
    run.height = h;
    run.gap = gap;
    run.rotation = angle;
    const double slant = Norm(KsGet(e, ksf::text_slant));
    // Only slants below π/2 after normalising give an oblique. A slant of 100°, for example, gives
    // none.
    run.oblique = slant < kPi / 2 ? slant : 0;
    run.vertical = vertical;
    p.Text(t, run);
}

// Geometry only: the caller has set the style, and types not listed draw nothing.
void DrawSimple(Painter& p, const Affine& t, const KsElement& e) {
    switch (e.type) {
        case KS_LINE:
            p.Line(t, P(KsGet(e, ksf::line_p1)), P(KsGet(e, ksf::line_p2)));
            break;
        case KS_POINT:
            p.Point(t, P(KsGet(e, ksf::point_pos)));
            break;
        case KS_CIRCLE:
            p.Circle(t, P(KsGet(e, ksf::circle_center)), KsGet(e, ksf::circle_radius));
            break;
        case KS_ARC: {
            double s = KsGet(e, ksf::arc_start), f = KsGet(e, ksf::arc_end);
            if (KsGet(e, ksf::arc_reverse) == 1) std::swap(s, f);
            // After a reversed arc's angles are swapped, both are normalised, so the painter
            // always gets angles in [0, 2π).
            p.Arc(t, P(KsGet(e, ksf::arc_center)), KsGet(e, ksf::arc_radius), Norm(s), Norm(f));
            break;
        }
        case KS_TEXT:
            DrawText(p, t, e);
            break;
        case KS_ELLIPSE:
            // A full ellipse spans the whole range of the eccentric parameter.
            p.EllipseArc(t, P(KsGet(e, ksf::ell_center)), P(KsGet(e, ksf::ell_axis_end)), KsGet(e, ksf::ell_ratio), 0,
                         2 * kPi);
            break;
        case KS_ELLARC: {
            double s = KsGet(e, ksf::ell_start), f = KsGet(e, ksf::ell_end);
            if (KsGet(e, ksf::ell_reverse) == 1) std::swap(s, f);
            const Pt c = P(KsGet(e, ksf::ell_center)), ax = P(KsGet(e, ksf::ell_axis_end));
            const double ratio = KsGet(e, ksf::ell_ratio), th = std::atan2(ax.y - c.y, ax.x - c.x);
            // Stored polar angles are turned into normalised eccentric parameters, as in
            // EllipsePoint, because EllipseArc takes parameters.
            auto ecc = [&](double polar) {
                const double psi = polar - th;
                return Norm(std::atan2(std::sin(psi), ratio * std::cos(psi)));
            };
            p.EllipseArc(t, c, ax, ratio, ecc(s), ecc(f));
            break;
        }
        default:
            break;
    }
}

struct Walker {
    Painter& p;
    const HostView& v;
    // This applies only to top-level groups whose colour is 0xFFFF.
    int colourless = -1;  // colour of the members of a group without colour, −1 their own
    // When set, dimension groups are walked like plain groups, so their members get the ordinary
    // line-end marks.
    bool plain_dimension_marks = false;

    // 0 means no override. While it is non-zero, it replaces every colour, highlighting included.
    std::uint32_t forced_rgb = 0;  // the temporary display and the rubber band in the window's colours

    std::uint32_t Rgb(int colour, std::uint32_t top) const {
        // Priority: forced colour, then highlight, then a 16-entry palette from extras, then the
        // host's own colour. Colours outside 0–15 use colour 7.
        if (forced_rgb != 0) return forced_rgb;
        if (v.Highlighted(top) && v.extras != nullptr) return v.extras->highlight_rgb;
        const int c = colour >= 0 && colour <= 15 ? colour : 7;
        if (v.extras != nullptr && v.extras->palette.size() == 16) return v.extras->palette[static_cast<std::size_t>(c)];
        return HostColour(c);
    }
    double Width(int colour, std::uint32_t top) const {
        // Without extras every width is 1. Highlight widths and per-colour weights are raised to
        // at least 1.
        if (v.extras == nullptr) return 1.0;
        if (v.Highlighted(top)) return std::max(1.0, v.extras->highlight_width);
        const int c = colour >= 0 && colour <= 15 ? colour : 7;
        if (v.extras->weights.size() == 16) return std::max(1.0, v.extras->weights[static_cast<std::size_t>(c)]);
        return 1.0;
    }

    // The nine patterns in drawing units (paper mm / S), made once.
    Dashes scaled[9];
    // Must run before any element is drawn. Until then every pattern is empty and every line is
    // solid. For example, at S = 100, DASHED {0.5, −0.25} becomes {0.005, −0.0025}.
    void ScaleLineTypes() {
        for (int i = 0; i < 9; ++i) {
            scaled[i] = kHostLineTypes[i];
            for (double& x : scaled[i]) x /= v.scale;
        }
    }
    // Line types outside 0–8 draw solid.
    const Dashes& LineType(int lt) const { return scaled[lt >= 0 && lt <= 8 ? lt : 0]; }

    // One simple element: geometry, then its marks (dimension members by the
    // dimension's arrow rule when `dim_length` > 0, none when it is 0 there).
    void Simple(const Affine& t, const KsElement& e, int colour, std::uint32_t top, double dim_length = -1) {
        if (!v.LayerVisible(e.layer)) return;
        // Text always uses pattern 0, so its glyphs are never dashed.
        const int lt = e.type == KS_TEXT ? 0 : e.linetype;
        p.Style(Rgb(colour, top), LineType(lt), Width(colour, top));
        DrawSimple(p, t, e);
        // Marks are solid: the style changes (and what is pending is drawn) only for an
        // element that has any.
        if (e.type == KS_TEXT || (e.term_start == 0 && e.term_end == 0) || dim_length == 0) return;
        p.Style(Rgb(colour, top), kSolid, Width(colour, top));
        // A positive length draws dimension marks, and −1 draws the plain marks. 0 has already
        // returned above.
        if (dim_length > 0)
            DrawDimensionEnds(p, t, v, e, dim_length);
        else if (dim_length < 0)
            DrawLineEnds(p, t, v, e);
    }

    // Arrow length of a dimension member (paper mm): 0 no marks, −1 the plain marks.
    double DimensionMarkLength(const KsElement& m) const {
        // reserved holds a class and a sub-kind. For example, 123 gives class 2 and sub-kind 3.
        // Values below 110 give class 0, which means plain marks for lines.
        const int r = m.reserved;
        const int cls = r >= 110 ? (r - 100) / 10 : 0, sub = (r - 100) % 10;
        const double a = v.marks.arrow_length;
        double len = 0;
        if (m.type == KS_LINE) {
            const double l = std::hypot(KsGet(m, ksf::line_p2).x - KsGet(m, ksf::line_p1).x,
                                        KsGet(m, ksf::line_p2).y - KsGet(m, ksf::line_p1).y);
            // q is the member's length measured in plain arrow lengths, in drawing units. For
            // example, a = 4 and S = 50 give 0.08. A line of 0.5 then gives q = 6.25 ≥ 5, so the
            // arrow is a/2 = 2 mm.
            const double q = l / (a / v.scale);
            // Class 1 or 5 with sub-kind 2 or more: a/2 from 5 arrows up, a/3 above 5/3, a/4
            // below. Class 2 (except sub-kind 6) and class 4: a/2, a/4 or a/8 at the same limits.
            // The remaining lines of classes 1, 2, 3 and 5 get no marks.
            if ((cls == 1 || cls == 5) && sub >= 2) len = q >= 5 ? a / 2 : q > 5.0 / 3 ? a / 3 : a / 4;
            else if ((cls == 2 && sub != 6) || cls == 4) len = q >= 5 ? a / 2 : q > 5.0 / 3 ? a / 4 : a / 8;
            else if (cls == 1 || cls == 5 || cls == 2 || cls == 3) len = 0;
            else len = -1;
        } else if (m.type == KS_ARC) {
            // Arcs get a full-length arrow in class 3 and plain marks otherwise.
            len = cls == 3 ? a : -1;
        } else {
            len = -1;
        }
        return len;
    }

    // Members of a group in the host's flat member order (nested groups included).
    void Group(const Affine& t, std::uint32_t h, std::uint32_t top, bool dimension, int group_colour = -1) {
        for (std::uint32_t m = KsGET_FIRSTMEMBER(h); m != 0; m = KsGET_NEXTMEMBER(m)) {
            KsElement r;
            // Members that can't be read or are erased are skipped one by one, even though the
            // group itself is drawn.
            if (KsGET_ELEMENT(m, 0, &r) == 0 || v.Erased(m)) continue;
            // Nested group records are skipped, because their members already appear in this flat
            // order. Figure definitions are drawn only through their references.
            if (r.type == KS_GROUP || r.type == KS_DIMGROUP || r.type == KS_FGRPDEF) continue;
            if (r.type == KS_FGRPREF) {
                Figure(t, m, r, top);
                continue;
            }
            // A group colour passed in replaces every member's own colour.
            Simple(t, r, group_colour >= 0 ? group_colour : r.color, top, dimension ? DimensionMarkLength(r) : -1);
        }
    }

    void Figure(const Affine& outer, std::uint32_t h, const KsElement& ref, std::uint32_t top, int depth = 0) {
        // Stops after 16 levels of nested references. A hidden reference hides its whole figure.
        if (depth > 16 || !v.LayerVisible(ref.layer)) return;
        const std::uint32_t def = KsGET_FGRPHEADER(h);
        KsElement d;
        if (def == 0 || KsGET_ELEMENT(def, 0, &d) == 0) return;
        const KsPoint base = KsGet(d, ksf::fgrpdef_base), at = KsGet(ref, ksf::fgrpref_placement);
        const double s = KsGet(ref, ksf::fgrpref_scale), rot = KsGet(ref, ksf::fgrpref_rotation);
        // A member point is moved from the definition's base point to the origin, then rotated,
        // scaled, placed and mapped by the outer transform. For example, base (10, 0), rotation 0,
        // scale 2 and placement (100, 100) take (11, 0) to (102, 100).
        const Affine t = Affine::Translate(-base.x, -base.y)
                             .Then(Affine::Rotate(rot))
                             .Then(Affine::Scaling(s, s))
                             .Then(Affine::Translate(at.x, at.y))
                             .Then(outer);
        // A reference with a colour of its own draws every member in it.
        const int own = ref.color <= 15 ? ref.color : -1;
        // The members are chained through KsGET_FGRPMEMBER, starting at the definition.
        for (std::uint32_t m = KsGET_FGRPMEMBER(def); m != 0; m = KsGET_FGRPMEMBER(m)) {
            KsElement r;
            if (KsGET_ELEMENT(m, 0, &r) == 0) continue;
            if (r.type == KS_FGRPREF) {
                Figure(t, m, r, top, depth + 1);
            } else if (r.type == KS_GROUP || r.type == KS_DIMGROUP) {
                // Groups inside a figure are drawn with plain marks and with no group colour.
                Group(t, m, top, false);
            } else {
                Simple(t, r, own >= 0 ? own : r.color, top);
            }
        }
    }

    void Top(std::uint32_t h, const KsElement& e) {
        // Each top-level element is the `top` of everything drawn under it, so erasing or
        // highlighting its handle applies to all of it.
        if (v.Erased(h) || !v.LayerVisible(e.layer)) return;
        const Affine id;
        switch (e.type) {
            // Colour 0xFFFF marks a group without a colour, whose members take the `colourless`
            // option.
            case KS_GROUP: Group(id, h, h, false, e.color == 0xFFFF ? colourless : -1); break;
            case KS_DIMGROUP: Group(id, h, h, !plain_dimension_marks); break;
            case KS_FGRPDEF: break;  // drawn through its references
            case KS_FGRPREF: Figure(id, h, e, h); break;
            default: Simple(id, e, e.color, h); break;
        }
    }
};

// The raster background: a bilevel image over the sheet, centred on the origin, of its
// paper size divided by the scale. Its file is looked for beside the drawing.
void DrawRaster(Painter& p, const HostView& v, const Options& o) {
    // Each failing step returns silently, leaving the sheet without a background.
    if (VwRst_CHKRSTR() == 0) return;
    KsRstSysInfo info{};
    // The size field is filled in before the call.
    info.size = sizeof info;
    if (VwRst_SYSINFO(&info) == 0 || info.desc == 0) return;
    KsRasterDesc desc;
    // info.desc holds the descriptor's address as an integer. The descriptor is copied out before
    // its fields are used.
    std::memcpy(&desc, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.desc)), sizeof desc);
    // The stored name is CP932 and is converted to UTF-8 for TIFFOpen.
    const std::string name = ToUtf8(std::string(desc.file, strnlen(desc.file, sizeof desc.file)), "CP932");
    if (name.empty()) return;
    // Absolute names, or any name when base_dir is empty, are used as they are. Other names are
    // joined to base_dir.
    const std::string path = name[0] == '/' || o.base_dir.empty() ? name : o.base_dir + "/" + name;
    // Passing null handlers keeps libtiff from printing about damaged or unusual files.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return;
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Each side is limited to 20000 pixels, which bounds the RGBA buffer below.
    if (w == 0 || h == 0 || w > 20000 || h > 20000) {
        TIFFClose(tif);
        return;
    }
    // w · h is computed in size_t.
    std::vector<std::uint32_t> rgba(std::size_t(w) * h);
    // With top-left orientation, row 0 of the buffer is the image's top row.
    const bool ok = TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0) != 0;
    TIFFClose(tif);
    if (!ok) return;
    std::vector<std::uint8_t> bits(rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const std::uint32_t px = rgba[i];
        // A pixel is ink when the mean of its three channels is below 128. For example, (100, 100,
        // 100) averages 100 and counts as ink.
        const unsigned lum = (TIFFGetR(px) + TIFFGetG(px) + TIFFGetB(px)) / 3;
        bits[i] = lum < 128 ? 1 : 0;  // the ink of the raster
    }
    // The stored sizes are paper sizes; their absolute values are divided by S.
    const double rw = std::fabs(desc.width) / v.scale, rh = std::fabs(desc.height) / v.scale;
    p.Bitmap(bits, int(w), int(h), {-rw / 2, -rh / 2, rw / 2, rh / 2}, kRasterRgb);
}

}  // namespace

Window HostDefaultWindow() {
    KsDbHead head{};
    KsGET_DB_HEAD(&head);
    Window w;
    // A sheet with a positive size gives a window of that size centred on the origin.
    if (head.sheet_width > 0 && head.sheet_height > 0) {
        w = {-head.sheet_width / 2, -head.sheet_height / 2, head.sheet_width / 2, head.sheet_height / 2};
    } else {
        bool any = false;
        KsElement e;
        // Otherwise the window is the union of every element's rectangle. In r, indices 0 and 2
        // hold the x limits and 3 and 1 the lower and upper y limits.
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &e); h != 0; h = KsGET_ELEMENT(h, 1, &e)) {
            double r[4];
            if (KsCalcElemRect(h, r) == 0) continue;
            // The first rectangle seeds the union, so the uninitialised window is never used.
            if (!any) w = {r[0], r[3], r[2], r[1]};
            w = {std::min(w.x0, r[0]), std::min(w.y0, r[3]), std::max(w.x1, r[2]), std::max(w.y1, r[1])};
            any = true;
        }
        // An empty drawing falls back to a 100 × 100 window.
        if (!any) w = {0, 0, 100, 100};
    }
    // The margin is 3 % of the longer side. For example, a 400 × 300 extent gets 12 on each side.
    // The 1e-9 keeps a zero-size extent from giving a zero-size window.
    const double m = 0.03 * std::max(w.x1 - w.x0, w.y1 - w.y0) + 1e-9;
    return {w.x0 - m, w.y0 - m, w.x1 + m, w.y1 + m};
}

void DrawHost(cairo_t* cr, const Window& w, int width, int height, const Options& o, const HostExtras* extras) {
    const HostView v = ReadView(extras);
    Painter p(cr, w, width, height, o.background);
    p.SetTexts(o.texts);
    p.SetAntialias(o.antialias);
    p.SetFast(o.fast);
    p.Clear();
    // The raster is drawn first, so the frame and every element draw over it.
    DrawRaster(p, v, o);
    if (o.sheet_frame && v.head.sheet_width > 0 && v.head.sheet_height > 0) {
        const double sw = v.head.sheet_width / 2, sh = v.head.sheet_height / 2;
        p.Style(kFrameRgb, {});
        p.Polyline({}, {{-sw, -sh}, {sw, -sh}, {sw, sh}, {-sw, sh}}, true);
    }
    // Aggregate initialisation follows the member order: painter, view, colourless colour, plain
    // marks, no forced colour, empty patterns.
    Walker walk{p, v, o.colourless_group_colour, o.plain_dimension_marks, 0, {}};
    // This must come before the walk, which reads the scaled patterns.
    walk.ScaleLineTypes();
    KsElement e;
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &e); h != 0; h = KsGET_ELEMENT(h, 1, &e)) walk.Top(h, e);
    if (extras != nullptr) {
        // These elements are drawn last with top 0, in the forced colours, so no erase or
        // highlight applies to them.
        walk.forced_rgb = extras->temporary_rgb;
        for (const auto& t : extras->temporary) walk.Simple(Affine{}, t.record, t.colour, 0);
        walk.forced_rgb = extras->rubber_rgb;
        for (const auto& r : extras->rubber) walk.Simple(Affine{}, r, r.color, 0);
        // Cleared so that the walker is left without an override.
        walk.forced_rgb = 0;
    }
    // Draws whatever the painter still holds pending.
    p.Flush();
}

}  // namespace ksrender
