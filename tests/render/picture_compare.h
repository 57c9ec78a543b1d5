// Two pictures compared as a person compares them: pixel by pixel after a small blur, so
// that anti-aliasing and font differences stay below the threshold while a missing, moved,
// recoloured or rescaled element does not.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rendertest {

namespace fs = std::filesystem;

constexpr int kBlur = 2;            // box blur radius, pixels
constexpr int kChannelStep = 48;    // a blurred channel differing by more than this is a difference
// Differences allowed with texts: texts drawn from another anchor and font cell (the
// export keeps the host's text box only approximately, half-width measuring not at all).
constexpr double kAllowedShareWithTexts = 0.001;  // of all pixels
// Without texts only the line work is left, which must agree but for the anti-aliasing of
// ellipses drawn as polylines: a missing arrowhead of a dimension is some 15 pixels.
constexpr std::size_t kAllowedWithoutTexts = 12;  // pixels

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;  // 0x00RRGGBB
};

inline Image Draw(const std::function<void(cairo_t*)>& draw, int w, int h, const fs::path& png) {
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
inline std::vector<float> Blur(const Image& img, int shift) {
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
inline std::size_t Compare(const Image& a, const Image& b, const fs::path& diff_png) {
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

// What differs between a host drawing and the DWG written from it.
struct PictureDiff {
    std::size_t with_texts = 0, without_texts = 0;  // pixels that differ
    double share_with_texts = 0;                    // of all pixels
    bool Within() const { return share_with_texts <= kAllowedShareWithTexts && without_texts <= kAllowedWithoutTexts; }
};

// The picture comparison of an export: the host drawing and the DWG written from it drawn
// at the same window and size, with and without texts, and compared. The pictures and a
// difference image are written to the output folder (NAME.png, NAME.dwg.png, NAME.diff.png;
// NAME.lines.* without texts). The export's group and dimension output modes decide how a
// few elements are drawn on the host side (colourless group members, plain dimension
// marks). The source drawing is loaded into the host session (it replaces the open one).
// false with *error when the drawing or the DWG cannot be read.
bool CompareExportPictures(const fs::path& source, const fs::path& dwg, int group_mode, int dimension_mode,
                           const fs::path& out, const std::string& name, PictureDiff* diff, std::string* error);

}  // namespace rendertest
