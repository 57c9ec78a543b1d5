// DWG drawings as a CAD program shows their model space: layers off or frozen left out,
// colours and line types BYLAYER / BYBLOCK resolved (entities on layer "0" inside a
// block take the layer of the reference), line types scaled by LTSCALE, texts decoded
// by the file's code page, blocks placed by their INSERTs (nested, scaled, rotated),
// dimensions drawn from their blocks.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec.h"
#include "model.h"
#include "painter.h"
#include "render/render.h"
#include "win32/codepage_table.h"

namespace ksrender {

namespace {

using namespace txdwg;

constexpr double kPi = 3.141592653589793;
constexpr std::uint32_t kFrameRgb = 0x505050;
// A double-byte character of the big font is drawn 1/0.8475 as wide as a single-byte one
// of the same width factor (the export narrows such texts by that factor).
constexpr double kWideCell = 1 / 0.8475;

// Characters of a UTF-8 text, wide when in the East Asian ranges.
std::vector<TextCell> SplitUtf8(const std::string& s) {
    std::vector<TextCell> cells;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The byte count comes from the lead byte: below 0x80 one, below 0xE0 two, below 0xF0
        // three, else four. The continuation loop stops at the end of s, so a cut-off last
        // character keeps only the bytes present. For "あ" (E3 81 82) cp is 0x3042, so the cell is
        // wide.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        TextCell c;
        c.utf8 = s.substr(i, n);
        std::uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        // Code points from 0x2E80 up count as wide, except the half-width katakana 0xFF61 to
        // 0xFF9F, which stay narrow.
        c.wide = cp >= 0x2E80 && !(cp >= 0xFF61 && cp <= 0xFF9F);
        cells.push_back(std::move(c));
        i += n;
    }
    return cells;
}

// The state handed down one nesting level. Each INSERT or dimension copies it, sets its own
// transform and BYBLOCK values and raises depth. The top level starts from the default, whose
// layer0 of -1 leaves layer "0" entities on their own layer.
struct Context {
    Affine t;
    int byblock_colour = 7;
    int byblock_linetype = -3;  // none: continuous
    int layer0 = -1;            // layer that entities on layer "0" take (-1: their own)
    int depth = 0;
};

class DwgWalker {
public:
    // The charset is taken once from the drawing's code page. When several layers are named "0",
    // the last one becomes layer_zero_, and an LTSCALE that is not positive and finite becomes 1.
    DwgWalker(Painter& p, const Drawing& d) : p_(p), d_(d), charset_(ks::win32::DwgCodePageCharset(d.vars.codepage)) {
        for (std::size_t i = 0; i < d.layers.size(); ++i)
            if (d.layers[i].name == "0") layer_zero_ = static_cast<int>(i);
        ltscale_ = d.vars.ltscale > 0 && std::isfinite(d.vars.ltscale) ? d.vars.ltscale : 1.0;
        // scaled_ holds one entry per line type in the same order, so a line type index picks its
        // pattern directly.
        for (const auto& lt : d.linetypes) {
            scaled_.push_back(lt.dashes);
            for (double& x : scaled_.back()) x *= ltscale_;
        }
    }

    void Entities(const std::vector<std::unique_ptr<Entity>>& list, const Context& ctx) {
        for (const auto& e : list)
            if (e) One(*e, ctx);
    }

private:
    int Layer(const Entity& e, const Context& ctx) const {
        // Inside a reference, an entity on layer "0" takes the reference's layer for visibility,
        // BYLAYER colour and BYLAYER line type.
        if (ctx.layer0 >= 0 && e.layer == layer_zero_) return ctx.layer0;
        return e.layer;
    }
    const LayerEntry* LayerOf(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < d_.layers.size() ? &d_.layers[index] : nullptr;
    }
    // A layer index with no table entry is shown; a negative layer colour (off) or flag bit 1
    // (frozen) hides the layer.
    bool Shown(int layer) const {
        const LayerEntry* l = LayerOf(layer);
        return l == nullptr || (l->color >= 0 && (l->flags & 1) == 0);
    }
    // Only the frozen bit counts here, so a reference on an off layer still draws its contents
    // that lie on other layers.
    bool Frozen(int layer) const {
        const LayerEntry* l = LayerOf(layer);
        return l != nullptr && (l->flags & 1) != 0;
    }
    int Colour(const Entity& e, const Context& ctx) const {
        int c = e.color;
        // 256 is BYLAYER and 0 is BYBLOCK. A layer colour is stored negative when the layer is
        // off, hence abs: an entity of colour 256 on a layer of colour -3 draws in 3.
        if (c == 256) {
            const LayerEntry* l = LayerOf(Layer(e, ctx));
            c = l != nullptr ? std::abs(l->color) : 7;
        } else if (c == 0) {
            c = ctx.byblock_colour;
        }
        return std::abs(c);
    }
    int LineType(const Entity& e, const Context& ctx) const {
        int lt = e.linetype;
        // -1 is BYLAYER and -2 is BYBLOCK; an unknown layer gives -3, continuous.
        if (lt == -1) {
            const LayerEntry* l = LayerOf(Layer(e, ctx));
            lt = l != nullptr ? l->linetype : -3;
        } else if (lt == -2) {
            lt = ctx.byblock_linetype;
        }
        return lt;
    }
    const Dashes& DashesOf(int lt) const {
        static const Dashes kSolid;
        // Negative indices, including -3, and indices past the table give the empty pattern, a
        // solid line.
        if (lt < 0 || static_cast<std::size_t>(lt) >= scaled_.size()) return kSolid;
        return scaled_[lt];
    }
    void Style(const Entity& e, const Context& ctx, double width_px = 1.0) {
        p_.Style(AciColour(Colour(e, ctx)), DashesOf(LineType(e, ctx)), width_px);
    }

