// Time to draw a drawing of 100,000 elements into a PNG file (lines, arcs, circles,
// ellipses, a few texts, on several layers and in every colour and line type, in runs of
// one colour as the layers of a real drawing give them). The CPU column is the process's
// CPU time per picture; on a shared machine read it, not the wall time, with the load
// average printed above the table. Each case runs three times (mean, median, spread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "kslib/host.h"
#include "model.h"
#include "render/render.h"

namespace {

// Builds the JSON drawing from a fixed seed, so every run and every case renders the same picture
// for a given count.
std::string Drawing(int count) {
    using nlohmann::json;
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> pos(-10000, 10000), len(50, 800), ang(0, 6.283185307179586);
    json elements = json::array();
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng) * 0.7;
        // Colour rises in 16 runs: with count 100000 it steps every 6250 elements, from 0 to 15.
        // The line type follows it modulo 9, so colours 9 to 15 reuse types 0 to 6, while the
        // layer cycles through 0 to 7 element by element.
        const int colour = (i * 16) / count, linetype = ((i * 16) / count) % 9, layer = i % 8;
        json e;
        // i % 10 gives half lines (0 to 4), a fifth arcs, a tenth circles, a tenth ellipses and a
        // tenth texts; every other text (i % 20 == 9) gets the Japanese string.
        switch (i % 10) {
            case 0: case 1: case 2: case 3: case 4: {
                const double a = ang(rng), l = len(rng);
                e = {{"type", "line"}, {"p1", {x, y}}, {"p2", {x + l * std::cos(a), y + l * std::sin(a)}}};
                break;
            }
            case 5: case 6:
                // Start and end angles are drawn independently, so the end may fall below the
                // start.
                e = {{"type", "arc"}, {"center", {x, y}}, {"radius", len(rng) / 2}, {"start", ang(rng)}, {"end", ang(rng)}};
                break;
            case 7:
                e = {{"type", "circle"}, {"center", {x, y}}, {"radius", len(rng) / 3}};
                break;
            case 8:
                e = {{"type", "ellipse"}, {"center", {x, y}}, {"axis_end", {x + len(rng) / 2, y}}, {"ratio", 0.5}};
                break;
            default:
                e = {{"type", "text"}, {"base_code", 1}, {"height", 120}, {"width", 1.0}, {"base_point", {x, y}},
                     {"text", i % 20 == 9 ? "居間" : "A-12"}};
                break;
        }
        e["color"] = colour;
        e["layer"] = layer;
        // Texts carry colour and layer but no line type.
        if (e["type"] != "text") e["linetype"] = linetype;
        elements.push_back(e);
    }
    json d = {{"format", "orvel-drawing"},
              {"version", 1},
              {"header", {{"sheet", {21000.0, 14850.0}}, {"frame", {20000.0, 13850.0}}, {"scale", 0.02}}},
              {"elements", elements}};
    return d.dump();
}

