// Our line rasterizer against Cairo: the same drawing drawn both ways must look the same
// but for anti-aliasing, by the comparison of the picture tests. Host drawings (the
// samples and a crowd of every figure, colour and line type, whole and zoomed in past the
// picture's edges) and a DWG model (dashes with LTSCALE, bulges, turned and mirrored
// blocks, wide polylines), each anti-aliased and hard-edged. The pictures stay in
// RENDER_TEST_OUT/fast.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "kslib/host.h"
#include "model.h"
#include "picture_compare.h"
#include "render/render.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1200;

fs::path OutDir() {
    const fs::path out = fs::path(RENDER_TEST_OUT) / "fast";
    fs::create_directories(out);
    return out;
}

// Differing pixels between the rasterizer and Cairo for one drawing function.
std::size_t FastAgainstCairo(const std::string& tag, int height,
                             const std::function<void(cairo_t*, const ksrender::Options&)>& draw,
                             ksrender::Options o) {
    const fs::path out = OutDir();
    o.fast = true;
    rendertest::Image fast = rendertest::Draw([&](cairo_t* cr) { draw(cr, o); }, kWidth, height, out / (tag + ".png"));
    o.fast = false;
    rendertest::Image cairo = rendertest::Draw([&](cairo_t* cr) { draw(cr, o); }, kWidth, height, out / (tag + ".cairo.png"));
    if (!o.antialias) {
        // Cairo's hard-edged stroker sets some pixels of the picture's outermost rows and
        // columns where steep lines leave it, beside those that their band covers.
        rendertest::Image* both[2] = {&fast, &cairo};
        for (rendertest::Image* img : both)
            for (int y = 0; y < img->h; ++y)
                for (int x = 0; x < img->w; ++x)
                    if (x == 0 || y == 0 || x == img->w - 1 || y == img->h - 1) img->px[std::size_t(y) * img->w + x] = 0;
    }
    const std::size_t n = rendertest::Compare(cairo, fast, out / (tag + ".diff.png"));
    std::printf("%s: %zu pixels differ\n", tag.c_str(), n);
    return n;
}

int HeightOf(const ksrender::Window& w) {
    ksrender::Options o;
    o.width = kWidth;
    int width = 0, height = 0;
    ksrender::PictureSize(w, o, &width, &height);
    return height;
}

// Every host figure, colour and line type, scattered over a sheet at 1:50; `skip` leaves
// out the marker line, `shift` moves it (drawing units).
std::string Crowd(int count, bool skip = false, double shift = 0) {
    std::mt19937 rng(16);
    std::uniform_real_distribution<double> pos(-9000, 9000), len(200, 3000), ang(0, 6.283185307179586);
    std::ostringstream j;
    j.precision(17);
    j << R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [21000.0, 14850.0], "scale": 0.02}, "elements": [)";
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng) * 0.7;
        j << (i ? "," : "") << R"({"color": )" << i % 16 << R"(, "layer": )" << i % 4;
        switch (i % 6) {
            case 0:
            case 1: {
                const double a = ang(rng), l = len(rng);
                j << R"(, "type": "line", "p1": [)" << x << ", " << y << R"(], "p2": [)" << x + l * std::cos(a) << ", "
                  << y + l * std::sin(a) << "]";
                break;
            }
            case 2:
                j << R"(, "type": "arc", "center": [)" << x << ", " << y << R"(], "radius": )" << len(rng) / 2
                  << R"(, "start": )" << ang(rng) << R"(, "end": )" << ang(rng);
                break;
            case 3:
                j << R"(, "type": "circle", "center": [)" << x << ", " << y << R"(], "radius": )" << len(rng) / 3;
                break;
            case 4:
                j << R"(, "type": "ellipse", "center": [)" << x << ", " << y << R"(], "axis_end": [)" << x + len(rng) / 2
                  << ", " << y + len(rng) / 4 << R"(], "ratio": 0.4)";
                break;
            default:
                j << R"(, "type": "point", "pos": [)" << x << ", " << y << "]";
                break;
        }
        if (i % 6 != 5) j << R"(, "linetype": )" << (i / 16) % 9;
        j << "}";
    }
    // The marker: one long line in red, alone in the upper right corner.
    if (!skip)
        j << R"(, {"type": "line", "color": 2, "linetype": 0, "p1": [)" << 9500 + shift << R"(, 6000], "p2": [)"
          << 10300 + shift << ", 7200]}";
    j << "]}";
    return j.str();
}

