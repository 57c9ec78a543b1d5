/*
 * Draws the host's drawing into an FLTK widget and maps mouse and keyboard input onto a visible
 * area (window_) kept in drawing units. The zoom, pan and fit methods rewrite window_ and request
 * a redraw. draw() renders that area through the host into a Cairo RGB24 image, repacks it as
 * 3-byte RGB and hands it to FLTK. The colour helpers work out contrast ratios and lift the host's
 * 16 colours until they are legible on a background.
 */
#include "drawing_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/host_interface.h"

namespace ksrender {

namespace {
// Each channel is linearised, then weighted; the weights sum to 1, so white gives 1.0 and black 0.
double Luminance(std::uint32_t rgb) {
    auto channel = [](std::uint32_t c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

// Per-channel linear blend, rounded: t = 0 gives rgb and t = 1 gives `to`; 0x80 toward 0xFF at t =
// 0.5 gives 191.5, rounded to 192.
std::uint32_t Mix(std::uint32_t rgb, std::uint32_t to, double t) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double a = (rgb >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}
}  // namespace

// Independent of argument order and never below 1; black against white gives 1.05 / 0.05 = 21.
double Contrast(std::uint32_t a, std::uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::uint32_t> LegiblePalette(std::uint32_t background, double min_contrast) {
    // Backgrounds with luminance below 0.18 get colours mixed toward white, all others toward
    // black.
    const std::uint32_t toward = Luminance(background) < 0.18 ? 0xFFFFFF : 0x000000;
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t c = HostColour(i);
        std::uint32_t shown = c;
        // The least mixing that reaches the contrast, in steps of 1/64.
        for (int step = 1; step <= 64 && Contrast(shown, background) < min_contrast; ++step)
            shown = Mix(c, toward, step / 64.0);
        palette.push_back(shown);
    }
    return palette;
}

DrawingView::DrawingView(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

void DrawingView::ZoomToFit() { Show(options.window ? *options.window : HostDefaultWindow()); }

void DrawingView::ZoomToExtents() {
    // Starts inverted so the first usable element sets every edge; if none qualifies, x0 stays
    // above x1.
    Window all{1e300, 1e300, -1e300, -1e300};
    KsElement e;
    // Walks the elements by handle, starting from 0 and stopping when 0 comes back.
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &e); h != 0; h = KsGET_ELEMENT(h, 1, &e)) {
        double r[4] = {};  // min x, max y, max x, min y
        if (KsCalcElemRect(h, r) == 0 || !std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2]) ||
            !std::isfinite(r[3]))
            continue;
        // r is ordered min x, max y, max x, min y, so y0 takes r[3] and y1 takes r[1].
        all = {std::min(all.x0, r[0]), std::min(all.y0, r[3]), std::max(all.x1, r[2]), std::max(all.y1, r[1])};
    }
    if (all.x0 > all.x1) {
        ZoomToFit();
        return;
    }
    // A margin of 3 %, and some size for a single point.
    const double m = 0.03 * std::max(all.x1 - all.x0, all.y1 - all.y0) + 1e-6;
    Show({all.x0 - m, all.y0 - m, all.x1 + m, all.y1 + m});
}

void DrawingView::Show(const Window& sheet) {
    // The widget's aspect: the area fills one direction and is centred in the other.
    const double ww = sheet.x1 - sheet.x0, wh = sheet.y1 - sheet.y0;
    // Pixels per unit, taken as the smaller ratio so the whole area fits; a 400 × 200 widget
    // showing a 100 × 100 sheet gets ppu 2 and a window 200 wide by 100 tall.
    const double ppu = std::min(w() / ww, h() / wh);
    const double cx = (sheet.x0 + sheet.x1) / 2, cy = (sheet.y0 + sheet.y1) / 2;
    window_ = {cx - w() / ppu / 2, cy - h() / ppu / 2, cx + w() / ppu / 2, cy + h() / ppu / 2};
    fitted_ = true;
    redraw();
}

// Adds 0.5 to use the pixel centre, and flips y because widget rows run downward while drawing y
// runs upward.
void DrawingView::ToDrawing(int px, int py, double* x, double* y) const {
    *x = window_.x0 + (px - this->x() + 0.5) * (window_.x1 - window_.x0) / w();
    *y = window_.y1 - (py - this->y() + 0.5) * (window_.y1 - window_.y0) / h();
}

