// The export with a settings file CONFIG\KELPIE.INI of any content (any length, any bytes:
// layer names without terminator, line-type indexes and colours out of range, odd sizes and
// modes): the export runs to its end on a small drawing that uses every host colour, line
// type, several layers, a group and a text, and what it writes is a DWG file our reader
// takes back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>
#include <iterator>

#include "context.h"
#include "driver.h"
#include "export_hooks.h"
#include "platform_calls.h"
#include "geometry/tolerance.h"
#include "kslib/host.h"
#include "codec.h"
#include "settings/store.h"

namespace {

std::string g_dir;

std::string Drawing() {
    std::string e;
    for (int i = 0; i < 16; ++i)
        e += std::string(i ? "," : "") + R"({"type": "line", "layer": )" + std::to_string(i * 17) + R"(, "color": )" +
             std::to_string(i) + R"(, "linetype": )" + std::to_string(i % 9) + R"(, "p1": [0, )" + std::to_string(i) +
             R"(], "p2": [10, )" + std::to_string(i) + "], \"term_start\": " + std::to_string(i % 5) + "}";
    e += R"(, {"type": "text", "text": "ABC", "base_code": 1, "height": 10, "width": 0.5, "base_point": [5, 5]})";
    e += R"(, {"type": "group", "members": [{"type": "circle", "center": [5, 5], "radius": 2},
              {"type": "arc", "center": [5, 5], "radius": 3, "start": 0, "end": 1}]})";
    return R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
             "layers": [{"number": 3, "name": "WALL"}], "elements": [)" + e + "]}";
}

void Setup() {
    g_dir = (std::filesystem::temp_directory_path() / ("settings_fuzz_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(g_dir + "/state");
    std::filesystem::create_directories(g_dir + "/install/CONFIG");
    kshost::ResetSession();
    kshost::SetFolders(g_dir + "/state", g_dir + "/install");
    kshost::SetTolerances(0.001, 0.0001, 1.0);
    fuzzhooks::Install();
    const double tol[2] = {0.001, 0.0001};
    KsCAL_INIT(tol);
    std::string error;
    if (!kshost::LoadDrawingText(Drawing(), "fuzz", &error)) {
        std::fprintf(stderr, "settings_fuzz: the drawing does not load: %s\n", error.c_str());
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    {
        std::ofstream f(g_dir + "/install/CONFIG/KELPIE.INI", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    quarnex::ReadDwgOptions();
    quarnex::LoadSettings();
    const std::string out = g_dir + "/out.dwg";
    std::filesystem::remove(out);
    if (!quarnex::ExportDrawing(out.c_str()).Written()) __builtin_trap();
    std::ifstream in(out, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    txdwg::ParsedFile parsed;
    txdwg::Drawing d;
    std::string error;
    if (!txdwg::ParseDrawing(bytes.data(), bytes.size(), parsed, error) || !txdwg::BuildDrawing(parsed, d, error))
        __builtin_trap();
    return 0;
}
