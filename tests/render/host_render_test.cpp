// What the host shows of its drawing: each case loads a small drawing into the host
// library, draws it at two pixels per unit and looks at the pixels where a figure must
// (or must not) be.
#include <cairo.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

#include <cmath>
#include <unistd.h>
#include <string>
#include <vector>

#include "kslib/host.h"
#include "probe.h"
#include "render/render.h"

namespace {

using rendertest::Near;
using rendertest::Probe;

// One drawing to load and the pixels that prove how it was drawn.
struct Case {
    const char* name;
    // Spliced verbatim between the header object and "elements", so it must be empty or end with a
    // comma.
    const char* header;    // "scale": ..., more top-level keys
    const char* elements;  // the elements array's contents
    // Points in drawing units with the RGB expected there; 0 marks a spot that must stay
    // unpainted.
    std::vector<Probe> probes;
};

// Host colours: 1 blue, 2 red, 4 green, 6 yellow, 7 white.
const Case kCases[] = {
    {"hidden layers are left out", R"("layers": [{"number": 7, "visible": false}],)",
     R"({"type": "line", "layer": 1, "color": 1, "p1": [10, 20], "p2": [90, 20]},
        {"type": "line", "layer": 7, "color": 2, "p1": [10, 40], "p2": [90, 40]})",
     {{50, 20, 0x0000FF}, {50, 40, 0}}},
    {"an arrow is 4 mm on paper: 40 units at 1:10", "",
     R"({"type": "line", "color": 4, "p1": [0, 50], "p2": [100, 50], "term_start": 1})",
     {{30, 50 + 30 * 0.17632698, 0x00FF00}, {30, 50 - 30 * 0.17632698, 0x00FF00}}},
    {"an elliptic arc runs counter-clockwise from start to end", "",
     R"({"type": "ellarc", "color": 6, "center": [50, 50], "axis_end": [80, 50], "ratio": 0.5, "start": 0, "end": 3.141592653589793},
        {"type": "ellarc", "color": 2, "center": [50, 20], "axis_end": [80, 20], "ratio": 0.3, "start": 0, "end": 3.141592653589793, "reverse": 1})",
     {{50, 65, 0xFFFF00}, {50, 35, 0}, {50, 11, 0xFF0000}, {50, 29, 0}}},
    {"texts stand on their base code", "",
     R"({"type": "text", "color": 7, "base_code": 9, "height": 10, "width": 1, "base_point": [50, 50], "text": "MM"},
        {"type": "text", "color": 7, "base_code": 1, "height": 10, "width": 1, "base_point": [50, 30], "text": "MM"})",
     {{44, 55, 0xFFFFFF}, {56, 55, 0}, {56, 25, 0xFFFFFF}, {44, 25, 0}}},
    {"a figure reference with a colour draws its members in it", "",
     R"({"id": "f", "type": "figure", "base": [0, 0], "members": [{"type": "line", "color": 4, "p1": [0, 0], "p2": [20, 0]}]},
        {"type": "figure_ref", "color": 65535, "scale": 1, "rotation": 0, "placement": [20, 20], "definition": "f"},
        {"type": "figure_ref", "color": 2, "scale": 2, "rotation": 1.5707963267948966, "placement": [80, 40], "definition": "f"})",
     {{30, 20, 0x00FF00}, {80, 70, 0xFF0000}, {90, 40, 0}}},
};

TEST(HostRender, WhatTheHostShows) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The scale comes from the case name: only a name containing "1:10" gets 0.1, which makes
        // the arrow case's 4 mm on paper 40 drawing units.
        const std::string scale = std::string(c.name).find("1:10") != std::string::npos ? "0.1" : "1";
        // The header object closes right after the scale, so the case's extra keys follow as
        // top-level keys beside "elements".
        const std::string text = std::string(R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [0, 0], "scale": )") +
                                 scale + "}, " + c.header + R"("elements": [)" + c.elements + "]}";
        // Each case starts from a fresh session before its own drawing is loaded.
        kshost::ResetSession();
        std::string error;
        ASSERT_TRUE(kshost::LoadDrawingText(text, "case.json", &error)) << error;
        // 200 pixels over the 0..100 window gives the two pixels per unit that ExpectProbes is
        // told about.
        const int size = 200;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
        cairo_t* cr = cairo_create(s);
        ksrender::Options o;
        ksrender::DrawHost(cr, {0, 0, 100, 100}, size, size, o);
        // The context is destroyed before the surface is read, so every drawing operation is
        // finished.
        cairo_destroy(cr);
        rendertest::ExpectProbes(s, size, c.probes, 2);
        cairo_surface_destroy(s);
    }
}

