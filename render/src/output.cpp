// Picture files: PNG through an image surface, SVG through Cairo's SVG surface.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "model.h"
#include "render/render.h"

namespace ksrender {

namespace {

bool EndsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    if (s.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}

bool Render(const std::string& path, const Window& w, const Options& o,
            const std::function<void(cairo_t*, int, int)>& draw, std::string* error) {
    int width = 0, height = 0;
    PictureSize(w, o, &width, &height);
    const bool svg = EndsWith(path, ".svg");
    if (!svg && !EndsWith(path, ".png")) {
        *error = path + ": the picture's name must end in .png or .svg";
        return false;
    }
    // Written under a temporary name beside the target, which keeps its old content
    // until the new picture is complete.
    const std::string temp = path + ".part";
    cairo_surface_t* s = svg ? cairo_svg_surface_create(temp.c_str(), width, height)
                             : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        *error = path + ": " + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return false;
    }
    cairo_t* cr = cairo_create(s);
    draw(cr, width, height);
    cairo_destroy(cr);
    cairo_status_t st = CAIRO_STATUS_SUCCESS;
    if (svg) {
        cairo_surface_finish(s);
        st = cairo_surface_status(s);
    } else {
        st = cairo_surface_write_to_png(s, temp.c_str());
    }
    cairo_surface_destroy(s);
    std::error_code ec;
    if (st != CAIRO_STATUS_SUCCESS) {
        *error = path + ": " + cairo_status_to_string(st);
        std::filesystem::remove(temp, ec);
        return false;
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        *error = path + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

}  // namespace

void PictureSize(const Window& w, const Options& o, int* width, int* height) {
    *width = std::clamp(o.width > 0 ? o.width : 1200, 1, 20000);
    if (o.height > 0) {
        *height = std::clamp(o.height, 1, 20000);
    } else {
        const double aspect = w.Valid() ? (w.y1 - w.y0) / (w.x1 - w.x0) : 0.75;
        *height = std::clamp(static_cast<int>(std::lround(*width * aspect)), 1, 20000);
    }
}

bool RenderHostFile(const std::string& path, const Options& o, std::string* error) {
    const Window w = o.window ? *o.window : HostDefaultWindow();
    return Render(path, w, o, [&](cairo_t* cr, int width, int height) { DrawHost(cr, w, width, height, o); }, error);
}

bool RenderDwgFile(const std::string& path, const Options& o, const txdwg::Drawing& d, std::string* error) {
    const Window w = o.window ? *o.window : DwgDefaultWindow(d);
    return Render(path, w, o, [&](cairo_t* cr, int width, int height) { DrawDwg(cr, w, width, height, o, d); }, error);
}

}  // namespace ksrender
