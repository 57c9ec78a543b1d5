// dwg_write_bench COUNT [OUT.dwg]: adds COUNT mixed entities (lines, arcs, circles, texts,
// polylines of four vertices, in turn) to model space through the CDB operations, saves,
// and prints one JSON line with the figures. Peak memory is the process's high-water mark
// above what it held before the first entity.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <txdwg/cdb.h>

#include "low_arena.h"
#include "memory.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dwg_write_bench COUNT [OUT.dwg]\n");
        return 2;
    }
    long count = std::atol(argv[1]);
    std::string out = argc > 2 ? argv[2] : "/tmp/dwg_write_bench.dwg";
    txdwg::LowArena strings;
    TxPtr text = strings.store("\x90\xA1\x96\x40 12.5");
    TxPtr standard = strings.store("STANDARD");

    // A negative handle means CDBNew failed; the new drawing starts from the build's template and
    // is written to `out` on save.
    std::int16_t db = CDBNew(TXDWG_BENCH_TEMPLATE, out.c_str());
    if (db < 0) {
        std::fprintf(stderr, "dwg_write_bench: %s\n", CDBLastError());
        return 1;
    }
    // The baseline is taken after the template is open, so its memory stays out of the peak;
    // peak_bytes_per_entity is the high-water mark above this figure, divided by count.
    long base_kb = bench::CurrentKb();
    double c0 = bench::CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    // One entity record is reused: CDBEntityDefault refills it for each entity before its own
    // fields are set.
    TxEntity e;
    for (long i = 0; i < count; ++i) {
        // Entities are laid out in rows of 1000: i = 2345 gives x = 345, y = 2.
        double x = double(i % 1000), y = double(i / 1000);
        switch (i % 5) {
        case 0:
            CDBEntityDefault(db, &e, TX_LINE);
            e.u.line.start = {x, y, 0};
            e.u.line.end = {x + 0.5, y + 0.5, 0};
            break;
        case 1:
            CDBEntityDefault(db, &e, TX_ARC);
            e.u.arc.center = {x, y, 0};
            e.u.arc.radius = 0.25;
            e.u.arc.start_angle = 0;
            e.u.arc.end_angle = 90;
            break;
        case 2:
            CDBEntityDefault(db, &e, TX_CIRCLE);
            e.u.circle.center = {x, y, 0};
            e.u.circle.radius = 0.2;
            break;
        case 3:
            CDBEntityDefault(db, &e, TX_TEXT);
            e.u.text.insertion = {x, y, 0};
            e.u.text.height = 0.1;
            e.u.text.text = text;
            e.u.text.style = 0;
            e.u.text.style_name = standard;
            break;
        default: {
            // A polyline takes six adds: the header here, four vertices, then the SEQEND left in
            // `e` for the shared add below.
            CDBEntityDefault(db, &e, TX_POLYLINE);
            e.u.polyline.flags = 128;
            CDBEntityAdd(db, CDB_MODEL_SPACE, &e);
            for (int k = 0; k < 4; ++k) {
                CDBEntityDefault(db, &e, TX_VERTEX);
                e.u.vertex.position = {x + 0.1 * k, y + (k & 1) * 0.1, 0};
                CDBEntityAdd(db, CDB_MODEL_SPACE, &e);
            }
            CDBEntityDefault(db, &e, TX_SEQEND);
            break;
        }
        }
        // CDBEntityAdd returns 0 when it refuses the entity.
        if (CDBEntityAdd(db, CDB_MODEL_SPACE, &e) == 0) {
            std::fprintf(stderr, "dwg_write_bench: entity %ld refused: %s\n", i, CDBLastError());
            return 1;
        }
    }
    // The add phase ends here, so save_s and cpu_save_s measure CDBSave alone.
    auto t1 = std::chrono::steady_clock::now();
    double c1 = bench::CpuSeconds();
    if (CDBSave(db) != 0) {
        std::fprintf(stderr, "dwg_write_bench: %s\n", CDBLastError());
        return 1;
    }
    auto t2 = std::chrono::steady_clock::now();
    double c2 = bench::CpuSeconds();
    CDBEndOperation(db);
    // Opened at its end, so tellg gives the saved file's size in bytes.
    std::ifstream f(out, std::ios::binary | std::ios::ate);
    double bytes = double(f.tellg());
    double add_s = std::chrono::duration<double>(t1 - t0).count();
    double save_s = std::chrono::duration<double>(t2 - t1).count();
    // Throughput and microseconds per entity use add plus save together, as does the processor
    // time `cpu`.
    double total = add_s + save_s;
    // PeakKb and base_kb are in KiB, so the difference times 1024 gives bytes.
    double peak = double(bench::PeakKb() - base_kb) * 1024.0;
    double cpu = c2 - c0;
    std::printf("{\"writer\": \"ours\", \"entities\": %ld, \"add_s\": %.3f, \"save_s\": %.3f, "
                "\"entities_per_s\": %.0f, \"us_per_entity\": %.3f, \"cpu_add_s\": %.3f, "
                "\"cpu_save_s\": %.3f, \"entities_per_cpu_s\": %.0f, \"file_bytes\": %.0f, "
                "\"bytes_per_entity\": %.1f, \"peak_bytes_per_entity\": %.1f}\n",
                count, add_s, save_s, double(count) / total, total * 1e6 / double(count), c1 - c0,
                c2 - c1, double(count) / cpu, bytes, bytes / double(count), peak / double(count));
    return 0;
}
