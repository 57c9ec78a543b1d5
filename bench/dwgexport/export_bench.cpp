// Export of a drawing of N mixed elements (lines, arcs, circles, texts, ellipses, groups,
// dimensions) by the QUARNEX plug-in run through the host library, N from 10 thousand to
// 1 million. The drawing is written to a file first and loaded from it as kshost loads a
// user's drawing, so the benchmark never holds the drawing's text itself. Reports
// elements per second and the process's resident memory in each phase.
//
//   dwgexport_bench --benchmark_filter=Export/100000
//
// QBENCH_PLUGIN names another build of the plug-in and QBENCH_EPS sets the tolerance; to
// compare two builds in one run, run this binary with each build's libraries
// (LD_LIBRARY_PATH) and plug-in. QBENCH_OUT keeps a copy of the DWG file written, so that
// two builds' files can be compared byte for byte.
//
// Counters (megabytes of resident memory of the whole process, program included):
//   load_peak_MB    the peak while the drawing loads from its file
//   host_MB         resident after the load: the host's drawing and the program
//   export_peak_MB  the peak while the command exports
//   peak_MB         the peak of the whole run, load and export (the larger of the two)
//   peak_B/el       peak_MB in bytes per element; load_B/el, host_B/el likewise
//   entities        DWG entities the library took, from the command's report
//   faults_per_element  page faults during the export (the first touch of fresh memory)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_drawing.h"
#include "kslib/host.h"

namespace {

double PageFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// "<file>: N entities, ..." of the command's report in the transcript; 0 when absent.
double ReportedEntities(const std::string& transcript) {
    const std::size_t at = transcript.find(" entities, ");
    if (at == std::string::npos) return 0;
    std::size_t from = at;
    while (from > 0 && transcript[from - 1] >= '0' && transcript[from - 1] <= '9') --from;
    return from < at ? std::atof(transcript.substr(from, at - from).c_str()) : 0;
}

void Export(benchmark::State& state) {
    const long elements = state.range(0);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("quarnex_bench_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir + "/state");
    kshost::ResetSession();
    kshost::SetFolders(dir + "/state", dir + "/install");
    // QBENCH_EPS: the host's length tolerance EPS (default the library's, 1e-6); 0.001 is
    // that of a drawing in millimetres, with which ellipses take far fewer vertices.
    if (const char* eps = std::getenv("QBENCH_EPS")) kshost::SetTolerances(std::atof(eps), 1e-5, 1.0);
    std::string error;
    // QBENCH_PLUGIN in the environment names another build of the plug-in (to compare two).
    const char* plugin = std::getenv("QBENCH_PLUGIN");
    const std::uint32_t module = kshost::LoadModule(plugin != nullptr ? plugin : QBENCH_PLUGIN, &error);
    if (module == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string drawing = dir + "/bench.json";
    if (!qbench::WriteDrawing(drawing, elements)) {
        state.SkipWithError("cannot write the drawing file");
        return;
    }
    qbench::ResetPeak();
    if (!kshost::LoadDrawing(drawing, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double load_peak = qbench::PeakMegabytes(), host = qbench::ResidentMegabytes();
    const std::string out = dir + "/bench.dwg";
    qbench::ResetPeak();
    const double faults = PageFaults();
    for (auto _ : state) {
        if (!kshost::RunCommand(module, out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    const double export_peak = qbench::PeakMegabytes(), peak = std::max(load_peak, export_peak);
    const long written = elements / qbench::kElementsPerBlock * qbench::kElementsPerBlock;
    const double per_element = 1048576.0 / static_cast<double>(written);
    state.SetItemsProcessed(state.iterations() * written);
    state.counters["elements"] = static_cast<double>(written);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
    state.counters["load_peak_MB"] = load_peak;
    state.counters["host_MB"] = host;
    state.counters["export_peak_MB"] = export_peak;
    state.counters["peak_MB"] = peak;
    state.counters["load_B/el"] = load_peak * per_element;
    state.counters["host_B/el"] = host * per_element;
    state.counters["peak_B/el"] = peak * per_element;
    state.counters["entities"] = ReportedEntities(kshost::TranscriptText());
    state.counters["faults_per_element"] =
        (PageFaults() - faults) / static_cast<double>(state.iterations() * written);
    if (const char* keep = std::getenv("QBENCH_OUT"))
        std::filesystem::copy_file(out, keep, std::filesystem::copy_options::overwrite_existing);
    kshost::UnloadModule(module);
    std::filesystem::remove_all(dir);
}

BENCHMARK(Export)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