void Load(const std::string& text) {
    kshost::ResetSession();
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawingText(text, "crowd.json", &error)) << error;
}

auto DrawHostWith(const ksrender::Window& w, int height) {
    return [w, height](cairo_t* cr, const ksrender::Options& o) { ksrender::DrawHost(cr, w, kWidth, height, o); };
}

TEST(FastLines, SamplesLookAsCairoDrawsThem) {
    for (const char* sample : {"floor_plan.json", "site.json"}) {
        kshost::ResetSession();
        std::string error;
        const fs::path source = fs::path(KS_SAMPLES) / sample;
        ASSERT_TRUE(kshost::LoadDrawing(source.string(), &error)) << error;
        const ksrender::Window w = ksrender::HostDefaultWindow();
        const int h = HeightOf(w);
        for (bool aa : {true, false})
            for (bool texts : {true, false}) {
                ksrender::Options o;
                o.antialias = aa;
                o.texts = texts;
                o.base_dir = source.parent_path().string();
                const std::string tag = source.stem().string() + (aa ? "" : ".hard") + (texts ? "" : ".lines");
                const std::size_t n = FastAgainstCairo(tag, h, DrawHostWith(w, h), o);
                if (texts)
                    EXPECT_LE(double(n) / (double(kWidth) * h), rendertest::kAllowedShareWithTexts) << tag;
                else
                    EXPECT_LE(n, rendertest::kAllowedWithoutTexts) << tag;
            }
    }
}

// A crowd of figures, whole, and zoomed in so that lines, arcs and dashes run far past
// the picture's edges (their dashes must keep their phase).
TEST(FastLines, EveryFigureColourAndLineTypeWholeAndZoomedIn) {
    Load(Crowd(3000));
    const ksrender::Window whole = ksrender::HostDefaultWindow();
    const ksrender::Window zoomed{-1500, -1000, 1500, 1000};
    for (const auto& [name, w] : {std::pair{"crowd", whole}, std::pair{"crowd.zoomed", zoomed}})
        for (bool aa : {true, false}) {
            ksrender::Options o;
            o.antialias = aa;
            const int h = HeightOf(w);
            const std::string tag = std::string(name) + (aa ? "" : ".hard");
            EXPECT_LE(FastAgainstCairo(tag, h, DrawHostWith(w, h), o), rendertest::kAllowedWithoutTexts) << tag;
        }
}

// The comparison sees what a faulty rasterizer would do: one line of the crowd left out,
// or moved by eight pixels (the blur hides a thin line's move of a few pixels).
TEST(FastLines, TheComparisonSeesOneLineMissingOrMoved) {
    Load(Crowd(3000));
    const ksrender::Window w = ksrender::HostDefaultWindow();
    const int h = HeightOf(w);
    ksrender::Options o;
    o.fast = false;
    const fs::path out = OutDir();
    const rendertest::Image cairo =
        rendertest::Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, kWidth, h, o); }, kWidth, h, out / "marker.cairo.png");
    o.fast = true;
    const double eight_pixels = 8 * (w.x1 - w.x0) / kWidth;
    for (const auto& [name, skip, shift] : {std::tuple{"marker.missing", true, 0.0}, std::tuple{"marker.moved", false, eight_pixels}}) {
        Load(Crowd(3000, skip, shift));
        const rendertest::Image fast =
            rendertest::Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, kWidth, h, o); }, kWidth, h, out / (std::string(name) + ".png"));
        const std::size_t n = rendertest::Compare(cairo, fast, out / (std::string(name) + ".diff.png"));
        std::printf("%s: %zu pixels differ\n", name, n);
        EXPECT_GT(n, rendertest::kAllowedWithoutTexts) << name;
    }
}

