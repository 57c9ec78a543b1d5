/*
 * Draws CAD figures and texts given in drawing coordinates onto a Cairo context. Each element's
 * Affine frame is followed by the window's pixels-per-unit scale with y flipped. Line, Arc,
 * Circle, EllipseArc and Polyline are not drawn at once: they go into Cairo's current path, or
 * into the LineRaster's pixel path when SetFast found a plain RGB24 image. Stroke draws both with
 * the style last set by Style. A change of style, as well as Point, Fill, Text, Bitmap,
 * SetAntialias, SetFast and the destructor, strokes what is pending first, so figures keep the
 * colour they were given with. Texts are drawn one character at a time with Pango, each stretched
 * to its cell.
 */
#include "painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "win32/codepage.h"

namespace ksrender {

namespace {

constexpr double kPi = 3.141592653589793;

// Heights of the glyphs in the font's em: a Latin capital fills about 0.73 of it, an
// ideograph about 0.88 above a descent of 0.12. The texts' height is that of a capital
// (a full cell for an ideograph), as in CAD.
constexpr double kCapitalEm = 0.73;
constexpr double kWideEm = 0.88;
constexpr double kWideDescent = 0.12;
constexpr double kLayoutSize = 100.0;  // font size of the layout, in its own units

// The colour is 0xRRGGBB; the top byte is ignored and each channel becomes a 0–1 fraction.
void SetRgb(cairo_t* cr, std::uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

}  // namespace

// The mean of the two axis scales: Scaling(2, 8) gives sqrt(16) = 4, and a rotation gives 1.
double Affine::Scale() const { return std::sqrt(std::fabs(Det())); }

// Applies this first and o second: o's linear part multiplies this one, and this translation is
// carried through o's linear part before o's own is added.
Affine Affine::Then(const Affine& o) const {
    return {o.a * a + o.b * c, o.a * b + o.b * d, o.c * a + o.d * c, o.c * b + o.d * d, o.a * e + o.b * f + o.e,
            o.c * e + o.d * f + o.f};
}

// Counter-clockwise in a y-up frame: (1, 0) turned by π/2 lands on (0, 1).
Affine Affine::Rotate(double t) {
    const double cs = std::cos(t), sn = std::sin(t);
    return {cs, -sn, sn, cs, 0, 0};
}

Painter::Painter(cairo_t* cr, const Window& w, int width, int height, std::uint32_t background)
    : cr_(cr), w_(w), width_(width), height_(height), background_(background) {
    // ppu_ is the smaller scale so the whole window fits, and the other axis is widened about the
    // centre. Example: window 0..100 by 0..50 on 200×200 pixels gives sx 2, sy 4, ppu_ 2, and y
    // becomes -25..75.
    const double sx = width / (w.x1 - w.x0), sy = height / (w.y1 - w.y0);
    ppu_ = std::min(sx, sy);
    // Centre the window when its aspect differs from the picture's.
    const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
    w_.x0 = cx - width / ppu_ / 2;
    w_.x1 = cx + width / ppu_ / 2;
    w_.y0 = cy - height / ppu_ / 2;
    w_.y1 = cy + height / ppu_ / 2;
    // Restored in the destructor, so the cap, join, tolerance, antialias and matrix set here do
    // not outlive the painter.
    cairo_save(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_tolerance(cr_, 0.25);
    font_ = pango_font_description_from_string("IPAGothic");
    pango_font_description_set_absolute_size(font_, kLayoutSize * PANGO_SCALE);
    layout_ = NewLayout();
    // measure_ gets a context of its own, so the advance and baseline it reports do not follow the
    // matrix set on cr_.
    PangoContext* plain = pango_font_map_create_context(pango_cairo_font_map_get_default());
    measure_ = pango_layout_new(plain);
    g_object_unref(plain);
    pango_layout_set_font_description(measure_, font_);
}

PangoLayout* Painter::NewLayout() const {
    PangoLayout* layout = pango_cairo_create_layout(cr_);
    pango_layout_set_font_description(layout, font_);
    // Metrics that do not depend on the device scale, so every size draws alike.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), fo);
    cairo_font_options_destroy(fo);
    // Makes the layout shape its text again with the new font options.
    pango_layout_context_changed(layout);
    return layout;
}

Painter::~Painter() {
    // Pending figures are drawn before cairo_restore, while the painter's state still holds.
    Flush();
    // Cached layouts are owned here; the Glyph copies that GlyphOf returns only borrow them.
    for (auto& [text, glyph] : glyphs_) g_object_unref(glyph.layout);
    if (layout_ != nullptr) g_object_unref(layout_);
    if (measure_ != nullptr) g_object_unref(measure_);
    if (font_ != nullptr) pango_font_description_free(font_);
    cairo_restore(cr_);
}

Pt Painter::ToDevice(Pt p) const { return {(p.x - w_.x0) * ppu_, (w_.y1 - p.y) * ppu_}; }

void Painter::SetAntialias(bool on) {
    // Pending figures are drawn under the setting they were added with.
    Stroke();
    antialias_ = on;
    cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (raster_) raster_->SetAntialias(on);
}

void Painter::SetFast(bool on) {
    Stroke();
    fast_ = on;
    // The raster is dropped every time and built again only when every check below passes;
    // otherwise all figures go through Cairo.
    raster_.reset();
    target_ = nullptr;
    if (!on) return;
    cairo_surface_t* s = cairo_get_target(cr_);
    if (cairo_get_group_target(cr_) != s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_RGB24)
        return;
    double ox = 0, oy = 0, sx = 1, sy = 1;
    cairo_surface_get_device_offset(s, &ox, &oy);
    cairo_surface_get_device_scale(s, &sx, &sy);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Identity makes the clip extents come out in device pixels, for comparison with the image
    // size.
    Identity();
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    if (ox != 0 || oy != 0 || sx != 1 || sy != 1 || x0 > 0 || y0 > 0 || x1 < w || y1 < h) return;  // offset, scaled or clipped
    // Brings the raw pixels up to date before LineRaster reads and writes them.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    if (data == nullptr || w <= 0 || h <= 0) return;
    target_ = s;
    raster_ = std::make_unique<LineRaster>(data, w, h, cairo_image_surface_get_stride(s));
    raster_->SetAntialias(antialias_);
}

Affine Painter::Device(const Affine& t) const {
    return t.Then(Affine{ppu_, 0, 0, -ppu_, -ppu_ * w_.x0, ppu_ * w_.y1});
}

bool Painter::RasterArc(const Affine& t, Pt c, double r, double a0, double a1, bool closed) {
    const Affine m = Device(t);
    // Largest radius in pixels: r times the larger singular value of the linear part.
    const double sum = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d, det = m.Det();
    // For a 2×2 matrix the larger singular value squared is (sum + sqrt(sum² − 4·det²)) / 2, sum
    // being the squared entries; times r it bounds the radius in pixels in any direction.
    const double big = r * std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
    if (!std::isfinite(big) || big > 1e6) return false;
    const Pt at = m.Map(c);
    // A centre mapped to infinity or NaN draws nothing, yet returns true so Cairo does not try it
    // either.
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) return true;
    const double reach = big + 2;
    if (at.x + reach < 0 || at.y + reach < 0 || at.x - reach > raster_->Width() || at.y - reach > raster_->Height())
        return true;  // nothing of it shows
    // Chords within a fifth of a pixel of the curve.
    constexpr double kTolerance = 0.2;
    // A chord of angle θ strays from a circle of radius R by R(1 − cos(θ/2)). For R = 100 px,
    // acos(0.998) ≈ 0.063, so θ ≈ 0.127 and a full circle takes 50 chords.
    const double step = kTolerance < big ? 2 * std::acos(1 - kTolerance / big) : kPi / 2;
    const double sweep = a1 - a0;
    // At least four chords for a circle and one for an arc, each no more than a quarter turn.
    const int n = std::max(closed ? 4 : 1, static_cast<int>(std::ceil(sweep / std::min(step, kPi / 2))));
    // Each next point turns the previous cosine and sine by dt, with no trigonometric call per
    // point.
    const double dt = sweep / n, cd = std::cos(dt), sd = std::sin(dt);
    double cs = std::cos(a0), sn = std::sin(a0);
    raster_->MoveTo({m.a * (c.x + r * cs) + m.b * (c.y + r * sn) + m.e, m.c * (c.x + r * cs) + m.d * (c.y + r * sn) + m.f});
    for (int i = 1; i <= n; ++i) {
        const double nc = cs * cd - sn * sd;
        sn = sn * cd + cs * sd;
        cs = nc;
        // The open arc ends on a1 exactly, so rounding in the repeated turns does not move its
        // end.
        if (i == n && !closed) cs = std::cos(a1), sn = std::sin(a1);
        raster_->LineTo({m.a * (c.x + r * cs) + m.b * (c.y + r * sn) + m.e, m.c * (c.x + r * cs) + m.d * (c.y + r * sn) + m.f});
    }
    if (closed) raster_->ClosePath();
    raster_pending_ = true;
    return true;
}

void Painter::Clear() {
    // Pending figures are not stroked first, so they are drawn after this paint, over the
    // background.
    cairo_identity_matrix(cr_);
    SetRgb(cr_, background_);
    cairo_paint(cr_);
}

void Painter::SetMatrix(const Affine& t) {
    cairo_matrix_t m;
    // The same mapping as Device, in Cairo's argument order xx, yx, xy, yy, x0, y0: device x =
    // ppu·(a·x + b·y + e − x0), device y = ppu·(y1 − (c·x + d·y + f)).
    cairo_matrix_init(&m, ppu_ * t.a, -ppu_ * t.c, ppu_ * t.b, -ppu_ * t.d, ppu_ * (t.e - w_.x0),
                      ppu_ * (w_.y1 - t.f));
    cairo_set_matrix(cr_, &m);
}

void Painter::Identity() { cairo_identity_matrix(cr_); }

void Painter::Style(std::uint32_t rgb, const Dashes& dashes, double line_width_px) {
    // A figure in the current style joins the pending batch; with nothing pending the path below
    // strokes nothing.
    if ((pending_ || raster_pending_) && rgb == rgb_ && dashes == dashes_ && line_width_px == lw_) return;
    Stroke();
    rgb_ = rgb;
    // Rebuilt only when the pattern changes; ppu_ never changes after construction.
    if (dashes != dashes_) {
        dashes_ = dashes;
        pixel_dashes_ = PixelDashes();
    }
    lw_ = line_width_px;
}

// Dashes in pixels; a pattern shorter than two pixels is drawn solid, as a CAD program
// does with a line type too fine for the zoom.
std::vector<double> Painter::PixelDashes() const {
    std::vector<double> seq;
    double total = 0;
    for (double v : dashes_) total += std::fabs(v) * ppu_;
    // A pattern under two pixels in total leaves the sequence empty, which Stroke and LineRaster
    // draw as solid.
    if (!dashes_.empty() && total >= 2.0) {
        for (double v : dashes_) {
            const bool on = v >= 0;
            // A dash, even a dot of 0, is at least one pixel so it shows; a gap keeps its length.
            const double len = on ? std::max(v * ppu_, 1.0) : -v * ppu_;
            const bool last_on = seq.size() % 2 == 1;
            // The sequence alternates starting with an on entry: a leading gap gets an on of 0,
            // and neighbours of one kind merge. At ppu_ 1, {-2, 3} becomes {0, 2, 3}, padded below
            // to {0, 2, 3, 0}.
            if (seq.empty() && !on) {
                seq.push_back(0);
                seq.push_back(len);
            } else if (!seq.empty() && last_on == on) {
                seq.back() += len;
            } else {
                seq.push_back(len);
            }
        }
        if (seq.size() % 2 == 1) seq.push_back(0);
        bool any_on = false, any_off = false;
        for (std::size_t i = 0; i < seq.size(); ++i) (i % 2 == 0 ? any_on : any_off) |= seq[i] > 0;
        if (!any_on || !any_off) seq.clear();
    }
    return seq;
}

void Painter::Stroke() {
    if (!pending_ && !raster_pending_) return;
    const std::vector<double>& seq = pixel_dashes_;
    // The raster writes the image's words directly, so Cairo is flushed before and told afterwards
    // that the surface changed.
    if (raster_pending_) {
        raster_pending_ = false;
        cairo_surface_flush(target_);
        raster_->Stroke(rgb_, seq);
        cairo_surface_mark_dirty(target_);
    }
    if (!pending_) return;
    pending_ = false;
    batch_ = 0;
    // The path was built in device space under SetMatrix, so with the identity matrix the width
    // and dashes count in pixels.
    Identity();
    SetRgb(cr_, rgb_);
    cairo_set_line_width(cr_, lw_);
    cairo_set_dash(cr_, seq.empty() ? nullptr : seq.data(), static_cast<int>(seq.size()), 0);
    cairo_stroke(cr_);
}

void Painter::Flush() { Stroke(); }

// Figures are stroked in small batches: one stroke per figure costs a call each, one
// stroke of thousands of crossing figures costs the stroker their intersections.
void Painter::Pending() {
    pending_ = true;
    // At the 64th pending figure the batch is stroked, and Stroke sets batch_ back to 0.
    if (++batch_ >= kBatch) Stroke();
}

void Painter::Line(const Affine& t, Pt p, Pt q) {
    if (Raster()) {
        const Affine m = Device(t);
        const Pt a = m.Map(p), b = m.Map(q);
        raster_->MoveTo({a.x, a.y});
        raster_->LineTo({b.x, b.y});
        raster_pending_ = true;
        return;
    }
    SetMatrix(t);
    cairo_move_to(cr_, p.x, p.y);
    cairo_line_to(cr_, q.x, q.y);
    Pending();
}

void Painter::Point(const Affine& t, Pt p) {
    // A point is a dot of one pixel and a half.
    Stroke();
    SetMatrix(t);
    double x = p.x, y = p.y;
    // Taken to device pixels so the 0.75 radius stays in pixels whatever t scales.
    cairo_user_to_device(cr_, &x, &y);
    Identity();
    SetRgb(cr_, rgb_);
    cairo_arc(cr_, x, y, 0.75, 0, 2 * kPi);
    cairo_fill(cr_);
}

void Painter::Arc(const Affine& t, Pt c, double r, double a0, double a1) {
    if (!(r > 0)) return;
    while (a1 < a0) a1 += 2 * kPi;
    if (Raster() && RasterArc(t, c, r, a0, a1, false)) return;
    SetMatrix(t);
    // Keeps the arc from being joined by a line to the previous figure of the batch.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, c.x, c.y, r, a0, a1);
    Pending();
}

void Painter::Circle(const Affine& t, Pt c, double r) {
    if (!(r > 0)) return;
    if (Raster() && RasterArc(t, c, r, 0, 2 * kPi, true)) return;
    SetMatrix(t);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, c.x, c.y, r, 0, 2 * kPi);
    cairo_close_path(cr_);
    Pending();
}

void Painter::EllipseArc(const Affine& t, Pt c, Pt axis_end, double ratio, double e0, double e1) {
    const double dx = axis_end.x - c.x, dy = axis_end.y - c.y;
    const double r = std::hypot(dx, dy);
    if (!(r > 0) || !(std::fabs(ratio) > 0)) return;
    // The unit circle carried onto the ellipse: scale (r, r·ratio), turn, move.
    const Affine frame = Affine::Scaling(r, r * ratio).Then(Affine::Rotate(std::atan2(dy, dx))).Then(Affine::Translate(c.x, c.y));
    while (e1 <= e0) e1 += 2 * kPi;
    if (Raster() && RasterArc(frame.Then(t), {0, 0}, 1, e0, e1, false)) return;
    SetMatrix(frame.Then(t));
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, e0, e1);
    Pending();
}

