// Rectangle search over 1 000 000 elements with the spatial index (KsSERCH_EW) against
// a plain scan of every element, and saving / loading a drawing of 100 000 and 1 000 000
// elements, loading both with the general reader alone and with the fast one. The whole
// run takes a few minutes; one part of it:
//
//   build/release/bin/host_bench --benchmark_filter='LoadDrawing/1000000/fast:1' 
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <utility>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "framework/host_interface.h"
#include "kslib/host.h"
#include "nested_figures.h"

namespace {

constexpr double kExtent = 100000;  // the elements lie in a 100 m × 100 m drawing (mm)

// A drawing of short lines, circles and arcs spread evenly, as a large site plan.
void BuildDrawing(int elements = 1000000) {
    static int built = 0;
    if (built == elements) return;
    built = elements;
    kshost::ResetSession();
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> pos(0, kExtent), len(-300, 300), ang(0, 6.283185307179586);
    for (int i = 0; i < elements; ++i) {
        KsElement e = KsZeroElement();
        const double x = pos(rng), y = pos(rng);
        e.layer = static_cast<std::uint16_t>(i % 32);
        if (i % 3 == 0) {
            e.type = KS_CIRCLE;
            KsSet(e, ksf::circle_center, KsPoint{x, y, 0});
            KsSet(e, ksf::circle_radius, 50 + std::fabs(len(rng)));
        } else if (i % 3 == 1) {
            e.type = KS_ARC;
            KsSet(e, ksf::arc_center, KsPoint{x, y, 0});
            KsSet(e, ksf::arc_radius, 50 + std::fabs(len(rng)));
            KsSet(e, ksf::arc_start, ang(rng));
            KsSet(e, ksf::arc_end, ang(rng));
        } else {
            e.type = KS_LINE;
            KsSet(e, ksf::line_p1, KsPoint{x, y, 0});
            KsSet(e, ksf::line_p2, KsPoint{x + len(rng), y + len(rng), 0});
        }
        KsAPD_ELEMENT(&e);
    }
    KsSerchMask m{};
    m.kind = 3;
    m.type_bits = 0x7fff;
    m.block_bits = 0xffff;
    for (auto& w : m.layer_bits) w = 0xffff;
    KsSET_SERCHMASK(&m);
}

// Pick-sized (1 m) and window-sized (5 m) rectangles at random places.
std::vector<std::array<double, 4>> Queries(double size) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, kExtent - size);
    std::vector<std::array<double, 4>> q;
    for (int i = 0; i < 64; ++i) {
        const double x = pos(rng), y = pos(rng);
        q.push_back({x, y + size, x + size, y});
    }
    return q;
}

void BM_SearchIndexed(benchmark::State& state) {
    BuildDrawing();
    const auto qs = Queries(static_cast<double>(state.range(0)));
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto& q = qs[i++ % qs.size()];
        const std::uint32_t mark = KsSERCH_EW(q[0], q[1], q[2], q[3]);
        found += static_cast<std::size_t>(KsCOUNT_MARKINDEX(mark));
        if (mark != 0) KsMARK_FREE(mark);
    }
    state.counters["found/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchIndexed)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SearchPlainScan(benchmark::State& state) {
    BuildDrawing();
    const auto qs = Queries(static_cast<double>(state.range(0)));
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        const auto& q = qs[i++ % qs.size()];
        found += kshost::SearchWithoutIndex(q[0], q[1], q[2], q[3]).size();
    }
    state.counters["found/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchPlainScan)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Peak resident memory from here on: the kernel's high-water mark is set back to the
// present size (Linux 4.0 and later).
void ResetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}
// Resident and peak resident bytes of the process (VmRSS, VmHWM).
std::pair<double, double> Memory() {
    std::ifstream f("/proc/self/status");
    std::string line;
    double rss = 0, hwm = 0;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) * 1024;
        if (line.rfind("VmHWM:", 0) == 0) hwm = std::stod(line.substr(6)) * 1024;
    }
    return {rss, hwm};
}

