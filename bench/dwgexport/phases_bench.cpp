// Where the export's time goes, phase by phase, on the drawing of dwgexport_bench: the
// export runs in this process (the conversion linked in) with more and more of the DWG
// library switched on.
//
//   Walk      the host alone: every element the export reads (top level, group and
//             dimension members twice: once converted, once for the block contents)
//   Convert   ExportDrawing with the DWG library's entity, block and save calls answered
//             without work: the host walk and the export's own conversion
//   Entities  the same with the library's entity and block calls: + building the model
//   Full      the whole export, file saved (TMPDIR or /tmp)
//
// Differences of the CPU times: Convert − Walk is the export's own conversion, Entities −
// Convert the library's entity calls, Full − Entities the save.
//
// Loading leaves the heap full of freed small blocks (the JSON document); the first large
// allocation after it (in the real command: early in the export) pays for merging them.
// Here that is done once after loading, outside the phases, and reported as
// tidy_ms, with the resident memory of the loaded drawing after it (host_MB).
//
//   dwgexport_phases_bench --benchmark_filter=/100000/
//
// peak_MB is the process's peak so far: run one phase per process (a filter such as
// ^Entities/1000000/) to see what each phase holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench_drawing.h"
#include "cmd_text.h"
#include "context.h"
#include "driver.h"
#include "dwg_calls.h"
#include "framework/host_interface.h"
#include "geometry/core.h"
#include "kslib/host.h"
#include "platform_calls.h"
#include "settings/store.h"

namespace {

using namespace quarnex;

int NoBox(const char*, const char*, unsigned) { return 1; }
bool PlentyOfRoom(std::uint64_t& clusters) {
    clusters = std::uint64_t(1) << 40;
    return true;
}
void NoDefault(std::int16_t, TxEntity*, std::int16_t) {}
std::int16_t TakeEntity(std::int16_t, std::int16_t, const TxEntity*) { return 1; }
std::int16_t TakeBlock(std::int16_t, const TxBlock*) { return 1; }
std::int32_t NoSave(std::int16_t) { return 0; }

struct Session {
    std::string dir, exe;
    bool ok = false;
    std::string error;
    double tidy_ms = 0, host_mb = 0;
};

// One host session with the drawing of `elements` elements loaded and the export set up as
// the command sets it up (texts, tolerances, default settings, host coordinates).
Session& Open(long elements) {
    static Session s;
    static long loaded = -1;
    if (loaded == elements) return s;
    s = Session{};
    s.dir = (std::filesystem::temp_directory_path() / ("quarnex_phases_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(s.dir + "/state");
    kshost::ResetSession();
    kshost::SetFolders(s.dir + "/state", QBENCH_INSTALL_DIR);
    static std::uint32_t module = 0;
    if (module == 0) module = kshost::LoadModule(QBENCH_PLUGIN, &s.error);
    if (module == 0) return s;
    SetTextModule(module);
    platform::TestHooks().message_box = &NoBox;
    platform::TestHooks().free_clusters = &PlentyOfRoom;
    s.exe = std::string(QBENCH_INSTALL_DIR) + "/bin/kshost";  // the template is two folders up
    platform::TestHooks().executable_path = s.exe.c_str();
    double tol[2] = {0, 0};
    KsGetEPS(&tol[0]);
    KsGetEPSANGLE(&tol[1]);
    KsCAL_INIT(tol);
    SettingsState& st = Settings();
    DefaultSettings(st.stored, kGroupAll);
    st.working = st.stored;
    st.options = DwgOptions{};
    st.options.TIFFCTRL = 0;
    Ctx().dx = Ctx().dy = 0;
    if (!kshost::LoadDrawingText(qbench::Drawing(elements), "bench", &s.error)) return s;
    const auto start = std::chrono::steady_clock::now();
    ::malloc_trim(0);
    s.tidy_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    s.host_mb = qbench::ResidentMegabytes();
    loaded = elements;
    s.ok = true;
    return s;
}

// Peak resident memory of the process so far; run one phase per process to see its own.
double PeakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

long Written(long elements) { return elements / qbench::kElementsPerBlock * qbench::kElementsPerBlock; }

// Reads what the export reads: every top-level element, and the members of groups and
// dimensions twice (conversion and block contents).
long WalkOnce() {
    long read = 0;
    KsElement r = KsZeroElement();
    for (std::uint32_t h = ReadElement(0, 1, r); h != 0; h = ReadElement(h, 1, r)) {
        ++read;
        if (!IsGroupType(r.type)) continue;
        for (int pass = 0; pass < 2; ++pass)
            for (std::uint32_t m = FirstMember(h); m != 0; m = NextMemberIn(h, m)) {
                KsElement member;
                read += ReadElement(m, 0, member) != 0;
            }
        r = KsZeroElement();
    }
    return read;
}

void Walk(benchmark::State& state) {
    Session& s = Open(state.range(0));
    if (!s.ok) return state.SkipWithError(s.error.c_str());
    long read = 0;
    for (auto _ : state) read = WalkOnce();
    state.SetItemsProcessed(state.iterations() * Written(state.range(0)));
    state.counters["reads"] = static_cast<double>(read);
    state.counters["tidy_ms"] = s.tidy_ms;
    state.counters["host_MB"] = s.host_mb;
}

enum class Library { None, Entities, All };

void Export(benchmark::State& state, Library library) {
    Session& s = Open(state.range(0));
    if (!s.ok) return state.SkipWithError(s.error.c_str());
    const CdbOps real = Cdb();
    if (library != Library::All) {
        Cdb().Save = &NoSave;
        if (library == Library::None) {
            Cdb().EntityDefault = &NoDefault;
            Cdb().EntityAdd = &TakeEntity;
            Cdb().BlockAdd = &TakeBlock;
        }
    }
    const std::string out = s.dir + "/phases.dwg";
    for (auto _ : state) {
        if (!ExportDrawing(out.c_str()).Written()) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    Cdb() = real;
    state.SetItemsProcessed(state.iterations() * Written(state.range(0)));
    state.counters["peak_MB"] = PeakMegabytes();
}

void Convert(benchmark::State& state) { Export(state, Library::None); }
void Entities(benchmark::State& state) { Export(state, Library::Entities); }
void Full(benchmark::State& state) { Export(state, Library::All); }

BENCHMARK(Walk)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Convert)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Entities)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Full)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