void Painter::Polyline(const Affine& t, const std::vector<Pt>& pts, bool closed) {
    if (pts.size() < 2) return;
    if (Raster()) {
        const Affine m = Device(t);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Pt d = m.Map(pts[i]);
            if (i == 0)
                raster_->MoveTo({d.x, d.y});
            else
                raster_->LineTo({d.x, d.y});
        }
        if (closed) raster_->ClosePath();
        raster_pending_ = true;
        return;
    }
    SetMatrix(t);
    cairo_move_to(cr_, pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x, pts[i].y);
    if (closed) cairo_close_path(cr_);
    Pending();
}

void Painter::Fill(const Affine& t, const std::vector<Pt>& pts) {
    if (pts.size() < 3) return;
    // The fill consumes the current path, which would otherwise take in the pending figures.
    Stroke();
    SetMatrix(t);
    cairo_move_to(cr_, pts[0].x, pts[0].y);
    for (std::size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr_, pts[i].x, pts[i].y);
    cairo_close_path(cr_);
    Identity();
    SetRgb(cr_, rgb_);
    cairo_set_line_width(cr_, lw_);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_fill_preserve(cr_);
    cairo_stroke(cr_);  // a sliver still shows as a line
}

void Painter::Text(const Affine& t, const TextRun& run) {
    // SetTexts(false), an empty run and a height that is not positive (NaN included) draw nothing.
    if (!texts_ || run.cells.empty() || !(run.height > 0)) return;
    Stroke();
    const double h = run.height;
    // Too small to read: the CAD programs draw such texts as their box outline too.
    const Affine line = Affine{1, std::tan(run.oblique), 0, 1, 0, 0}
                            .Then(Affine::Rotate(run.rotation))
                            .Then(Affine::Translate(run.origin.x, run.origin.y))
                            .Then(t);
    // line slants the characters by tan(oblique), turns them by rotation and moves them to
    // run.origin before the element frame. The height in pixels is h times that frame's mean scale
    // times ppu_; below 1.5 px only the box is stroked, its length counting a gap after every
    // cell.
    if (h * t.Scale() * ppu_ < 1.5) {
        double len = 0;
        for (const auto& c : run.cells) len += c.width + run.gap;
        SetMatrix(line);
        if (run.vertical)
            cairo_rectangle(cr_, -run.cells[0].width / 2, -len, run.cells[0].width, len);
        else
            cairo_rectangle(cr_, 0, 0, len, h);
        Identity();
        SetRgb(cr_, rgb_);
        cairo_set_line_width(cr_, lw_);
        cairo_set_dash(cr_, nullptr, 0, 0);
        cairo_stroke(cr_);
        return;
    }
    // Set once for all cells; Pango draws with the current source.
    SetRgb(cr_, rgb_);
    double along = 0;
    for (const TextCell& cell : run.cells) {
        const Glyph g = GlyphOf(cell.utf8);
        const double advance = g.advance, baseline = g.baseline;
        // h is the capital height. Example: h = 3.65 gives a Latin em of 5 and k = 0.05; an
        // advance of 60 layout units is then 3 wide, so a cell 2.4 wide gives sx 0.8.
        const double em = cell.wide ? h / kWideEm : h / kCapitalEm;
        const double k = em / kLayoutSize;                       // layout unit → drawing unit
        const double cell_w = cell.width;
        const double sx = advance > 0 ? cell_w / (advance * k) : 1.0;  // fit the cell's width
        // An ideograph is raised by its descent so the bottom of its body rests on the line.
        const double lift = cell.wide ? kWideDescent * em : 0.0;
        // Cell origin: its left end on the baseline.
        Pt at = run.vertical ? Pt{-cell_w / 2, -along - h} : Pt{along, 0};
        // −k turns Pango's downward y into the drawing's upward y.
        const Affine glyph = Affine{sx * k, 0, 0, -k, at.x, at.y + lift}.Then(line);
        SetMatrix(glyph);
        // Pango places a layout by its top-left corner; starting at −baseline puts the baseline on
        // the cell's y = 0.
        cairo_move_to(cr_, 0, -baseline);
        // Needed each time because the same layout may last have been drawn at another size or
        // angle.
        pango_cairo_update_layout(cr_, g.layout);
        pango_cairo_show_layout(cr_, g.layout);
        along += (run.vertical ? h : cell_w) + run.gap;
    }
    Identity();
}