    // Object coordinates of 2-D entities: an extrusion along −z mirrors x.
    static Affine Ocs(const Vec3& extrusion, const Affine& t) {
        return extrusion.z < 0 ? Affine::Scaling(-1, 1).Then(t) : t;
    }

    void One(const Entity& e, const Context& ctx) {
        const int layer = Layer(e, ctx);
        if (e.type == OT_INSERT || e.type == OT_DIM_LINEAR || e.type == OT_DIM_ALIGNED || e.type == OT_DIM_ANG2LN ||
            e.type == OT_DIM_RADIUS || e.type == OT_DIM_DIAMETER) {
            // References and dimensions are skipped only on a frozen layer or beyond 32 nesting
            // levels, which ends a block that contains itself. Every other entity needs a shown
            // layer.
            if (Frozen(layer) || ctx.depth > 32) return;
        } else if (!Shown(layer)) {
            return;
        }
        switch (e.type) {
            case OT_LINE: {
                const auto& l = static_cast<const LineEnt&>(e);
                Style(e, ctx);
                p_.Line(ctx.t, {l.start.x, l.start.y}, {l.end.x, l.end.y});
                break;
            }
            case OT_POINT: {
                const auto& pt = static_cast<const PointEnt&>(e);
                Style(e, ctx);
                p_.Point(ctx.t, {pt.pos.x, pt.pos.y});
                break;
            }
            case OT_CIRCLE: {
                const auto& c = static_cast<const CircleEnt&>(e);
                Style(e, ctx);
                p_.Circle(Ocs(c.extrusion, ctx.t), {c.center.x, c.center.y}, c.radius);
                break;
            }
            case OT_ARC: {
                const auto& a = static_cast<const ArcEnt&>(e);
                Style(e, ctx);
                p_.Arc(Ocs(a.extrusion, ctx.t), {a.center.x, a.center.y}, a.radius, a.start_angle, a.end_angle);
                break;
            }
            case OT_SOLID: {
                const auto& s = static_cast<const SolidEnt&>(e);
                Style(e, ctx);
                // The fill runs around the outline with the third and fourth stored corners
                // swapped.
                p_.Fill(Ocs(s.extrusion, ctx.t), {{s.c[0].x, s.c[0].y}, {s.c[1].x, s.c[1].y}, {s.c[3].x, s.c[3].y},
                                                   {s.c[2].x, s.c[2].y}});
                break;
            }
            case OT_POLYLINE_2D:
                Polyline(static_cast<const PolylineEnt&>(e), ctx);
                break;
            case OT_TEXT:
                Text(static_cast<const TextEnt&>(e), ctx);
                break;
            case OT_INSERT:
                Insert(static_cast<const InsertEnt&>(e), ctx, layer);
                break;
            case OT_DIM_LINEAR:
            case OT_DIM_ALIGNED:
            case OT_DIM_ANG2LN:
            case OT_DIM_RADIUS:
            case OT_DIM_DIAMETER: {
                const auto& dim = static_cast<const DimensionEnt&>(e);
                // A dimension with no valid block draws nothing. Otherwise its block is drawn
                // under the dimension's own transform, with the dimension as the BYBLOCK source
                // and its layer in place of layer "0".
                if (dim.block < 0 || static_cast<std::size_t>(dim.block) >= d_.blocks.size()) break;
                Context inner = ctx;
                inner.byblock_colour = Colour(e, ctx);
                inner.byblock_linetype = LineType(e, ctx);
                inner.layer0 = layer;
                inner.depth = ctx.depth + 1;
                Entities(d_.blocks[dim.block].entities, inner);
                break;
            }
            default:
                break;
        }
    }

