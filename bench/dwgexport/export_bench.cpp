// Export of a drawing of N mixed elements (lines, arcs, circles, texts, ellipses, groups,
// dimensions) by the QUARNEX plug-in run through the host library, N from 10 thousand to
// 1 million. Reports elements per second and the process's peak resident memory.
//
//   dwgexport_bench --benchmark_filter=Export/100000
//
// QBENCH_PLUGIN names another build of the plug-in and QBENCH_EPS sets the tolerance; to
// compare two builds in one run, run this binary with each build's libraries
// (LD_LIBRARY_PATH) and plug-in. QBENCH_OUT keeps a copy of the DWG file written, so that
// two builds' files can be compared byte for byte.
//
// Counters: entities (DWG entities the library took, from the command's report), peak_MB
// (the whole process), host_MB (resident before the export: the host's drawing and the
// program) and load_peak_MB (the peak before the export, reached while the drawing loads).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kslib/host.h"

namespace {

// Appends one block of 25 elements: 18 top-level drawn elements, a group of 3 lines and
// a linear dimension of 4 members (the group and dimension records count too).
void AddBlock(std::string& out, long i) {
    const double x = static_cast<double>(i % 100) * 4, y = static_cast<double>((i / 100) % 70) * 4;
    char buf[8192];
    std::snprintf(buf, sizeof buf,
                  R"({"type":"line","layer":%ld,"color":%ld,"linetype":%ld,"p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g],"term_start":1,"term_end":2},)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g],"linetype":3},)"
                  R"({"type":"arc","center":[%g,%g],"radius":1.5,"start":0.3,"end":2.5},)"
                  R"({"type":"arc","center":[%g,%g],"radius":1,"start":5.5,"end":0.5,"reverse":1},)"
                  R"({"type":"circle","center":[%g,%g],"radius":0.7},)"
                  R"({"type":"point","pos":[%g,%g]},)"
                  R"({"type":"text","text":"A-%ld","base_code":5,"height":1,"width":0.8,"spacing":0.1,"base_point":[%g,%g]},)"
                  R"({"type":"text","text":"寸法","base_code":2,"height":1,"width":1,"base_point":[%g,%g],"angle":0.5},)"
                  R"({"type":"text","text":"縦書き","base_code":1,"height":1,"width":1,"flags":32,"base_point":[%g,%g]},)"
                  R"({"type":"ellipse","center":[%g,%g],"axis_end":[%g,%g],"ratio":0.5},)"
                  R"({"type":"ellarc","center":[%g,%g],"axis_end":[%g,%g],"ratio":0.3,"start":0.2,"end":2.8},)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"circle","center":[%g,%g],"radius":0.2},)"
                  R"({"type":"arc","center":[%g,%g],"radius":0.4,"start":1,"end":4},)"
                  R"({"type":"point","pos":[%g,%g]},)"
                  R"({"type":"group","color":65535,"members":[)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g]},{"type":"line","p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"line","p1":[%g,%g],"p2":[%g,%g]}]},)"
                  R"({"type":"dimension","kind":1,"members":[)"
                  R"({"type":"line","reserved":110,"p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"line","reserved":110,"p1":[%g,%g],"p2":[%g,%g]},)"
                  R"({"type":"line","reserved":112,"p1":[%g,%g],"p2":[%g,%g],"term_start":1,"term_end":1},)"
                  R"({"type":"text","reserved":113,"text":"3","base_code":8,"height":0.5,"width":1,"base_point":[%g,%g]}]})",
                  i % 256, i % 16, i % 9, x, y, x + 3, y + 1,  //
                  x, y + 1, x + 3, y + 1, x, y + 2, x + 3, y + 3, x + 1, y, x + 3, y + 2,  //
                  x + 2, y + 2, x + 1, y + 1, x + 2, y + 1, x + 0.5, y + 0.5,             //
                  i, x + 1, y + 3, x + 2, y + 3, x + 3, y + 3,                             //
                  x + 2, y + 2, x + 3.5, y + 2.5, x + 1, y + 1, x + 2, y + 1.5,            //
                  x, y, x, y + 3, x + 3, y, x + 3, y + 3, x + 1.5, y + 1.5, x + 0.5, y + 2.5, x + 2.5, y + 0.5,  //
                  x, y + 3.5, x + 1, y + 3.5, x + 1, y + 3.5, x + 1, y + 3.8, x + 1, y + 3.8, x, y + 3.5,  //
                  x, y, x, y + 1, x + 3, y, x + 3, y + 1, x, y + 0.8, x + 3, y + 0.8, x + 1.5, y + 0.9);
    out += buf;
}

constexpr long kElementsPerBlock = 18 + 1 + 3 + 1 + 4;

std::string Drawing(long elements) {
    std::string out = R"({"format":"orvel-drawing","version":1,"header":{"sheet":[420,297],"frame":[400,277],)"
                      R"("scale":1},"elements":[)";
    out.reserve(static_cast<std::size_t>(elements) * 140);
    const long blocks = elements / kElementsPerBlock;
    for (long i = 0; i < blocks; ++i) {
        if (i) out += ",";
        AddBlock(out, i);
    }
    out += "]}";
    return out;
}

double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double ResidentMegabytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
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
    if (!kshost::LoadDrawingText(Drawing(elements), "bench", &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string out = dir + "/bench.dwg";
    const double load_peak = PeakMegabytes(), host = ResidentMegabytes();
    for (auto _ : state) {
        if (!kshost::RunCommand(module, out, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    const long written = elements / kElementsPerBlock * kElementsPerBlock;
    state.SetItemsProcessed(state.iterations() * written);
    state.counters["elements"] = static_cast<double>(written);
    state.counters["peak_MB"] = PeakMegabytes();
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
    state.counters["host_MB"] = host;
    state.counters["load_peak_MB"] = load_peak;
    state.counters["entities"] = ReportedEntities(kshost::TranscriptText());
    if (const char* keep = std::getenv("QBENCH_OUT"))
        std::filesystem::copy_file(out, keep, std::filesystem::copy_options::overwrite_existing);
    kshost::UnloadModule(module);
    std::filesystem::remove_all(dir);
}

BENCHMARK(Export)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