// Saving into the system's temporary folder (TMPDIR: the disk, or a tmpfs such as
// /dev/shm), through the safe save with its flush. CPU is that of the whole process: the
// save writes its blocks from a second thread.
void BM_SaveDrawing(benchmark::State& state) {
    BuildDrawing(static_cast<int>(state.range(0)));
    const std::string path = (std::filesystem::temp_directory_path() / "ks_bench_drawing.json").string();
    std::string error;
    ResetPeakMemory();
    const double base = Memory().first;
    for (auto _ : state) {
        if (!kshost::SaveDrawing(path, &error)) state.SkipWithError(error.c_str());
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak_B/el"] = (Memory().second - base) / static_cast<double>(state.range(0));
}
BENCHMARK(BM_SaveDrawing)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Loading with the general reader alone (/0: the file's text, a JSON document, then the
// records, as drawings were read before the fast reader) and as kshost loads a drawing
// (/1: LoadDrawing, the fast reader from the file). peak_B/el is the growth of the peak
// resident memory over the empty session per element, during the first load; B/el the
// resident growth after it (the drawing as the host keeps it).
void BM_LoadDrawing(benchmark::State& state) {
    BuildDrawing(static_cast<int>(state.range(0)));
    const std::string path = (std::filesystem::temp_directory_path() / "ks_bench_drawing.json").string();
    std::string error;
    if (!kshost::SaveDrawing(path, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    kshost::ResetSession();
    BuildDrawing(0);
    ResetPeakMemory();
    const double base = Memory().first;
    double peak = 0, resident = 0;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            std::string text;
            if (!kshost::ReadInputFile(path, "drawing", &text, &error) ||
                !kshost::LoadDrawingTextWith(kshost::DrawingReader::General, text, path, &error))
                state.SkipWithError(error.c_str());
        } else if (!kshost::LoadDrawing(path, &error)) {
            state.SkipWithError(error.c_str());
        }
        if (peak == 0) std::tie(resident, peak) = Memory();
    }
    KsElement r;
    std::size_t n = 0;
    for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) ++n;
    state.counters["elements"] = static_cast<double>(n);
    state.counters["peak_B/el"] = (peak - base) / static_cast<double>(state.range(0));
    state.counters["B/el"] = (resident - base) / static_cast<double>(state.range(0));
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadDrawing)
    ->ArgsProduct({{100000, 1000000}, {0, 1}})
    ->ArgNames({"", "fast"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Figures nested 1 to 10 levels deep, 10 references each (a file of a few kilobytes that
// expands to 10^(depth + 1) lines): loading it, a search over the whole sheet, one
// crossing the figures, and the extents of every top-level reference. The time grows
// with the file (about linearly in depth), not with what its references expand to.
void BM_NestedFigures(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::string text = NestedFiguresDrawing(depth, 10);
    std::string error;
    KsSerchMask m{};
    m.kind = 3;
    m.type_bits = 0x7fff;
    m.block_bits = 0xffff;
    for (auto& w : m.layer_bits) w = 0xffff;
    std::size_t found = 0;
    for (auto _ : state) {
        kshost::ResetSession();
        if (!kshost::LoadDrawingText(text, "nested.json", &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        KsSET_SERCHMASK(&m);
        for (const auto& q : {std::array<double, 4>{-1e6, 1e6, 1e6, -1e6}, std::array<double, 4>{5, 4, 40, 1}}) {
            const std::uint32_t mark = KsSERCH_EW(q[0], q[1], q[2], q[3]);
            found += static_cast<std::size_t>(KsCOUNT_MARKINDEX(mark));
            KsMARK_FREE(mark);
        }
        KsElement r;
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &r); h != 0; h = KsGET_ELEMENT(h, 1, &r)) {
            double box[4];
            KsCalcElemRect(h, box);
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_NestedFigures)->DenseRange(1, 10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
