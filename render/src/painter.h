// The one drawing surface of both renderers: figures given in drawing coordinates
// through an affine frame (element → drawing), stroked one pixel wide with their line
// type's dashes in drawing units, texts cell by cell.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "raster.h"
#include "render/render.h"

namespace ksrender {

struct Pt {
    double x = 0, y = 0;
};

// x' = a x + b y + e, y' = c x + d y + f
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    Pt Map(Pt p) const { return {a * p.x + b * p.y + e, c * p.x + d * p.y + f}; }
    Pt MapVector(Pt p) const { return {a * p.x + b * p.y, c * p.x + d * p.y}; }
    double Det() const { return a * d - b * c; }
    double Scale() const;  // square root of |det|
    Affine Then(const Affine& outer) const;  // outer ∘ this
    static Affine Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine Rotate(double t);
    static Affine Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
};

// Dash pattern in drawing units: positive dash, negative gap, 0 a dot.
using Dashes = std::vector<double>;

// One character of a text and the width of its cell (along the line, drawing units).
struct TextCell {
    std::string utf8;
    double width = 0;
    bool wide = false;  // a double-byte (full-width) character
};

struct TextRun {
    std::vector<TextCell> cells;
    double height = 0;   // character height H
    double gap = 0;      // extra space between cells
    double rotation = 0; // of the text line, radians
    double oblique = 0;  // slant of the characters, radians
    bool vertical = false;
    // Horizontal: the left end of the baseline. Vertical: the top centre of the first cell.
    Pt origin;
};

class Painter {
public:
    Painter(cairo_t* cr, const Window& w, int width, int height, std::uint32_t background);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void Clear();
    // Style of the following figures; a change strokes what is pending.
    void Style(std::uint32_t rgb, const Dashes& dashes, double line_width_px = 1.0);

    void Line(const Affine& t, Pt p, Pt q);
    void Point(const Affine& t, Pt p);
    // Counter-clockwise from a0 to a1 (radians; a1 may be below a0: through 0).
    void Arc(const Affine& t, Pt c, double r, double a0, double a1);
    void Circle(const Affine& t, Pt c, double r);
    // An ellipse given by its centre, the end of its major axis and the ratio, between
    // the eccentric parameters e0 and e1 (counter-clockwise).
    void EllipseArc(const Affine& t, Pt c, Pt axis_end, double ratio, double e0, double e1);
    void Polyline(const Affine& t, const std::vector<Pt>& pts, bool closed);
    void Fill(const Affine& t, const std::vector<Pt>& pts);
    void Text(const Affine& t, const TextRun& run);
    // A raster of 0/1 pixels (1 drawn in rgb) over the rectangle of drawing coordinates.
    void Bitmap(const std::vector<std::uint8_t>& bits, int w, int h, const Window& where, std::uint32_t rgb);

    void Flush();
    void SetTexts(bool on) { texts_ = on; }
    void SetAntialias(bool on);
    // One-pixel lines, arcs and circles written by our own rasterizer straight into the
    // picture when it is an RGB24 image that nothing clips; Cairo for the rest.
    void SetFast(bool on);
    double PixelsPerUnit() const { return ppu_; }
    Pt ToDevice(Pt world) const;

private:
    void SetMatrix(const Affine& t);
    void Identity();
    void Stroke();
    void Pending();
    std::vector<double> PixelDashes() const;
    Affine Device(const Affine& t) const;  // element → device pixels
    // Hard-edged dashes stay with Cairo, whose dashes of whole pixels the rasterizer
    // does not place pixel for pixel alike.
    bool Raster() const { return raster_ != nullptr && lw_ == 1.0 && (antialias_ || pixel_dashes_.empty()); }
    // A circular arc of the element frame, flattened into the raster's path; false when
    // it is too large for that (Cairo draws it).
    bool RasterArc(const Affine& t, Pt c, double r, double a0, double a1, bool closed);
    static constexpr int kBatch = 64;
    int batch_ = 0;

    cairo_t* cr_;
    Window w_;
    int width_, height_;
    double ppu_;
    std::uint32_t background_;
    std::uint32_t rgb_ = 0xFFFFFF;
    Dashes dashes_;
    std::vector<double> pixel_dashes_;  // of dashes_
    double lw_ = 1.0;
    bool pending_ = false;
    bool texts_ = true;
    bool antialias_ = true;
    std::unique_ptr<LineRaster> raster_;
    cairo_surface_t* target_ = nullptr;
    bool raster_pending_ = false;
    bool fast_ = false;
    struct Glyph {
        PangoLayout* layout = nullptr;
        double advance = 0, baseline = 0;  // layout units, unhinted
    };
    static constexpr std::size_t kGlyphCache = 4096;
    std::unordered_map<std::string, Glyph> glyphs_;
    Glyph GlyphOf(const std::string& utf8);
    PangoLayout* NewLayout() const;
    PangoLayout* layout_ = nullptr;
    PangoLayout* measure_ = nullptr;  // on a context of its own, never transformed
    PangoFontDescription* font_ = nullptr;
};

// Splits a Shift-JIS (CP932) text into characters, each with its UTF-8 form ("?" for a
// byte sequence that has none) and whether it is a double-byte character.
std::vector<TextCell> SplitShiftJis(const std::string& sjis);
// UTF-8 text of a byte string in the given iconv character set.
std::string ToUtf8(const std::string& bytes, const char* charset);

}  // namespace ksrender
