// Pictures of drawings: the host's open drawing as the host shows it, and DWG files as
// a CAD program shows them, drawn with Cairo (texts with Pango in the IPA fonts) into a
// PNG or an SVG file, or onto any Cairo context (the host window).
//
// Both kinds of drawing go through one Painter, so the same figure drawn from either
// source lands on the same pixels: a picture of an export read back can be compared
// pixel by pixel with the picture of its source drawing.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/element_record.h"
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace txdwg {
struct Drawing;
}

namespace ksrender {

// A rectangle of drawing coordinates (x0 < x1, y0 < y1).
struct Window {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Valid() const { return x1 > x0 && y1 > y0; }
    Window Shifted(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

struct Options {
    int width = 1200;   // pixels
    int height = 0;     // 0: from the window's aspect ratio
    std::optional<Window> window;  // default: the sheet (host) or the limits (DWG), with a margin
    std::uint32_t background = 0x000000;  // 0xRRGGBB; colour 7 (white) stays white, as in CAD
    bool sheet_frame = true;              // the sheet (host) or the limits (DWG) as a grey frame
    std::string base_dir;                 // where a host drawing's raster file is looked for
    bool texts = true;                    // false: texts left out (pictures compared without fonts)
    bool antialias = true;                // false: hard pixel edges
    // Thin lines, arcs and circles drawn by our own rasterizer straight into an image
    // (PNG, the window); false: everything stroked by Cairo, the picture it is checked
    // against.
    bool fast = true;
    // Host colour of the members of a group without a colour of its own; −1 their own
    // colours (as the host shows them). The export's explode mode writes them in 4.
    int colourless_group_colour = -1;
    // Dimension members with the marks of plain elements (arrows as two lines of the full
    // arrow length), as the export writes dimensions as single elements.
    bool plain_dimension_marks = false;
};

// The host's open drawing (read through the KS_LIB calls, as a plug-in reads it).
// Elements: lines, points, circles, arcs, texts, ellipses, elliptic arcs, groups,
// dimension groups, figure-group references; hidden layers are left out.
struct HostExtras {
    // Drawn over the drawing, as the host window shows command feedback.
    std::vector<std::uint32_t> highlighted;   // element handles drawn in the highlight colour
    std::uint32_t highlight_rgb = 0xFFFFFF;
    double highlight_width = 1.0;             // pixels
    std::vector<std::uint32_t> erased;        // element handles erased from the screen
    // The window's own palette: 16 0xRRGGBB colours drawn for the colour numbers instead of
    // the host's table (empty: the host's table).
    std::vector<std::uint32_t> palette;
    // Line width in pixels per colour number (empty: 1 for every colour; less than 1 is 1).
    std::vector<double> weights;
    // The colours of the temporary display and the rubber band (0: their own colour numbers).
    std::uint32_t temporary_rgb = 0, rubber_rgb = 0;
    // Records outside the drawing: the temporary display (each in its colour number) and
    // the rubber band (in each record's own colour), drawn over the drawing in this order.
    struct Temporary {
        KsElement record;
        int colour = 3;
    };
    std::vector<Temporary> temporary;
    std::vector<KsElement> rubber;
};

// A 0xRRGGBB colour of the DWG colour index (ACI 1..255; 7 is white).
std::uint32_t AciColour(int index);
// The host's colour number 0..15 as 0xRRGGBB, from the host's own table (KsGetSysColor).
std::uint32_t HostColour(int number);

// The window that a picture of the host's open drawing shows by default.
Window HostDefaultWindow();
// The window of a DWG drawing by default (its limits, else the extents of model space).
Window DwgDefaultWindow(const txdwg::Drawing& d);

// Size in pixels of a picture of `w` under `o`.
void PictureSize(const Window& w, const Options& o, int* width, int* height);

// Draws onto a Cairo context whose device is `width` × `height` pixels.
void DrawHost(cairo_t* cr, const Window& w, int width, int height, const Options& o,
              const HostExtras* extras = nullptr);
void DrawDwg(cairo_t* cr, const Window& w, int width, int height, const Options& o, const txdwg::Drawing& d);

// Writes a picture file; the format follows the name (.png or .svg). False with a
// sentence in *error when the file cannot be written.
bool RenderHostFile(const std::string& path, const Options& o, std::string* error);
bool RenderDwgFile(const std::string& path, const Options& o, const txdwg::Drawing& d, std::string* error);

// Reads a DWG file with our reader; false with a sentence in *error.
bool ReadDwg(const std::string& path, txdwg::Drawing* d, std::string* error);

}  // namespace ksrender
