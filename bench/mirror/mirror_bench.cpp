// Reflection throughput: one record of each kind, and a whole selection of a drawing
// (elements changed in place, groups rebuilt) through the host library.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "framework/host_interface.h"
#include "geometry/geometry.h"
#include "kslib/host.h"
#include "mirror_record.h"
#include "mirror_targets.h"

namespace {

using nlohmann::json;

// Sets both calculation tolerances to 1e-6; the benchmarks below call it before any geometry, and
// the selection case calls it again after every session reset and load.
void Init() {
    const double tol[2] = {1e-6, 1e-6};
    KsCAL_INIT(tol);
}

// Builds one sample record of the given type on a zeroed element, filling only the fields listed
// for that kind; a type outside the four cases comes back zeroed apart from its type.
KsElement Record(std::uint16_t type) {
    KsElement e = KsZeroElement();
    e.type = type;
    switch (type) {
        case KS_LINE:
            KsSet(e, ksf::line_p1, KsPoint{1, 2, 0});
            KsSet(e, ksf::line_p2, KsPoint{30, 40, 0});
            break;
        case KS_ARC:
            KsSet(e, ksf::arc_center, KsPoint{10, 10, 0});
            KsSet(e, ksf::arc_radius, 5.0);
            KsSet(e, ksf::arc_start, 5.5);
            KsSet(e, ksf::arc_end, 1.0);
            break;
        case KS_TEXT:
            KsSet(e, ksf::text_base_point, KsPoint{3, 4, 0});
            KsSet(e, ksf::text_angle, 0.3);
            KsSet(e, ksf::text_base_code, std::uint8_t{1});
            break;
        case KS_ELLARC:
            KsSet(e, ksf::ell_center, KsPoint{10, 10, 0});
            KsSet(e, ksf::ell_axis_end, KsPoint{20, 12, 0});
            KsSet(e, ksf::ell_ratio, 0.4);
            KsSet(e, ksf::ell_start, 5.0);
            KsSet(e, ksf::ell_end, 2.0);
            break;
        default: break;
    }
    return e;
}

void BM_MirrorRecord(benchmark::State& state) {
    Init();
    // range(0) carries the record type from the Arg list under this function, so one run is made
    // per kind.
    const KsElement rec = Record(static_cast<std::uint16_t>(state.range(0)));
    const KsPoint a{0, 0, 0}, b{3, 7, 0};
    for (auto _ : state) {
        // A fresh copy on each pass means every call starts from the same input rather than from
        // the previous pass's result; DoNotOptimize on both the result and the copy keeps the work
        // from being dropped.
        KsElement copy = rec;
        benchmark::DoNotOptimize(MirrorRecordFields(rec, copy, a, b));
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_MirrorRecord)->Arg(KS_LINE)->Arg(KS_ARC)->Arg(KS_TEXT)->Arg(KS_ELLARC);

// A drawing of n elements: lines, arcs and texts, and every tenth a group of three.
std::string Drawing(int n) {
    json els = json::array();
    for (int i = 0; i < n; ++i) {
        // Elements sit on a grid 100 wide, so i = 1234 lands at x = 34, y = 12; i % 10 picks the
        // kind: 0 a three-member group, 1 and 2 arcs, 3 a text, 4 to 9 lines.
        const double x = i % 100, y = i / 100;
        switch (i % 10) {
            case 0:
                els.push_back({{"type", "group"},
                               {"members", {{{"type", "line"}, {"p1", {x, y}}, {"p2", {x + 1, y}}},
                                            {{"type", "circle"}, {"center", {x, y}}, {"radius", 0.5}},
                                            {{"type", "point"}, {"pos", {x, y + 0.5}}}}}});
                break;
            case 1:
            case 2:
                els.push_back({{"type", "arc"}, {"center", {x, y}}, {"radius", 0.4}, {"start", 0.5}, {"end", 2.5}});
                break;
            case 3:
                els.push_back({{"type", "text"}, {"base_code", 1}, {"height", 0.3}, {"base_point", {x, y}}, {"text", "T"}});
                break;
            default:
                els.push_back({{"type", "line"}, {"p1", {x, y}}, {"p2", {x + 0.5, y + 0.5}}});
        }
    }
    return json{{"format", "orvel-drawing"}, {"version", 1}, {"elements", els}}.dump();
}

void BM_MirrorSelection(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The drawing text is built once, and each iteration reloads it, so every pass mirrors the
    // same unchanged drawing.
    const std::string text = Drawing(n);
    for (auto _ : state) {
        // Reset, load, tolerance setup and marking of every top-level element stay outside the
        // timing; only MirrorTargets is measured.
        state.PauseTiming();
        kshost::ResetSession();
        std::string error;
        kshost::LoadDrawingText(text, "bench", &error);
        Init();
        const std::uint32_t mark = KsMARK_MAKE();
        KsElement rec;
        // Walks the drawing's elements by handle, starting from 0 and stopping when the host
        // returns 0, and adds each one to the mark.
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &rec); h != 0; h = KsGET_ELEMENT(h, 1, &rec))
            KsSET_MARKINDEX(mark, h);
        state.ResumeTiming();
        MirrorTargets(KsPoint{0, 0, 0}, KsPoint{1, 2, 0}, mark);
        state.PauseTiming();
        KsMARK_FREE(mark);
        state.ResumeTiming();
    }
    // Items are counted per element, so the reported rate is in elements per second.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MirrorSelection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
