// The drawing view of the host window: the host's open drawing drawn by the renderer into
// an FLTK widget, with pan (drag with the middle or right button held, or the arrow
// keys), zoom with the wheel about the cursor, zoom to fit ('f' or Home), and the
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

class DrawingView : public Fl_Widget {
public:
    DrawingView(int x, int y, int w, int h);

    // Shows the whole sheet (or all elements) in the widget.
    void ZoomToFit();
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
    std::string failure_;
    Window window_;
    bool fitted_ = false;
    int drag_x_ = 0, drag_y_ = 0;
    std::vector<unsigned char> rgb_;
};

}  // namespace ksrender
