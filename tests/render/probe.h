// Pixel probes of the renderer tests: at a point of the drawing (window 0..100 drawn into a
// square picture), the colour expected there, or nothing drawn.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace rendertest {

struct Probe {
    double x, y;        // drawing coordinates
    std::uint32_t rgb;  // expected colour there; 0 = nothing drawn
};

// The same colour, allowing for the partial cover of an anti-aliased edge (the pixel's
// channels are brought up to full brightness first).
inline bool Near(std::uint32_t a, std::uint32_t b) {
    int top = 0;
    for (int s : {16, 8, 0}) top = std::max(top, int((a >> s) & 0xFF));
    if (top < 60) return false;
    for (int s : {16, 8, 0})
        if (std::abs(int((a >> s) & 0xFF) * 255 / top - int((b >> s) & 0xFF)) > 60) return false;
    return true;
}

// Checks every probe within `reach` pixels of its point on a square picture of `size`.
inline void ExpectProbes(cairo_surface_t* s, int size, const std::vector<Probe>& probes, int reach) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const double per_unit = size / 100.0;
    for (const Probe& p : probes) {
        const int px = static_cast<int>(std::lround(p.x * per_unit));
        const int py = static_cast<int>(std::lround((100 - p.y) * per_unit));
        bool found = false, drawn = false;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int x = std::clamp(px + dx, 0, size - 1), y = std::clamp(py + dy, 0, size - 1);
                const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x] & 0xFFFFFF;
                drawn |= v != 0;
                found |= p.rgb != 0 && Near(v, p.rgb);
            }
        if (p.rgb == 0)
            EXPECT_FALSE(drawn) << "something drawn at (" << p.x << ", " << p.y << ")";
        else
            EXPECT_TRUE(found) << "no colour " << std::hex << p.rgb << " at (" << std::dec << p.x << ", " << p.y << ")";
    }
}

}  // namespace rendertest