// A character's layout and measures. With the fast path, kept for every character met
// (a drawing has few distinct ones): Pango shapes it once, and lays it out again only
// when it is drawn at another size or angle.
Painter::Glyph Painter::GlyphOf(const std::string& utf8) {
    if (fast_) {
        auto it = glyphs_.find(utf8);
        if (it != glyphs_.end()) return it->second;
    }
    pango_layout_set_text(measure_, utf8.c_str(), -1);
    PangoRectangle logical;
    pango_layout_get_extents(measure_, nullptr, &logical);
    Glyph g;
    g.advance = logical.width / double(PANGO_SCALE);
    g.baseline = pango_layout_get_baseline(measure_) / double(PANGO_SCALE);
    // Without the fast path, or with 4096 characters cached, the shared layout_ takes the text, so
    // this Glyph holds only until the next call.
    if (!fast_ || glyphs_.size() >= kGlyphCache) {
        pango_layout_set_text(layout_, utf8.c_str(), -1);
        g.layout = layout_;
        return g;
    }
    g.layout = NewLayout();
    pango_layout_set_text(g.layout, utf8.c_str(), -1);
    glyphs_.emplace(utf8, g);
    return g;
}

void Painter::Bitmap(const std::vector<std::uint8_t>& bits, int w, int h, const Window& where, std::uint32_t rgb) {
    // bits holds one byte per pixel, row after row; too few bytes or an empty size draws nothing.
    if (w <= 0 || h <= 0 || bits.size() < std::size_t(w) * std::size_t(h)) return;
    Stroke();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // 1s become opaque rgb and 0s fully transparent, so only the 1s cover the picture.
    const std::uint32_t on = 0xFF000000u | rgb;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < w; ++x) row[x] = bits[std::size_t(y) * w + x] ? on : 0u;
    }
    cairo_surface_mark_dirty(s);
    // Row 0 is the top of the raster.
    const Affine place{(where.x1 - where.x0) / w, 0, 0, -(where.y1 - where.y0) / h, where.x0, where.y1};
    SetMatrix(place);
    cairo_set_source_surface(cr_, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_surface_destroy(s);
    Identity();
}

std::string ToUtf8(const std::string& bytes, const char* charset) {
    try {
        return ks::win32::ConvertLenient(bytes, "UTF-8", charset);  // a byte without a character: "?"
    } catch (const std::runtime_error&) {
        return bytes;  // a character set the system cannot convert: the bytes as they are
    }
}

std::vector<TextCell> SplitShiftJis(const std::string& sjis) {
    std::vector<TextCell> cells;
    for (std::size_t i = 0; i < sjis.size();) {
        // n is the byte length of the character at i; two bytes mark it wide.
        const std::size_t n = ks::win32::SjisCharBytes(sjis, i);
        TextCell c;
        c.wide = n == 2;
        c.utf8 = ks::win32::SjisToUtf8Strict(std::string_view(sjis).substr(i, n)).value_or("?");
        cells.push_back(std::move(c));
        i += n;
    }
    return cells;
}

}  // namespace ksrender
