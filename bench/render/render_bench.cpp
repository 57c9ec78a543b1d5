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
#include "render/render.h"

namespace {

std::string Drawing(int count) {
    using nlohmann::json;
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> pos(-10000, 10000), len(50, 800), ang(0, 6.283185307179586);
    json elements = json::array();
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng) * 0.7;
        const int colour = (i * 16) / count, linetype = ((i * 16) / count) % 9, layer = i % 8;
        json e;
        switch (i % 10) {
            case 0: case 1: case 2: case 3: case 4: {
                const double a = ang(rng), l = len(rng);
                e = {{"type", "line"}, {"p1", {x, y}}, {"p2", {x + l * std::cos(a), y + l * std::sin(a)}}};
                break;
            }
            case 5: case 6:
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
    if (!kshost::LoadDrawingText(Drawing(static_cast<int>(state.range(0))), "bench.json", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string out = (std::filesystem::temp_directory_path() / "render_bench.png").string();
    ksrender::Options o;
    o.width = 1600;
    o.antialias = state.range(1) != 0;
    o.fast = state.range(2) != 0;
    for (auto _ : state) {
        if (!ksrender::RenderHostFile(out, o, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    std::filesystem::remove(out);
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

}  // namespace

BENCHMARK_MAIN();