// Command feedback over the drawing: a highlighted element in the highlight colour, an
// erased one gone, temporary and rubber-band records in their colours.
TEST(HostRender, HighlightEraseTemporaryAndRubberBand) {
    // Three lines in colour 1 at y 20, 40 and 60, so each kind of feedback can be probed on its
    // own line.
    const std::string text = R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [0, 0], "scale": 1},
        "elements": [{"id": "a", "type": "line", "color": 1, "p1": [10, 20], "p2": [90, 20]},
                     {"id": "b", "type": "line", "color": 1, "p1": [10, 40], "p2": [90, 40]},
                     {"id": "c", "type": "line", "color": 1, "p1": [10, 60], "p2": [90, 60]}]})";
    kshost::ResetSession();
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(text, "feedback.json", &error)) << error;
    ksrender::HostExtras x;
    x.highlighted = {kshost::ElementById("a")};
    x.highlight_rgb = 0xFFFFFF;
    x.erased = {kshost::ElementById("b")};
    // A temporary record pairs an element with the colour it is drawn in.
    x.temporary.push_back({KsTempLine(50, 0, 50, 100), 4});  // green
    KsElement rubber = KsTempLine(0, 80, 100, 80);
    // The rubber band carries its colour on the element itself.
    rubber.color = 2;  // red
    x.rubber.push_back(rubber);
    const int size = 200;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(s);
    ksrender::Options o;
    ksrender::DrawHost(cr, {0, 0, 100, 100}, size, size, o, &x);
    cairo_destroy(cr);
    // Cairo requires a flush before its pixel buffer is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Samples pixel column x0 × 2 on three rows around the flipped y; for y0 = 20 that is py =
    // 160, so rows 159 to 161. rgb 0 means any non-black pixel, so EXPECT_FALSE(has(..., 0))
    // asserts that all three rows are black.
    auto has = [&](double x0, double y0, std::uint32_t rgb) {
        bool found = false;
        for (int dy = -1; dy <= 1; ++dy) {
            const int py = static_cast<int>(std::lround((100 - y0) * 2)) + dy;
            // The mask drops the unused high byte of an RGB24 pixel.
            const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data + std::size_t(py) * stride)[int(x0 * 2)] & 0xFFFFFF;
            found |= rgb == 0 ? v != 0 : Near(v, rgb);
        }
        return found;
    };
    EXPECT_TRUE(has(30, 20, 0xFFFFFF));   // highlighted
    // The erased line must be black on every sampled row, though it was loaded like the others.
    EXPECT_FALSE(has(30, 40, 0));         // erased
    EXPECT_TRUE(has(30, 60, 0x0000FF));   // as it is: colour 1
    // The temporary line runs vertically at x = 50, so it is probed away from the horizontal
    // lines.
    EXPECT_TRUE(has(50, 30, 0x00FF00));   // temporary line in colour 4
    EXPECT_TRUE(has(30, 80, 0xFF0000));   // rubber band in its own colour 2
    cairo_surface_destroy(s);
}

// The raster background lies over the sheet, centred on the origin, at its paper size
// divided by the scale; its ink is drawn, its paper is not. Raster: 20 × 20 pixels,
// 100 mm square, the left half black, at 1:2 (S = 0.5) so it covers −100..100.
TEST(HostRender, RasterBackgroundFromTheFileBesideTheDrawing) {
    // The process id in the folder name keeps concurrent runs from sharing one raster file.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("host_raster_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // An 8-bit grey TIFF of 20 × 20 pixels, written as a single strip.
        TIFF* t = TIFFOpen((dir / "survey.tif").c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 20);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 20);
        unsigned char row[20];
        // Columns 0 to 9 are black (value 0) and columns 10 to 19 are white (value 255).
        for (int x = 0; x < 20; ++x) row[x] = x < 10 ? 0 : 255;
        for (int y = 0; y < 20; ++y) TIFFWriteScanline(t, row, y, 0);
        TIFFClose(t);
    }
    // 100 mm of paper at scale 0.5 is 200 drawing units; centred on the origin it spans −100..100.
    const std::string text = R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [200, 200], "scale": 0.5},
        "raster": {"file": "survey.tif", "width": 100, "height": 100, "dpi": 5}, "elements": []})";
    kshost::ResetSession();
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(text, "raster.json", &error)) << error;
    const int size = 200;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(s);
    ksrender::Options o;
    // Without the sheet frame, only the raster can paint pixels.
    o.sheet_frame = false;
    // The raster file is named relative to base_dir, which is the folder the TIFF was written to.
    o.base_dir = dir.string();
    // A 200-unit window over 200 pixels gives one pixel per unit.
    ksrender::DrawHost(cr, {-100, -100, 100, 100}, size, size, o);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    auto at = [&](double x, double y) {
        // y is flipped: at(-90, 0) reads px 10, py 100.
        const int px = static_cast<int>(x + 100), py = static_cast<int>(100 - y);
        return reinterpret_cast<const std::uint32_t*>(data + std::size_t(py) * stride)[px] & 0xFFFFFF;
    };
    // The raster's black half shows as non-black pixels; its white half is left unpainted, so the
    // surface stays black there.
    EXPECT_NE(at(-90, 0), 0u);   // ink at the left edge
    EXPECT_NE(at(-10, 90), 0u);
    EXPECT_EQ(at(10, 0), 0u);    // paper at the right
    EXPECT_EQ(at(90, -90), 0u);
    cairo_surface_destroy(s);
    // The temporary folder is removed only when no ASSERT has returned early.
    std::filesystem::remove_all(dir);
}

}  // namespace
