// Cut-erase of a rectangle that covers about half of a drawing of 100 000 mixed
// elements, committed without the question:
//   BM_CutErase/SpatialSearch  candidates from the host's spatial search of the outline's
//                              bounding rectangle, rectangle fast path;
//   BM_CutErase/EveryElement   every element of the drawing tested against every outline
//                              segment by the general region tests (the reference).
// and the geometry alone, without changing the drawing:
//   BM_Classify/SpatialSearch  the same candidates, each element placed and cut in memory;
//   BM_Classify/EveryElement   every element of the drawing, general region tests.
// Run: build/release/bin/tessil_bench
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "commit.h"
#include "cut.h"
#include "host_drawing.h"
#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "kslib/host.h"
#include "trace.h"

namespace {

// Counts every element created, group members included, so a drawing holds exactly this many
// elements.
constexpr int kElements = 100000;
constexpr double kSize = 1000.0;  // drawing area 0..1000 square

// Layer falls in 0..15 and color in 1..15, never 0. These two draws come after the type's own
// draws, so the order of calls fixes the sequence for the seed.
KsElement Base(std::uint16_t type, std::mt19937& rng) {
    KsElement e = KsZeroElement();
    e.type = type;
    e.layer = static_cast<std::uint16_t>(rng() % 16);
    e.color = static_cast<std::uint16_t>(1 + rng() % 15);
    return e;
}

KsElement RandomElement(std::mt19937& rng, const char* text) {
    std::uniform_real_distribution<double> pos(0, kSize);
    std::uniform_real_distribution<double> len(0.5, 6);
    std::uniform_real_distribution<double> ang(0, 6.283185307179586);
    const double x = pos(rng);
    const double y = pos(rng);
    // The kind in 0..19 sets the mix: 7 lines (35 %), 3 circles, 3 arcs, 1 ellipse (13), 1
    // elliptic arc (14), 3 points and 2 texts (10 %). Sizes of 0.5..6 keep each element small
    // against the 1000 square, so few of them straddle the cut at x = 500.5.
    const unsigned kind = rng() % 20;
    if (kind < 7) {
        KsElement e = Base(KS_LINE, rng);
        const double a = ang(rng);
        const double l = len(rng);
        KsSet(e, ksf::line_p1, KsPoint{x, y, 0});
        KsSet(e, ksf::line_p2, KsPoint{x + l * std::cos(a), y + l * std::sin(a), 0});
        return e;
    }
    if (kind < 10) {
        KsElement e = Base(KS_CIRCLE, rng);
        KsSet(e, ksf::circle_center, KsPoint{x, y, 0});
        KsSet(e, ksf::circle_radius, len(rng));
        return e;
    }
    if (kind < 13) {
        KsElement e = Base(KS_ARC, rng);
        KsSet(e, ksf::arc_center, KsPoint{x, y, 0});
        KsSet(e, ksf::arc_radius, len(rng));
        KsSet(e, ksf::arc_start, ang(rng));
        KsSet(e, ksf::arc_end, ang(rng));
        return e;
    }
    if (kind < 15) {
        const bool arc = kind == 14;
        KsElement e = Base(arc ? KS_ELLARC : KS_ELLIPSE, rng);
        const double a = ang(rng);
        const double l = len(rng);
        KsSet(e, ksf::ell_center, KsPoint{x, y, 0});
        KsSet(e, ksf::ell_axis_end, KsPoint{x + l * std::cos(a), y + l * std::sin(a), 0});
        KsSet(e, ksf::ell_ratio, 0.5);
        if (arc) {
            KsSet(e, ksf::ell_start, ang(rng));
            KsSet(e, ksf::ell_end, ang(rng));
        }
        return e;
    }
    if (kind < 18) {
        KsElement e = Base(KS_POINT, rng);
        KsSet(e, ksf::point_pos, KsPoint{x, y, 0});
        return e;
    }
    KsElement e = Base(KS_TEXT, rng);
    KsSet(e, ksf::text_base_code, std::uint8_t{1});
    KsSet(e, ksf::text_height, 2.5);
    KsSet(e, ksf::text_width, 1.0);
    KsSet(e, ksf::text_base_point, KsPoint{x, y, 0});
    // text_chars holds a low-memory address of `text`, so the string must outlive every element
    // that uses it.
    KsSet(e, ksf::text_chars, KsLowAddr(text));
    return e;
}

// A fresh drawing: 100 000 elements, one in ten of the lines grouped in threes.
void BuildDrawing() {
    kshost::ResetSession();
    // Static, so "ABC" is duplicated once for all BuildDrawing calls and stays valid for the
    // elements of each rebuilt drawing.
    static char* text = KsLowStrDup("ABC");
    // The fixed seed gives the same drawing on every call, so each iteration and each search mode
    // cuts identical data.
    std::mt19937 rng(12345);
    int made = 0;
    while (made < kElements) {
        // Roughly one step in thirty starts a group of three. `made + 3 <= kElements` keeps the
        // total at exactly kElements. Each member still consumes a full RandomElement draw before
        // its type is set to a line.
        if (rng() % 30 == 0 && made + 3 <= kElements) {
            const std::uint32_t members = KsMARK_MAKE();
            for (int i = 0; i < 3; ++i) {
                KsElement e = RandomElement(rng, text);
                e.type = KS_LINE;
                // Each appended handle goes into the mark; KsMAKE_GRP then groups the marked
                // members, and the mark is freed.
                KsSET_MARKINDEX(members, KsAPD_ELEMENT(&e));
            }
            KsMAKE_GRP(members);
            KsMARK_FREE(members);
            made += 3;
            continue;
        }
        const KsElement e = RandomElement(rng, text);
        KsAPD_ELEMENT(&e);
        ++made;
    }
}

// The rectangle mode's outline over the left half (and a little more) of the drawing.
std::uint32_t MakeOutline() {
    // The temporary database must exist before the mark and the outline lines are made.
    // BM_CutErase and BM_Classify free the mark and destroy it again.
    VwTempDBCreate();
    const std::uint32_t mark = VwTempMakeMark();
    // The closed outline runs (-1,-1) → (500.5,-1) → (500.5,1001) → (-1,1001) → back. The one-unit
    // margin puts everything near the drawing's left, bottom and top edges inside.
    const double x0 = -1, y0 = -1, x1 = 500.5, y1 = kSize + 1;
    const std::array<KsElement, 4> sides{KsTempLine(x0, y0, x1, y0), KsTempLine(x1, y0, x1, y1),
                                         KsTempLine(x1, y1, x0, y1), KsTempLine(x0, y1, x0, y0)};
    for (const KsElement& s : sides) KsSET_MARKINDEX(mark, VwTempAddElement(&s));
    return mark;
}

void BM_CutErase(benchmark::State& state, tessil::CandidateSearch search) {
    for (auto _ : state) {
        // Building the drawing, the tolerances and the outline run with the clock paused; only
        // CommitRegion is timed.
        state.PauseTiming();
        BuildDrawing();
        std::array<double, 2> tol{};
        KsGetEPS(&tol[0]);
        KsGetEPSANGLE(&tol[1]);
        // The tolerances are read from the freshly built session into {eps, angle eps} and handed
        // to KsCAL_INIT before any cutting.
        KsCAL_INIT(tol.data());
        const std::uint32_t outline = MakeOutline();
        tessil::CommitOptions options;
        options.ask = false;
        options.search = search;
        // The rectangle fast path is paired only with the spatial search, so EveryElement measures
        // the general region tests alone.
        options.fast_rectangle = search == tessil::CandidateSearch::SpatialSearch;
        state.ResumeTiming();
        const int changed = tessil::CommitRegion(outline, options);
        state.PauseTiming();
        // Any result other than 1 marks the run as an error.
        if (changed != 1) state.SkipWithError("nothing was cut");
        int left = 0;
        KsElement e = KsZeroElement();
        // Walks the drawing from handle 0 until KsGET_ELEMENT returns 0, counting what is left.
        // The two modes' elements_after counts can then be compared.
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &e); h != 0; h = KsGET_ELEMENT(h, 1, &e)) ++left;
        state.counters["elements_after"] = left;
        KsMARK_FREE(outline);
        VwTempDBDestroy();
        state.ResumeTiming();
    }
}

