// Picture files: PNG through an image surface, SVG through Cairo's SVG surface.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "model.h"
#include "render/render.h"
#include "win32/fileops.h"

namespace ksrender {

namespace {

// The comparison ignores case for the path only, so `tail` must be lower case. For example,
// "A.PNG" matches ".png".
bool EndsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    if (s.size() < t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}

// The picture goes through the one safe save: a temporary file beside the target, every
// write checked, flushed and renamed over it, so the target keeps its old content until the
// new picture is complete and a failure (a full disk, say) leaves no partial file.
cairo_status_t WriteChunk(void* closure, const unsigned char* data, unsigned int length) {
    // Cairo's stream callback. A failed write returns a write error, which cairo records in the
    // surface's status.
    auto* file = static_cast<ks::win32::SafeFileWriter*>(closure);
    return file->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

bool Render(const std::string& path, const Window& w, const Options& o,
            const std::function<void(cairo_t*, int, int)>& draw, std::string* error) {
    int width = 0, height = 0;
    PictureSize(w, o, &width, &height);
    // The extension chooses the format. It is checked before the file is opened, so a bad name
    // creates no temporary file.
    const bool svg = EndsWith(path, ".svg");
    if (!svg && !EndsWith(path, ".png")) {
        *error = path + ": the picture's name must end in .png or .svg";
        return false;
    }
    ks::win32::SafeFileWriter file;
    if (!file.Open(path)) {
        *error = path + ": " + std::strerror(file.error() != 0 ? file.error() : EIO);
        return false;
    }
    // SVG is written to the file while it is drawn. PNG is drawn in memory and written out only
    // after drawing succeeds.
    cairo_surface_t* s = svg ? cairo_svg_surface_create_for_stream(WriteChunk, &file, width, height)
                             : cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // If the surface couldn't be created, drawing is skipped and its status is reported below.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(s);
        draw(cr, width, height);
        cairo_destroy(cr);
    }
    cairo_status_t st = cairo_surface_status(s);
    if (st == CAIRO_STATUS_SUCCESS) {
        if (svg) {
            // Finishing flushes the rest of the SVG through WriteChunk, so its status has to be
            // read again.
            cairo_surface_finish(s);
            st = cairo_surface_status(s);
        } else {
            st = cairo_surface_write_to_png_stream(s, WriteChunk, &file);
        }
    }
    cairo_surface_destroy(s);
    if (file.error() != 0) {  // the system's reason beats cairo's "error while writing"
        *error = path + ": " + std::strerror(file.error());
        // On any failure the temporary file is dropped and the target keeps its old content.
        file.Abandon();
        return false;
    }
    if (st != CAIRO_STATUS_SUCCESS) {
        *error = path + ": " + cairo_status_to_string(st);
        file.Abandon();
        return false;
    }
    if (!file.Commit()) {
        *error = path + ": " + std::strerror(file.error() != 0 ? file.error() : EIO);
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
        // Without a height, the window's aspect gives it. For example, width 1200 and a 400 × 300
        // window give 900. An invalid window uses 0.75.
        const double aspect = w.Valid() ? (w.y1 - w.y0) / (w.x1 - w.x0) : 0.75;
        *height = std::clamp(static_cast<int>(std::lround(*width * aspect)), 1, 20000);
    }
}

bool RenderHostFile(const std::string& path, const Options& o, std::string* error) {
    // A window set in the options is used as it is. Otherwise the host drawing's default window is
    // used.
    const Window w = o.window ? *o.window : HostDefaultWindow();
    return Render(path, w, o, [&](cairo_t* cr, int width, int height) { DrawHost(cr, w, width, height, o); }, error);
}

bool RenderDwgFile(const std::string& path, const Options& o, const txdwg::Drawing& d, std::string* error) {
    const Window w = o.window ? *o.window : DwgDefaultWindow(d);
    return Render(path, w, o, [&](cairo_t* cr, int width, int height) { DrawDwg(cr, w, width, height, o, d); }, error);
}

}  // namespace ksrender