    void Polyline(const PolylineEnt& pl, const Context& ctx) {
        if (pl.vertices.empty()) return;
        // The widest start or end width of the polyline or of any vertex sets one stroke width for
        // the whole polyline, converted to pixels and at least 1. A polyline with no width draws 1
        // pixel wide.
        double width = std::max(pl.start_width, pl.end_width);
        for (const auto& v : pl.vertices) width = std::max({width, v.start_width, v.end_width});
        const Affine t = Ocs(pl.extrusion, ctx.t);
        Style(pl, ctx, width > 0 ? std::max(1.0, width * t.Scale() * p_.PixelsPerUnit()) : 1.0);
        const bool closed = (pl.flags & 1) != 0;
        const std::size_t n = pl.vertices.size();
        std::vector<Pt> run;
        // Straight segments collect in run and go out as one open polyline. Each arc flushes the
        // run first, and the run restarts from the arc's end point.
        auto flush = [&] {
            if (run.size() >= 2) p_.Polyline(t, run, false);
            run.clear();
        };
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = pl.vertices[i];
            if (run.empty()) run.push_back({a.pos.x, a.pos.y});
            // An open polyline stops at its last vertex; a closed one goes on to the segment back
            // to vertex 0 through the modulo.
            if (i + 1 == n && !closed) break;
            const auto& b = pl.vertices[(i + 1) % n];
            if (a.bulge == 0 || !std::isfinite(a.bulge)) {
                run.push_back({b.pos.x, b.pos.y});
                continue;
            }
            // A bulge is the tangent of a quarter of the arc's angle, positive counter-clockwise.
            const double dx = b.pos.x - a.pos.x, dy = b.pos.y - a.pos.y, chord = std::hypot(dx, dy);
            // Coincident vertices give no arc, and the segment is skipped.
            if (!(chord > 0)) continue;
            const double theta = 4 * std::atan(a.bulge);
            // With bulge 1, theta is pi (a half circle): r is half the chord and dist is about 0,
            // so the centre lies at the chord's middle.
            const double r = std::fabs(chord / (2 * std::sin(theta / 2)));
            const double dist = chord / 2 / std::tan(theta / 2);  // from the chord's middle, to its left
            const Pt c{(a.pos.x + b.pos.x) / 2 - dist * dy / chord, (a.pos.y + b.pos.y) / 2 + dist * dx / chord};
            const double sa = std::atan2(a.pos.y - c.y, a.pos.x - c.x), ea = std::atan2(b.pos.y - c.y, b.pos.x - c.x);
            flush();
            // For a negative bulge the start and end angles are passed in the other order, so the
            // arc between a and b bends to the other side.
            if (a.bulge > 0)
                p_.Arc(t, c, r, sa, ea);
            else
                p_.Arc(t, c, r, ea, sa);
            run.push_back({b.pos.x, b.pos.y});
        }
        flush();
    }

    void Text(const TextEnt& x, const Context& ctx) {
        // A zero, negative or NaN height, or an empty string, draws nothing.
        if (!(x.height > 0) || x.text.empty()) return;
        TextRun run;
        // Shift-JIS text is split into cells directly; any other code page is converted to UTF-8
        // first.
        run.cells = charset_ == "CP932" ? SplitShiftJis(x.text) : SplitUtf8(ToUtf8(x.text, charset_.c_str()));
        const double wf = x.width_factor > 0 ? x.width_factor : 1.0;
        double len = 0;
        for (auto& c : run.cells) {
            // Each cell's advance is the height times the width factor, multiplied by 1/0.8475 for
            // a wide cell. At height 2.5 and factor 1, a narrow cell is 2.5 and a wide one about
            // 2.95; len, the sum, drives justification.
            c.width = x.height * wf * (c.wide ? kWideCell : 1.0);
            len += c.width;
        }
        const bool vertical = x.style >= 0 && static_cast<std::size_t>(x.style) < d_.styles.size() &&
                              (d_.styles[x.style].flags & 4) != 0;
        run.height = x.height;
        run.rotation = x.rotation;
        run.oblique = x.oblique;
        run.vertical = vertical;
        Pt origin{x.ins.x, x.ins.y};
        // Baseline-left text (both alignments 0), aligned (3) and fit (5) text, and vertical text
        // start at the insertion point; the rest are measured from the alignment point.
        if (!vertical && (x.halign != 0 || x.valign != 0) && x.halign != 3 && x.halign != 5) {
            // Justified text: from the alignment point back to the left end of the baseline.
            double dx = 0, dy = 0;
            if (x.halign == 1 || x.halign == 4) dx = len / 2;
            if (x.halign == 2) dx = len;
            // Horizontal 1 and 4 step back half the length and 2 steps back the whole length.
            // Horizontal 4 or vertical 2 drops the baseline half a height, vertical 3 a full
            // height, and vertical 1 puts the baseline 0.2 height above the alignment point.
            if (x.halign == 4 || x.valign == 2) dy = x.height / 2;
            if (x.valign == 3) dy = x.height;
            if (x.valign == 1) dy = -0.2 * x.height;
            const double cs = std::cos(x.rotation), sn = std::sin(x.rotation);
            // The offset is rotated with the text before it is subtracted, so right-aligned text
            // of length 10 at rotation 0 starts 10 units left of its alignment point.
            origin = {x.align.x - (cs * dx - sn * dy), x.align.y - (sn * dx + cs * dy)};
        }
        run.origin = origin;
        Style(x, ctx);
        p_.Text(Ocs(x.extrusion, ctx.t), run);
    }

