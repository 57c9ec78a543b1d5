// The drawing view of the host window: the host's open drawing drawn by the renderer into
// an FLTK widget, with pan (drag with the middle or right button held, or the arrow
// keys), zoom with the wheel about the cursor, zoom to fit ('f' or Home), zoom to the
// drawing's extents ('e'), and the
// cursor's drawing coordinates handed to a listener (the host window turns clicks into
// the command's events there).
#pragma once

#include <FL/Fl_Widget.H>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/render.h"

namespace ksrender {

// Contrast ratio of two 0xRRGGBB colours by their relative luminance (1 for the same
// colour, 21 for black on white).
double Contrast(std::uint32_t a, std::uint32_t b);
// The host's 16 colours as the window draws them on `background`: each colour with a
// contrast below `min_contrast` is mixed with white on a dark background (black on a light
// one) until it has it; the others stay as they are. The window asks 4.5:1 (the contrast
// of normal text), more than the 3:1 that lines need.
std::vector<std::uint32_t> LegiblePalette(std::uint32_t background, double min_contrast = 4.5);

// The window's own colours, none of them one of the palette's: the highlight (drawn
// wider as well), the temporary display, the rubber band, and the selection box dragged
// left to right (window) and right to left (crossing).
inline constexpr std::uint32_t kHighlightRgb = 0xFFB0E0;
inline constexpr double kHighlightWidth = 3.0;
inline constexpr std::uint32_t kTemporaryRgb = 0xFF9020;
inline constexpr std::uint32_t kRubberRgb = 0xF0F080;
inline constexpr std::uint32_t kWindowBoxRgb = 0x40C0FF;
inline constexpr std::uint32_t kCrossingBoxRgb = 0x60FF90;

class DrawingView : public Fl_Widget {
public:
    DrawingView(int x, int y, int w, int h);

    // Shows the whole sheet (or all elements) in the widget.
    void ZoomToFit();
    // Shows all elements of the drawing, wherever they lie (also off the sheet); the sheet
    // when there are none.
    void ZoomToExtents();
    // Zooms by `factor` (> 1 closer) keeping the drawing point under (px, py) in place.
    void ZoomAt(double factor, int px, int py);
    void Pan(int dx_pixels, int dy_pixels);
    const Window& Shown() const { return window_; }
    // Drawing coordinates of a widget pixel.
    void ToDrawing(int px, int py, double* x, double* y) const;

    // Cursor moves (drawing coordinates) and clicks (button 1..3).
    std::function<void(double, double)> on_motion;
    std::function<void(double, double, int)> on_click;
    Options options;
    HostExtras extras;

    void draw() override;
    int handle(int event) override;

    // Why the drawing could not be drawn at least once ("" when it always could).
    const std::string& Failure() const { return failure_; }

private:
    void Show(const Window& area);
    std::string failure_;
    Window window_;
    bool fitted_ = false;
    int drag_x_ = 0, drag_y_ = 0;
    std::vector<unsigned char> rgb_;
};

}  // namespace ksrender
