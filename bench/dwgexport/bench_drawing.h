// The drawing both export benchmarks load: blocks of 27 mixed elements (lines with and
// without end marks, arcs, circles, points, texts, an ellipse and an elliptic arc, a group
// of 3 lines and a linear dimension of 4 members), as drawing-format JSON text.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace qbench {

// Appends one block of 27 elements: 18 top-level drawn elements, a group of 3 lines and
// a linear dimension of 4 members (the group and dimension records count too).
inline void AddBlock(std::string& out, long i) {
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

inline constexpr long kElementsPerBlock = 18 + 1 + 3 + 1 + 4;

inline constexpr const char* kDrawingHead =
    R"({"format":"orvel-drawing","version":1,"header":{"sheet":[420,297],"frame":[400,277],)"
    R"("scale":1},"elements":[)";

inline std::string Drawing(long elements) {
    std::string out = kDrawingHead;
    out.reserve(static_cast<std::size_t>(elements) * 140);
    const long blocks = elements / kElementsPerBlock;
    for (long i = 0; i < blocks; ++i) {
        if (i) out += ",";
        AddBlock(out, i);
    }
    out += "]}";
    return out;
}

// The same drawing written to a file a block at a time, so that the program that loads
// it never holds its text whole. False when the file cannot be written.
inline bool WriteDrawing(const std::string& path, long elements) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::string out = kDrawingHead;
    const long blocks = elements / kElementsPerBlock;
    bool ok = true;
    for (long i = 0; i < blocks && ok; ++i) {
        if (i) out += ",";
        AddBlock(out, i);
        if (out.size() > (1u << 20)) {
            ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
            out.clear();
        }
    }
    out += "]}";
    ok = ok && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Resident memory of this process now, in megabytes.
inline double ResidentMegabytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// Peak resident memory of this process since the last ResetPeak (VmHWM), in megabytes.
inline double PeakMegabytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
    return kb / 1024.0;
}

// Sets the peak back to the present resident size (Linux 4.0 and later).
inline void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace qbench
