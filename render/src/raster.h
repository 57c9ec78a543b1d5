// One-pixel lines written straight into an RGB24 image: the common case of a drawing
// (thousands of thin solid or dashed lines, arcs and circles of one colour) without
// Cairo's general stroker, which builds and fills an outline polygon for every batch.
//
// The figure is the one Cairo strokes: a band one pixel wide along each segment, butt
// ends, round joins, dashes in pixels restarting at every sub-path. Each pixel takes the
// largest cover of any segment of the batch (the batch's union), then the colour is laid
// over the image with that cover: the area of the pixel inside the band when
// anti-aliased, all or nothing by the pixel's centre when not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ksrender {

struct DevicePt {
    double x = 0, y = 0;
};

class LineRaster {
public:
    // `data` is an RGB24 image (0x00RRGGBB words) of `width` × `height` pixels.
    LineRaster(unsigned char* data, int width, int height, int stride);

    void SetAntialias(bool on) { antialias_ = on; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The path, in device pixels (pixel (i, j) covers [i, i+1) × [j, j+1)).
    void MoveTo(DevicePt p);
    void LineTo(DevicePt p);
    void ClosePath();
    bool Empty() const { return points_.empty(); }

    // Strokes the path in `rgb` with the dash pattern (pixels; on, off, on, off, …;
    // empty: solid), then forgets it.
    void Stroke(std::uint32_t rgb, const std::vector<double>& dashes);

private:
    struct SubPath {
        std::size_t first = 0;  // index into points_
        bool closed = false;
    };
    struct Dash {
        const std::vector<double>* pattern = nullptr;  // none: solid
        double period = 0;
        std::size_t index = 0;
        double left = 0;  // of the current dash or gap
        bool On() const { return pattern == nullptr || index % 2 == 0; }
        void Advance(double length);
    };

    void Segment(DevicePt p, DevicePt q);          // one butt-ended band
    void Dot(DevicePt c);                          // the round join at a vertex
    void Dashed(DevicePt p, DevicePt q, Dash& d);  // the on parts of a segment
    void Cover(std::uint32_t word, std::uint32_t cover);  // 0..255
    void Composite(std::uint32_t rgb);

    unsigned char* data_;
    int width_, height_, stride_;
    bool antialias_ = true;
    std::vector<DevicePt> points_;
    std::vector<SubPath> subpaths_;
    int row_words_ = 0;                   // stride in 32-bit words
    std::vector<std::uint8_t> cover_;     // one per image word, 0 outside the batch
    std::vector<std::uint32_t> touched_;  // words with a cover, in the order first met
};

}  // namespace ksrender