    void Insert(const InsertEnt& ins, const Context& ctx, int layer) {
        if (ins.block < 0 || static_cast<std::size_t>(ins.block) >= d_.blocks.size()) return;
        const Block& b = d_.blocks[ins.block];
        // Array counts are held to 1 through 1000, so a zero or negative count still draws the
        // block once.
        const int cols = std::clamp<int>(ins.columns, 1, 1000), rows = std::clamp<int>(ins.rows, 1, 1000);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                Context inner = ctx;
                // For each copy, the block's base point moves to the origin, then come scaling,
                // the array offset in the scaled but unrotated frame, rotation and the insertion
                // point. The extrusion mirror and the parent's transform follow, so nested
                // references compose from the inside out.
                inner.t = Affine::Translate(-b.base.x, -b.base.y)
                              .Then(Affine::Scaling(ins.scale.x, ins.scale.y))
                              .Then(Affine::Translate(c * ins.col_spacing, r * ins.row_spacing))
                              .Then(Affine::Rotate(ins.rotation))
                              .Then(Affine::Translate(ins.ins.x, ins.ins.y));
                inner.t = Ocs(ins.extrusion, inner.t.Then(Affine{})).Then(ctx.t);
                // The reference's resolved colour and line type become BYBLOCK for its contents,
                // and its layer replaces layer "0" there.
                inner.byblock_colour = Colour(ins, ctx);
                inner.byblock_linetype = LineType(ins, ctx);
                inner.layer0 = layer;
                inner.depth = ctx.depth + 1;
                Entities(b.entities, inner);
            }
    }

    Painter& p_;
    const Drawing& d_;
    std::string charset_;
    int layer_zero_ = -1;
    double ltscale_ = 1;
    std::vector<Dashes> scaled_;  // the line types' patterns times LTSCALE
};

}  // namespace

Window DwgDefaultWindow(const Drawing& d) {
    // The window is the limits first, then the model-space extents, then 0,0 to 12,9. A margin of
    // 3% of the larger side is added on each side, so limits 0..420 by 0..297 give -12.6..432.6 by
    // -12.6..309.6.
    Window w{d.vars.limmin.x, d.vars.limmin.y, d.vars.limmax.x, d.vars.limmax.y};
    if (!w.Valid()) w = {d.vars.extmin.x, d.vars.extmin.y, d.vars.extmax.x, d.vars.extmax.y};
    if (!w.Valid()) w = {0, 0, 12, 9};
    const double m = 0.03 * std::max(w.x1 - w.x0, w.y1 - w.y0);
    return {w.x0 - m, w.y0 - m, w.x1 + m, w.y1 + m};
}

void DrawDwg(cairo_t* cr, const Window& w, int width, int height, const Options& o, const Drawing& d) {
    // Settings reach the painter before Clear. The limits frame is drawn before the entities so
    // they lie over it, and Flush comes last.
    Painter p(cr, w, width, height, o.background);
    p.SetTexts(o.texts);
    p.SetAntialias(o.antialias);
    p.SetFast(o.fast);
    p.Clear();
    if (o.sheet_frame) {
        const Window l{d.vars.limmin.x, d.vars.limmin.y, d.vars.limmax.x, d.vars.limmax.y};
        if (l.Valid()) {
            p.Style(kFrameRgb, {});
            p.Polyline({}, {{l.x0, l.y0}, {l.x1, l.y0}, {l.x1, l.y1}, {l.x0, l.y1}}, true);
        }
    }
    DwgWalker walk(p, d);
    walk.Entities(d.model_space.entities, Context{});
    p.Flush();
}

bool ReadDwg(const std::string& path, Drawing* d, std::string* error) {
    std::vector<std::uint8_t> bytes;
    std::string read_error;
    // Each failing stage, whether reading, parsing or building, reports its message prefixed with
    // the path; a successful call leaves error untouched.
    if (!ReadDrawingFile(path, bytes, read_error)) {
        *error = path + ": " + read_error;
        return false;
    }
    ParsedFile f;
    std::string why;
    if (!ParseDrawing(bytes.data(), bytes.size(), f, why) || !BuildDrawing(f, *d, why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace ksrender