void DrawingView::ZoomAt(double factor, int px, int py) {
    // Rejects zero, negative and NaN factors.
    if (!(factor > 0)) return;
    double x = 0, y = 0;
    ToDrawing(px, py, &x, &y);
    // Divides each edge's distance from the anchor by the factor; 1.25 shrinks the window to 80 %
    // about the cursor.
    window_ = {x - (x - window_.x0) / factor, y - (y - window_.y0) / factor, x + (window_.x1 - x) / factor,
               y + (window_.y1 - y) / factor};
    redraw();
}

void DrawingView::Pan(int dx, int dy) {
    // Drawing units per pixel; the sign change on x and not on y makes the drawing follow a drag
    // in both directions.
    const double upp = (window_.x1 - window_.x0) / w();
    window_ = window_.Shifted(-dx * upp, dy * upp);
    redraw();
}

void DrawingView::draw() {
    // A first paint before any Show fits the sheet.
    if (!fitted_) ZoomToFit();
    const int width = w(), height = h();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Keeps the message for Failure() and leaves the widget undrawn.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        failure_ = std::string("the drawing cannot be drawn at ") + std::to_string(width) + "x" +
                   std::to_string(height) + " pixels: " + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return;
    }
    cairo_t* cr = cairo_create(s);
    DrawHost(cr, window_, width, height, options, &extras);
    cairo_destroy(cr);
    // Flushes before reading the pixels directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    rgb_.resize(std::size_t(width) * height * 3);
    for (int j = 0; j < height; ++j) {
        // Rows are stride bytes apart, which may exceed width × 4; each word is 0x00RRGGBB.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(j) * stride);
        for (int i = 0; i < width; ++i) {
            unsigned char* o = &rgb_[(std::size_t(j) * width + i) * 3];
            o[0] = (row[i] >> 16) & 0xFF;
            o[1] = (row[i] >> 8) & 0xFF;
            o[2] = row[i] & 0xFF;
        }
    }
    cairo_surface_destroy(s);
    // rgb_ is a member so its buffer is reused between paints.
    fl_draw_image(rgb_.data(), x(), y(), width, height, 3);
}

int DrawingView::handle(int event) {
    switch (event) {
        // Accepting enter and focus is what lets FLTK deliver move and keyboard events here.
        case FL_ENTER:
        case FL_FOCUS:
        case FL_UNFOCUS:
            return 1;
        case FL_MOVE:
            if (on_motion) {
                double x = 0, y = 0;
                ToDrawing(Fl::event_x(), Fl::event_y(), &x, &y);
                on_motion(x, y);
            }
            return 1;
        case FL_MOUSEWHEEL:
            // Zooming with 0.8 undoes zooming with 1.25, so one notch up and one down restore the
            // view.
            ZoomAt(Fl::event_dy() < 0 ? 1.25 : 0.8, Fl::event_x(), Fl::event_y());
            return 1;
        case FL_PUSH:
            take_focus();
            drag_x_ = Fl::event_x();
            drag_y_ = Fl::event_y();
            if (Fl::event_button() == FL_LEFT_MOUSE && on_click) {
                double x = 0, y = 0;
                ToDrawing(Fl::event_x(), Fl::event_y(), &x, &y);
                on_click(x, y, 1);
            }
            return 1;
        case FL_DRAG:
            // Buttons other than the left one pan by the movement since the last event, then move
            // the anchor.
            if (Fl::event_button() != FL_LEFT_MOUSE) {
                Pan(Fl::event_x() - drag_x_, Fl::event_y() - drag_y_);
                drag_x_ = Fl::event_x();
                drag_y_ = Fl::event_y();
            }
            return 1;
        case FL_RELEASE:
            return 1;
        case FL_KEYBOARD: {
            const int k = Fl::event_key();
            // An eighth of the width, at least 1 pixel; the left arrow shows more of the drawing
            // to the left.
            const int step = std::max(1, w() / 8);
            if (k == 'f' || k == FL_Home) ZoomToFit();
            else if (k == 'e') ZoomToExtents();
            else if (k == FL_Left) Pan(step, 0);
            else if (k == FL_Right) Pan(-step, 0);
            else if (k == FL_Up) Pan(0, step);
            else if (k == FL_Down) Pan(0, -step);
            else if (k == '+' || k == '=') ZoomAt(1.25, x() + w() / 2, y() + h() / 2);
            else if (k == '-') ZoomAt(0.8, x() + w() / 2, y() + h() / 2);
            else return 0;
            return 1;
        }
        default:
            return Fl_Widget::handle(event);
    }
}

}  // namespace ksrender
