#include "picture_compare.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "framework/host_interface.h"
#include "kslib/host.h"
#include "model.h"
#include "render/render.h"

namespace render_test {

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1600;
constexpr int kBlur = 2;            // box blur radius, pixels
constexpr int kChannelStep = 48;    // a blurred channel differing by more than this is a difference

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0x00RRGGBB
};

Image Draw(const std::function<void(cairo_t*)>& draw, int w, int h, const fs::path& png) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    Image img{w, h, std::vector<std::uint32_t>(std::size_t(w) * h)};
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.px[std::size_t(y) * w + x] = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x] & 0xFFFFFF;
    cairo_surface_write_to_png(s, png.c_str());
    cairo_surface_destroy(s);
    return img;
}

// Box blur of one channel, separable.
std::vector<float> Blur(const Image& img, int shift) {
    const int w = img.w, h = img.h;
    std::vector<float> a(std::size_t(w) * h), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = float((img.px[i] >> shift) & 0xFF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = -kBlur; k <= kBlur; ++k) s += a[std::size_t(y) * w + std::clamp(x + k, 0, w - 1)];
            b[std::size_t(y) * w + x] = s / (2 * kBlur + 1);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int k = -kBlur; k <= kBlur; ++k) s += b[std::size_t(std::clamp(y + k, 0, h - 1)) * w + x];
            a[std::size_t(y) * w + x] = s / (2 * kBlur + 1);
        }
    return a;
}

// Pixels that differ after the blur; writes the difference image (differences in
// white over a dim copy of the source).
std::size_t Compare(const Image& a, const Image& b, const fs::path& diff_png) {
    std::vector<std::vector<float>> ca, cb;
    for (int shift : {16, 8, 0}) {
        ca.push_back(Blur(a, shift));
        cb.push_back(Blur(b, shift));
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.w, a.h);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::size_t n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const std::size_t i = std::size_t(y) * a.w + x;
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs |= std::fabs(ca[c][i] - cb[c][i]) > kChannelStep;
            n += differs ? 1 : 0;
            const std::uint32_t dim = (a.px[i] >> 2) & 0x3F3F3F;
            reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride)[x] = differs ? 0xFFFFFF : dim;
        }
    cairo_surface_mark_dirty(s);
    cairo_surface_write_to_png(s, diff_png.c_str());
    cairo_surface_destroy(s);
    return n;
}

}  // namespace

bool CompareExportPictures(const fs::path& source, const fs::path& dwg, int group_mode, int dimension_mode,
                           const fs::path& out, const std::string& name, PictureDiff* diff, std::string* error) {
    kshost::ResetSession();
    if (!kshost::LoadDrawing(source.string(), error)) return false;
    KsDbHead head{};
    KsGET_DB_HEAD(&head);
    ksrender::Options o;
    o.base_dir = source.parent_path().string();
    const ksrender::Window w = ksrender::HostDefaultWindow();
    int width = 0, height = 0;
    o.width = kWidth;
    ksrender::PictureSize(w, o, &width, &height);

    // The export moves the origin to the sheet's (or the raster's) lower-left corner.
    double dx = head.sheet_width / 2, dy = head.sheet_height / 2;
    if (VwRst_CHKRSTR() != 0) {
        KsRstSysInfo info{};
        info.size = sizeof info;
        VwRst_SYSINFO(&info);
        KsRasterDesc desc;
        std::memcpy(&desc, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.desc)), sizeof desc);
        dx = std::fabs(desc.width) / 2;
        dy = std::fabs(desc.height) / 2;
    }
    txdwg::Drawing d;
    if (!ksrender::ReadDwg(dwg.string(), &d, error)) return false;
    // The limits frame the raster, not always the sheet: compared without frames.
    o.sheet_frame = false;
    // Members of a group without colour come out in colour 4 when groups are exploded.
    ksrender::Options os = o;
    if (group_mode == 1) os.colourless_group_colour = 4;
    // Dimensions written as single elements carry the plain line-end marks.
    os.plain_dimension_marks = dimension_mode == 1;
    const ksrender::Window wd = w.Shifted(dx, dy);
    for (bool texts : {true, false}) {
        os.texts = o.texts = texts;
        const std::string tag = name + (texts ? "" : ".lines");
        const Image src = Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, width, height, os); }, width, height,
                               out / (tag + ".png"));
        const Image back = Draw([&](cairo_t* cr) { ksrender::DrawDwg(cr, wd, width, height, o, d); }, width, height,
                                out / (tag + ".dwg.png"));
        const std::size_t n = Compare(src, back, out / (tag + ".diff.png"));
        const double share = double(n) / (double(width) * height);
        std::printf("%s: %zu pixels differ (%.4f%%)\n", tag.c_str(), n, 100 * share);
        if (texts) {
            diff->with_texts = n;
            diff->share_with_texts = share;
        } else {
            diff->without_texts = n;
        }
    }
    return true;
}

}  // namespace render_test
