// Writes a large drawing and the event scripts that run TESSIL and MIREL over it through
// kshost, as a user would (bench/cuterase/kshost_run.sh drives it):
//   editing_drawing N OUTDIR
// OUTDIR/drawing.json   N top-level elements over 0..1000 square, each with an id: lines,
//                       circles, arcs, ellipses, elliptic arcs, points, texts, and about one
//                       in thirty a group of three lines;
// OUTDIR/tessil.json    rectangle cut-erase of the left half (and a little more), confirmed;
// OUTDIR/mirel.json     every element selected by a window, mirrored about the vertical
//                       line x = 500.
// The drawing is the same for the same N (fixed seed).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr double kSize = 1000.0;

void Put(std::string& out, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", a);
    out += buf;
}

std::string Pt(double x, double y) {
    std::string s = "[";
    Put(s, x);
    s += ", ";
    Put(s, y);
    return s + "]";
}

std::string Element(std::mt19937& rng, const std::string& id, bool line_only) {
    std::uniform_real_distribution<double> pos(0, kSize), len(0.5, 6), ang(0, 6.283185307179586);
    const double x = pos(rng), y = pos(rng);
    const unsigned kind = line_only ? 0 : rng() % 20;
    std::string e = "{\"id\": \"" + id + "\", \"layer\": " + std::to_string(rng() % 16) +
                    ", \"color\": " + std::to_string(1 + rng() % 15) + ", ";
    if (kind < 7) {
        const double a = ang(rng), l = len(rng);
        return e + "\"type\": \"line\", \"p1\": " + Pt(x, y) + ", \"p2\": " + Pt(x + l * std::cos(a), y + l * std::sin(a)) + "}";
    }
    if (kind < 10) {
        e += "\"type\": \"circle\", \"center\": " + Pt(x, y) + ", \"radius\": ";
        Put(e, len(rng));
        return e + "}";
    }
    if (kind < 13) {
        e += "\"type\": \"arc\", \"center\": " + Pt(x, y) + ", \"radius\": ";
        Put(e, len(rng));
        e += ", \"start\": ";
        Put(e, ang(rng));
        e += ", \"end\": ";
        Put(e, ang(rng));
        return e + "}";
    }
    if (kind < 15) {
        const bool arc = kind == 14;
        const double a = ang(rng), l = len(rng);
        e += std::string("\"type\": \"") + (arc ? "ellarc" : "ellipse") + "\", \"center\": " + Pt(x, y) +
             ", \"axis_end\": " + Pt(x + l * std::cos(a), y + l * std::sin(a)) + ", \"ratio\": 0.5";
        if (arc) {
            e += ", \"start\": ";
            Put(e, ang(rng));
            e += ", \"end\": ";
            Put(e, ang(rng));
        }
        return e + "}";
    }
    if (kind < 18) return e + "\"type\": \"point\", \"pos\": " + Pt(x, y) + "}";
    return e + "\"type\": \"text\", \"base_code\": 1, \"height\": 2.5, \"width\": 1, \"base_point\": " + Pt(x, y) +
           ", \"text\": \"ABC\"}";
}

bool Write(const std::filesystem::path& p, const std::string& text) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::atol(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: editing_drawing N OUTDIR\n");
        return 2;
    }
    const long n = std::atol(argv[1]);
    const std::filesystem::path dir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::mt19937 rng(12345);
    std::string d = "{\"format\": \"orvel-drawing\", \"version\": 1,\n \"header\": {\"sheet\": [1000, 1000], "
                    "\"frame\": [1000, 1000], \"scale\": 1},\n \"elements\": [\n";
    long made = 0, ids = 0;
    while (made < n) {
        if (made > 0) d += ",\n";
        if (rng() % 30 == 0 && made + 3 <= n) {
            d += "  {\"id\": \"g" + std::to_string(ids++) + "\", \"type\": \"group\", \"members\": [";
            for (int i = 0; i < 3; ++i) d += (i ? ", " : "") + Element(rng, "e" + std::to_string(ids++), true);
            d += "]}";
            made += 3;
            continue;
        }
        d += "  " + Element(rng, "e" + std::to_string(ids++), false);
        ++made;
    }
    d += "\n ]\n}\n";
    const std::string tessil =
        "{\"language\": \"en\", \"events\": [{\"point\": [-1, -1]}, {\"point\": [500.5, 1001]}, "
        "{\"answer\": \"yes\"}, \"back\"]}\n";
    const std::string mirel =
        "{\"language\": \"en\", \"events\": [{\"select\": {\"rect\": [-100, -100, 1100, 1100]}}, "
        "{\"pbox\": {\"id\": 1, \"value\": 1}}, {\"point\": [500, 0]}, {\"point\": [500, 1000]}]}\n";
    if (!Write(dir / "drawing.json", d) || !Write(dir / "tessil.json", tessil) || !Write(dir / "mirel.json", mirel)) {
        std::fprintf(stderr, "editing_drawing: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
