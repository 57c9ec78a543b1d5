// Picture files: PNG through an image surface, SVG through Cairo's SVG surface.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

struct FileSink {
    std::FILE* f = nullptr;
    int error = 0;  // errno of the first write that failed
};

cairo_status_t WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<FileSink*>(closure);
    errno = 0;
    if (std::fwrite(data, 1, length, sink->f) != length) {
        sink->error = errno != 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// Closes the file of a picture; false with the system's reason (a full disk, say) in
// *why when a write or the close failed.
bool CloseSink(FileSink& sink, cairo_status_t st, std::string* why) {
    errno = 0;
    if (std::fclose(sink.f) != 0 && sink.error == 0) sink.error = errno != 0 ? errno : EIO;
    if (sink.error != 0) {
        *why = std::strerror(sink.error);
        return false;
    }
    if (st != CAIRO_STATUS_SUCCESS) {
        *why = cairo_status_to_string(st);
        return false;
    }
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
    FileSink sink;
    sink.f = std::fopen(temp.c_str(), "wb");
    if (sink.f == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    cairo_surface_t* s = svg ? cairo_svg_surface_create_for_stream(WriteChunk, &sink, width, height)
                             : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    std::string why;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(s);
        draw(cr, width, height);
        cairo_destroy(cr);
    }
    cairo_status_t st = cairo_surface_status(s);
    if (st == CAIRO_STATUS_SUCCESS) {
        if (svg) {
            cairo_surface_finish(s);
            st = cairo_surface_status(s);
        } else {
            st = cairo_surface_write_to_png_stream(s, WriteChunk, &sink);
        }
    }
    cairo_surface_destroy(s);
    std::error_code ec;
    if (!CloseSink(sink, st, &why)) {
        *error = path + ": " + why;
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