// Places and cuts every candidate in memory; returns how many would change.
int ClassifyCandidates(std::uint32_t outline, tessil::CandidateSearch search) {
    const bool spatial = search == tessil::CandidateSearch::SpatialSearch;
    const tessil::Region region(tessil::ReadOutline(outline), spatial);
    tessil::Box b{};
    tessil::MarkBounds(outline, b);
    std::vector<std::uint32_t> handles;
    KsElement e = KsZeroElement();
    if (spatial) {
        const KsSerchMask mask = tessil::CommandSearchMask(3);
        KsSET_SERCHMASK(&mask);
        // The arguments run min x, max y, max x, min y. For this outline that is -1, 1001, 500.5,
        // -1.
        const std::uint32_t found = KsSERCH_EW(b.min_x, b.max_y, b.max_x, b.min_y);
        // The search result is a mark; its members are copied into `handles` and the mark is freed
        // at once.
        handles = tessil::MarkMembers(found);
        KsMARK_FREE(found);
    } else {
        for (std::uint32_t h = KsGET_ELEMENT(0, 1, &e); h != 0; h = KsGET_ELEMENT(h, 1, &e)) handles.push_back(h);
    }
    int changed = 0;
    for (std::uint32_t h : handles) {
        KsGET_ELEMENT(h, 0, &e);
        // A point is counted when it lies inside the region. Any other element is counted when its
        // cut outcome is anything but Unchanged.
        if (e.type == KS_POINT) {
            changed += tessil::PointInRegion(KsGet(e, ksf::point_pos), region) == tessil::Placement::Inside;
            continue;
        }
        changed += tessil::CutElement(e, region).outcome != tessil::CutOutcome::Unchanged;
    }
    return changed;
}

void BM_Classify(benchmark::State& state, tessil::CandidateSearch search) {
    // ClassifyCandidates never changes the drawing, so it is built once. Every iteration measures
    // the same work, and `changed` keeps the last count.
    BuildDrawing();
    std::array<double, 2> tol{};
    KsGetEPS(&tol[0]);
    KsGetEPSANGLE(&tol[1]);
    KsCAL_INIT(tol.data());
    const std::uint32_t outline = MakeOutline();
    int changed = 0;
    for (auto _ : state) changed = ClassifyCandidates(outline, search);
    state.counters["changed"] = changed;
    KsMARK_FREE(outline);
    VwTempDBDestroy();
}

// BM_Classify runs 5 iterations but BM_CutErase only 3, since each BM_CutErase iteration also
// rebuilds 100 000 elements while paused.
BENCHMARK_CAPTURE(BM_Classify, SpatialSearch, tessil::CandidateSearch::SpatialSearch)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_Classify, EveryElement, tessil::CandidateSearch::EveryElement)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CutErase, SpatialSearch, tessil::CandidateSearch::SpatialSearch)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CutErase, EveryElement, tessil::CandidateSearch::EveryElement)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