void RenderToPng(benchmark::State& state) {
    kshost::ResetSession();
    std::string error;
    // The drawing is loaded once before the loop; each iteration renders the whole loaded session
    // to the same temporary PNG, overwriting it.
    if (!kshost::LoadDrawingText(Drawing(static_cast<int>(state.range(0))), "bench.json", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string out = (std::filesystem::temp_directory_path() / "render_bench.png").string();
    ksrender::Options o;
    o.width = 1600;
    // range(1) and range(2) are the antialias and fast arguments named in the registration below.
    o.antialias = state.range(1) != 0;
    o.fast = state.range(2) != 0;
    for (auto _ : state) {
        if (!ksrender::RenderHostFile(out, o, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::filesystem::remove(out);
    // Items are elements, so the rate is in elements drawn per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Second argument: anti-aliased (1) or hard-edged (0); third: our line rasterizer (1) or
// Cairo for every figure (0), the renderer as it was before the rasterizer.
BENCHMARK(RenderToPng)
    ->ArgNames({"elements", "antialias", "fast"})
    ->Args({10000, 1, 0})
    ->Args({10000, 1, 1})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The same mix as a DWG model read back (lines, arcs, circles, four-vertex polylines,
// texts; dashed line types scaled by LTSCALE, layers and colour numbers in runs).
txdwg::Drawing DwgDrawing(int count) {
    using namespace txdwg;
    txdwg::Drawing d;
    // The limits span 21000 by 14850, the same sheet size the JSON drawing's header gives.
    d.vars.limmin = {-10500, -7425};
    d.vars.limmax = {10500, 7425};
    d.vars.ltscale = 50;
    d.layers = {{"0", 0, 7, 0}, {"A", 0, 1, 1}, {"B", 0, 3, 2}, {"C", 0, 5, 0}};
    // The 0.375 and 2.0 equal the summed absolute dash lengths of their patterns: 0.25 + 0.125,
    // and 1.25 + 0.25 + 0.25 + 0.25.
    d.linetypes = {{"CONTINUOUS", "", 0, 'A', 0, {}}, {"DASHED", "", 0, 'A', 0.375, {0.25, -0.125}},
                   {"CENTER", "", 0, 'A', 2.0, {1.25, -0.25, 0.25, -0.25}}};
    // This uses the same seed and ranges as the JSON drawing, but each kind draws a different
    // number of values per element, so the positions do not match it.
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> pos(-10000, 10000), len(50, 800), ang(0, 6.283185307179586);
    auto& ms = d.model_space.entities;
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng) * 0.7;
        std::unique_ptr<Entity> e;
        switch (i % 5) {
            case 0: {
                auto l = std::make_unique<LineEnt>();
                const double a = ang(rng), r = len(rng);
                l->start = {x, y, 0};
                l->end = {x + r * std::cos(a), y + r * std::sin(a), 0};
                e = std::move(l);
                break;
            }
            case 1: {
                auto a = std::make_unique<ArcEnt>();
                a->center = {x, y, 0};
                a->radius = len(rng) / 2;
                a->start_angle = ang(rng);
                a->end_angle = ang(rng);
                e = std::move(a);
                break;
            }
            case 2: {
                auto c = std::make_unique<CircleEnt>();
                c->center = {x, y, 0};
                c->radius = len(rng) / 3;
                e = std::move(c);
                break;
            }
            case 3: {
                auto p = std::make_unique<PolylineEnt>();
                // Each vertex is offset from (x, y) by 25 to 400 in x and, drawn separately, by 25
                // to 400 in y.
                for (int k = 0; k < 4; ++k) {
                    VertexEnt v;
                    v.pos = {x + len(rng) / 2, y + len(rng) / 2, 0};
                    p->vertices.push_back(v);
                }
                p->type = OT_POLYLINE_2D;
                e = std::move(p);
                break;
            }
            default: {
                auto t = std::make_unique<TextEnt>();
                t->ins = {x, y};
                t->height = 120;
                t->text = "A-12";
                e = std::move(t);
                break;
            }
        }
        // The table follows the switch order, so each entity's type code matches its class.
        static const std::uint16_t kTypes[5] = {OT_LINE, OT_ARC, OT_CIRCLE, OT_POLYLINE_2D, OT_TEXT};
        e->type = kTypes[i % 5];
        // Layers 0 to 3 come in four runs of count / 4, one run per entry of the layer table.
        e->layer = static_cast<std::int16_t>((i * 4) / count);
        // Every third entity gets 256, the DWG by-layer colour number; the rest take 1 + (i * 200)
        // / count, which for 100000 entities rises by one every 500, from 1 to 200.
        e->color = static_cast<std::int16_t>(i % 3 == 0 ? 256 : 1 + (i * 200) / count);
        e->linetype = -1;
        ms.push_back(std::move(e));
    }
    return d;
}

void RenderDwgToPng(benchmark::State& state) {
    // The model is built once, outside the timing, and the same one is passed to every render; no
    // host session is involved.
    const txdwg::Drawing d = DwgDrawing(static_cast<int>(state.range(0)));
    const std::string out = (std::filesystem::temp_directory_path() / "render_bench_dwg.png").string();
    ksrender::Options o;
    o.width = 1600;
    o.antialias = state.range(1) != 0;
    o.fast = state.range(2) != 0;
    std::string error;
    for (auto _ : state) {
        if (!ksrender::RenderDwgFile(out, o, d, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::filesystem::remove(out);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Only the anti-aliased 100000-entity cases run, with and without the line rasterizer.
BENCHMARK(RenderDwgToPng)
    ->ArgNames({"entities", "antialias", "fast"})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
