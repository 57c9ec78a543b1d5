// dwg_read_bench FILE: reads a drawing as CDBNew does (parse every object, build the model)
// and audits it, then prints one JSON line: objects, seconds, microseconds and peak memory
// per object. Peak memory is the process's high-water mark above what it held before the
// file was loaded (the file's own bytes included, as CDBNew keeps them).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "codec.h"
#include "memory.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dwg_read_bench FILE\n");
        return 2;
    }
    long base_kb = bench::CurrentKb();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> bytes;
    std::string err;
    if (!txdwg::ReadDrawingFile(argv[1], bytes, err)) {
        std::fprintf(stderr, "dwg_read_bench: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    txdwg::ParsedFile f;
    txdwg::Drawing d;
    if (!txdwg::ParseDrawing(bytes.data(), bytes.size(), f, err) || !txdwg::BuildDrawing(f, d, err)) {
        std::fprintf(stderr, "dwg_read_bench: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    bool clean = txdwg::Audit(f);
    auto t2 = std::chrono::steady_clock::now();
    double read_s = std::chrono::duration<double>(t1 - t0).count();
    double audit_s = std::chrono::duration<double>(t2 - t1).count();
    double n = double(f.objects.size());
    long peak_kb = bench::PeakKb() - base_kb;
    std::size_t opaque = 0;
    for (const auto& [h, o] : f.objects) opaque += o.opaque() ? 1 : 0;
    std::printf("{\"file\": \"%s\", \"version\": \"%s\", \"bytes\": %zu, \"objects\": %zu, \"opaque\": %zu, "
                "\"read_s\": %.3f, \"audit_s\": %.3f, \"read_us_per_object\": %.3f, "
                "\"peak_kb\": %ld, \"peak_bytes_per_object\": %.1f, \"audit_clean\": %s}\n",
                argv[1], f.version.c_str(), bytes.size(), f.objects.size(), opaque, read_s, audit_s,
                read_s * 1e6 / n, peak_kb, double(peak_kb) * 1024.0 / n, clean ? "true" : "false");
    return 0;
}