// A DWG model: the renderer's other side through the same painter.
TEST(FastLines, DwgModelLooksAsCairoDrawsIt) {
    using namespace txdwg;
    Drawing d;
    d.vars.limmin = {0, 0};
    d.vars.limmax = {400, 300};
    d.vars.ltscale = 2;
    d.layers = {{"0", 0, 7, 0}, {"A", 0, 3, 1}, {"B", 0, 1, 2}};
    d.linetypes = {{"CONTINUOUS", "", 0, 'A', 0, {}}, {"DASHED", "", 0, 'A', 3, {2.0, -1.0}},
                   {"CENTER", "", 0, 'A', 6, {3.0, -1.0, 0.0, -1.0}}};
    auto add = [](std::vector<std::unique_ptr<Entity>>& list, auto e, std::uint16_t type, int layer, int colour) {
        e->type = type;
        e->layer = static_cast<std::int16_t>(layer);
        e->color = static_cast<std::int16_t>(colour);
        e->linetype = -1;
        auto* p = e.get();
        list.push_back(std::move(e));
        return p;
    };
    d.blocks.push_back(NamedBlock("PART"));
    Block& part = d.blocks.back();
    for (int k = 0; k < 6; ++k) {
        auto* l = add(part.entities, std::make_unique<LineEnt>(), OT_LINE, 0, 0);
        l->start = {0, k * 3.0, 0};
        l->end = {20, k * 3.0 + 5, 0};
    }
    auto* ring = add(part.entities, std::make_unique<CircleEnt>(), OT_CIRCLE, 1, 256);
    ring->center = {10, 10, 0};
    ring->radius = 8;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, 400), y(0, 300), r(2, 40), a(0, 6.283185307179586);
    auto& ms = d.model_space.entities;
    for (int i = 0; i < 400; ++i) {
        const int layer = i % 3, colour = i % 7 == 0 ? 256 : 1 + i % 200;
        switch (i % 5) {
            case 0: {
                auto* l = add(ms, std::make_unique<LineEnt>(), OT_LINE, layer, colour);
                l->start = {x(rng), y(rng), 0};
                l->end = {x(rng), y(rng), 0};
                break;
            }
            case 1: {
                auto* c = add(ms, std::make_unique<ArcEnt>(), OT_ARC, layer, colour);
                c->center = {x(rng), y(rng), 0};
                c->radius = r(rng);
                c->start_angle = a(rng);
                c->end_angle = a(rng);
                if (i % 10 == 1) c->extrusion = {0, 0, -1};
                break;
            }
            case 2: {
                auto* c = add(ms, std::make_unique<CircleEnt>(), OT_CIRCLE, layer, colour);
                c->center = {x(rng), y(rng), 0};
                c->radius = r(rng);
                break;
            }
            case 3: {
                auto* p = add(ms, std::make_unique<PolylineEnt>(), OT_POLYLINE_2D, layer, colour);
                for (int k = 0; k < 4; ++k) {
                    VertexEnt v;
                    v.pos = {x(rng), y(rng), 0};
                    v.bulge = k % 2 == 0 ? 0.4 : 0;
                    p->vertices.push_back(v);
                }
                p->flags = i % 2;
                if (i % 20 == 3) p->start_width = p->end_width = 1.5;  // wide: Cairo's stroker
                break;
            }
            default: {
                auto* ins = add(ms, std::make_unique<InsertEnt>(), OT_INSERT, layer, colour);
                ins->block = 0;
                ins->ins = {x(rng), y(rng), 0};
                ins->rotation = a(rng);
                ins->scale = {1.5, i % 2 == 0 ? 1.5 : -1.5, 1};
                break;
            }
        }
    }
    const ksrender::Window w = ksrender::DwgDefaultWindow(d);
    const int h = HeightOf(w);
    for (bool aa : {true, false}) {
        ksrender::Options o;
        o.antialias = aa;
        const std::string tag = std::string("dwg") + (aa ? "" : ".hard");
        EXPECT_LE(FastAgainstCairo(tag, h, [&](cairo_t* cr, const ksrender::Options& oo) { ksrender::DrawDwg(cr, w, kWidth, h, oo, d); }, o),
                  rendertest::kAllowedWithoutTexts)
            << tag;
    }
}

