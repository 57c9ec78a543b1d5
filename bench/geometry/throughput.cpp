// Calls per second of the intersection functions on one core, over fixed sets of
// random figures (a mix of crossing, touching-free and missing pairs, as a drawing
// gives them).
#include <benchmark/benchmark.h>

#include <vector>

#include "cases.h"

namespace {

constexpr int kCases = 4096;  // a power of two: the index wraps with a mask

struct SegPair {
    bench::Segment s1, s2;
};

// 4096 pairs with all four ends uniform in ±100 from seed 1, so crossing and missing pairs both
// occur.
std::vector<SegPair> SegmentPairs() {
    bench::Random rnd(1);
    std::vector<SegPair> v(kCases);
    for (auto& p : v) p = {{rnd.Point(-100, 100), rnd.Point(-100, 100)}, {rnd.Point(-100, 100), rnd.Point(-100, 100)}};
    return v;
}

// The cases are built before the timed loop. Each iteration makes one call, so items per second is
// calls per second.
void BM_SegmentSegment(benchmark::State& state) {
    bench::InitLibrary();
    const auto cases = SegmentPairs();
    std::size_t i = 0;
    KsCrossPoint r;
    int n;
    for (auto _ : state) {
        // The mask gives i modulo 4096, cycling through the cases in order.
        const SegPair& c = cases[i++ & (kCases - 1)];
        // DoNotOptimize keeps the return value, and ClobberMemory treats the writes to r and n as
        // observed, so the call cannot be dropped.
        benchmark::DoNotOptimize(KsCAL2CLL(c.s1.a, c.s1.b, c.s2.a, c.s2.b, &r, &n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SegmentSegment);

struct SegArc {
    bench::Segment s;
    bench::Circle c;
    // Arc start and end angles in radians. BM_SegmentCircle leaves them 0, since vector(kCases)
    // value-initialises its elements.
    double st, en;
};

void BM_SegmentArc(benchmark::State& state) {
    bench::InitLibrary();
    bench::Random rnd(2);
    std::vector<SegArc> cases(kCases);
    for (auto& c : cases) {
        c.c = {rnd.Point(-20, 20), rnd.Uniform(5, 40)};
        c.s = {rnd.Point(-60, 60), rnd.Point(-60, 60)};
        // Start and end are drawn independently in [0, 2π), so both orderings occur.
        c.st = rnd.Uniform(0, 2 * bench::kPi);
        c.en = rnd.Uniform(0, 2 * bench::kPi);
    }
    std::size_t i = 0;
    KsCrossPoint r[2];
    int n;
    for (auto _ : state) {
        const SegArc& c = cases[i++ & (kCases - 1)];
        benchmark::DoNotOptimize(KsCAL2CLA(c.s.a, c.s.b, c.c.c, c.c.r, c.st, c.en, r, &n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SegmentArc);

void BM_SegmentCircle(benchmark::State& state) {
    bench::InitLibrary();
    bench::Random rnd(3);
    std::vector<SegArc> cases(kCases);
    for (auto& c : cases) {
        c.c = {rnd.Point(-20, 20), rnd.Uniform(5, 40)};
        // Segment ends spread over ±60 around circles centred within ±20, with radius 5 to 40, so
        // segments may cross, touch-free pass by, or miss.
        c.s = {rnd.Point(-60, 60), rnd.Point(-60, 60)};
    }
    std::size_t i = 0;
    KsCrossPoint r[2];
    int n;
    for (auto _ : state) {
        const SegArc& c = cases[i++ & (kCases - 1)];
        benchmark::DoNotOptimize(KsCAL2CLC(c.s.a, c.s.b, c.c.c, c.c.r, r, &n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SegmentCircle);

struct CircleEllipse {
    bench::Circle c;
    bench::Ellipse e;
};

void BM_CircleEllipse(benchmark::State& state) {
    bench::InitLibrary();
    bench::Random rnd(4);
    std::vector<CircleEllipse> cases(kCases);
    for (auto& c : cases) {
        c.c = {rnd.Point(-10, 10), rnd.Uniform(2, 20)};
        c.e = bench::RandomEllipse(rnd, rnd.Point(-10, 10), 2, 20);
    }
    std::size_t i = 0;
    // Room for four points, as in the circle x ellipse accuracy run.
    KsCrossPoint r[4];
    int n;
    for (auto _ : state) {
        const CircleEllipse& c = cases[i++ & (kCases - 1)];
        benchmark::DoNotOptimize(KsCAL2CCE(c.c.c, c.c.r, c.e.e, c.e.m, c.e.k, r, &n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CircleEllipse);

struct EllipsePair {
    bench::Ellipse e1, e2;
};

void BM_EllipseEllipse(benchmark::State& state) {
    bench::InitLibrary();
    bench::Random rnd(5);
    std::vector<EllipsePair> cases(kCases);
    for (auto& c : cases) {
        // Two independent random ellipses, with major radius 2 to 20 and centres within ±10.
        c.e1 = bench::RandomEllipse(rnd, rnd.Point(-10, 10), 2, 20);
        c.e2 = bench::RandomEllipse(rnd, rnd.Point(-10, 10), 2, 20);
    }
    std::size_t i = 0;
    KsCrossPoint r[4];
    int n;
    for (auto _ : state) {
        const EllipsePair& c = cases[i++ & (kCases - 1)];
        benchmark::DoNotOptimize(KsCAL2CEE(c.e1.e, c.e1.m, c.e1.k, c.e2.e, c.e2.m, c.e2.k, r, &n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EllipseEllipse);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