// A caller's clip holds: with the left half of the picture clipped away, nothing is drawn
// there (the rasterizer, which would ignore the clip, stands aside), while the right half
// looks as Cairo draws it unclipped.
TEST(FastLines, ACallersClipHolds) {
    Load(Crowd(600));
    const ksrender::Window w = ksrender::HostDefaultWindow();
    const int h = HeightOf(w);
    ksrender::Options o;
    o.fast = false;
    rendertest::Image whole =
        rendertest::Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, kWidth, h, o); }, kWidth, h, OutDir() / "clip.whole.png");
    const rendertest::Image right = rendertest::Draw(
        [&](cairo_t* cr) {
            cairo_rectangle(cr, kWidth / 2, 0, kWidth / 2, h);
            cairo_clip(cr);
            ksrender::Options fast = o;
            fast.fast = true;
            ksrender::DrawHost(cr, w, kWidth, h, fast);
        },
        kWidth, h, OutDir() / "clip.right.png");
    std::size_t left_lit = 0, right_lit = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = std::size_t(y) * kWidth + x;
            if (x < kWidth / 2) {
                left_lit += right.px[i] != 0;
                whole.px[i] = 0;
            } else {
                right_lit += right.px[i] != 0;
            }
        }
    EXPECT_LE(rendertest::Compare(whole, right, OutDir() / "clip.diff.png"), rendertest::kAllowedWithoutTexts);
    EXPECT_EQ(left_lit, 0u);
    EXPECT_GT(right_lit, 1000u);
}

std::string Bytes(const fs::path& p) {
    std::string bytes;
    if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

// The PNG file holds the very pixels drawn (read back by Cairo's PNG reader).
TEST(PictureFile, HoldsThePixelsDrawn) {
    Load(Crowd(600));
    const ksrender::Window w = ksrender::HostDefaultWindow();
    ksrender::Options o;
    o.width = 500;
    int width = 0, height = 0;
    ksrender::PictureSize(w, o, &width, &height);
    const fs::path png = OutDir() / "written.png";
    std::string error;
    ASSERT_TRUE(ksrender::RenderHostFile(png.string(), o, &error)) << error;
    const rendertest::Image drawn = rendertest::Draw([&](cairo_t* cr) { ksrender::DrawHost(cr, w, width, height, o); },
                                                     width, height, OutDir() / "written.direct.png");
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(s), width);
    ASSERT_EQ(cairo_image_surface_get_height(s), height);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::size_t differ = 0, lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
            differ += v != drawn.px[std::size_t(y) * width + x];
            lit += v != 0;
        }
    cairo_surface_destroy(s);
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(lit, 1000u);  // a picture, not a black sheet
}

// A full disk: the picture (PNG or SVG) cannot be written, the call says why, and the
// picture that was there before stays as it was, with no part file beside it. A real, small tmpfs
// (needs root and a mount the system allows).
TEST(PictureFile, FullDiskKeepsTheOldPictureAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted";
    const fs::path dir = fs::temp_directory_path() / ("render_full_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        const int e = errno;
        fs::remove_all(dir);
        GTEST_SKIP() << "mount -t tmpfs refused: " << std::strerror(e);
    }
    Load(Crowd(3000));
    for (const char* name : {"plan.png", "plan.svg"}) {
        SCOPED_TRACE(name);
        const fs::path picture = dir / name;
        ksrender::Options small;
        small.width = 64;
        Load(Crowd(20));
        std::string error;
        ASSERT_TRUE(ksrender::RenderHostFile(picture.string(), small, &error)) << error;
        const std::string before = Bytes(picture);
        Load(Crowd(3000));
        ksrender::Options big;
        big.width = 1600;
        EXPECT_FALSE(ksrender::RenderHostFile(picture.string(), big, &error));
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(Bytes(picture), before);
        EXPECT_FALSE(fs::exists(dir / (std::string(name) + ".part")));
    }
    ::umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(dir);
}

}  // namespace
