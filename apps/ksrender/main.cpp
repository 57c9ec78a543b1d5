// ksrender: a picture of a drawing. A host drawing (JSON) is drawn as the host shows it,
// a DWG file as a CAD program shows its model space; PNG or SVG by the output's name.
//
// Exit status: 0 written; 2 bad command line; 3 a drawing that cannot be read;
// 5 a picture that cannot be written.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kslib/host.h"
#include "model.h"
#include "render/render.h"

namespace {

// Compares only the last four characters, lowercased, so "PLAN.DWG" and "plan.dwg" both count as
// DWG files. A name shorter than four characters never does, and every other name takes the
// host-drawing path.
bool EndsWithDwg(const std::string& s) {
    if (s.size() < 4) return false;
    std::string t = s.substr(s.size() - 4);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == ".dwg";
}

bool ParseWindow(const std::string& text, ksrender::Window* w) {
    double v[4];
    char tail = 0;
    // The trailing %c catches anything after the fourth number. "0,0,10,5mm" fills `tail`, sscanf
    // returns 5 and the text is rejected. The corners are sorted next, so "10,5,0,0" becomes the
    // window 0,0 to 10,5, and Valid() has the last word.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
    *w = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    return w->Valid();
}

bool ParseSize(const std::string& text, int* width, int* height) {
    char tail = 0;
    // "800x600" converts two numbers, giving width 800 and height 600. A plain "800" falls through
    // to the second sscanf with the height set to 0, which the help text describes as height from
    // the window. A trailing character fails either form.
    if (std::sscanf(text.c_str(), "%dx%d%c", width, height, &tail) == 2) return *width > 0 && *height >= 0;
    *height = 0;
    return std::sscanf(text.c_str(), "%d%c", width, &tail) == 1 && *width > 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ksrender: draw a host drawing (JSON) or a DWG file into a PNG or SVG picture"};
    std::string input, output, window_text, size_text, background = "black";
    bool no_frame = false, no_antialias = false;
    app.add_option("drawing", input, "host drawing (.json) or DWG file (.dwg)")->required();
    app.add_option("picture", output, "picture to write (.png or .svg)")->required();
    app.add_option("--window", window_text, "drawing coordinates shown: x0,y0,x1,y1 (default: the sheet or the limits)");
    app.add_option("--size", size_text, "picture size in pixels: WxH, or W (height from the window)");
    app.add_option("--background", background, "black (as the host shows it) or white")
        ->check(CLI::IsMember({"black", "white"}));
    app.add_flag("--no-antialias", no_antialias, "hard pixel edges (faster on very large drawings)");
    app.add_flag("--no-frame", no_frame, "leave out the sheet frame (host) or the limits (DWG)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints CLI11's message and returns the error's exit code. A help request
        // returns 0 and ends the program with status 0; every other parse error maps to status 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    ksrender::Options o;
    if (!window_text.empty()) {
        ksrender::Window w;
        if (!ParseWindow(window_text, &w)) {
            std::fprintf(stderr, "ksrender: --window %s: expected x0,y0,x1,y1 with x0 != x1 and y0 != y1\n",
                         window_text.c_str());
            return 2;
        }
        o.window = w;
    }
    if (!size_text.empty() && !ParseSize(size_text, &o.width, &o.height)) {
        std::fprintf(stderr, "ksrender: --size %s: expected WxH or W in pixels\n", size_text.c_str());
        return 2;
    }
    // Caps each side at 20000 pixels, so "--size 30000" exits with status 2.
    if (o.width > 20000 || o.height > 20000) {
        std::fprintf(stderr, "ksrender: --size %s: at most 20000 pixels a side\n", size_text.c_str());
        return 2;
    }
    {
        // The picture's name is checked before any drawing is read, so a wrong extension costs no
        // loading. It is lowercased, so ".PNG" is accepted.
        std::string ext = std::filesystem::path(output).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".png" && ext != ".svg") {
            std::fprintf(stderr, "ksrender: %s: the picture's name must end in .png or .svg\n", output.c_str());
            return 2;
        }
    }
    // The background is a 0xRRGGBB value.
    o.background = background == "white" ? 0xFFFFFF : 0x000000;
    o.sheet_frame = !no_frame;
    o.antialias = !no_antialias;
    std::string error;
    // The DWG path reads into its own drawing object and never touches the host session.
    if (EndsWithDwg(input)) {
        txdwg::Drawing d;
        if (!ksrender::ReadDwg(input, &d, &error)) {
            std::fprintf(stderr, "ksrender: %s\n", error.c_str());
            return 3;
        }
        if (!ksrender::RenderDwgFile(output, o, d, &error)) {
            std::fprintf(stderr, "ksrender: %s\n", error.c_str());
            return 5;
        }
        return 0;
    }
    // RenderHostFile takes no drawing argument. It draws what LoadDrawing put into the freshly
    // reset session, so this order is required.
    kshost::ResetSession();
    if (!kshost::LoadDrawing(input, &error)) {
        std::fprintf(stderr, "ksrender: %s\n", error.c_str());
        return 3;
    }
    // The drawing's folder is made absolute, so a relative name such as "a.json" gives the same
    // folder whatever the current directory is when rendering.
    o.base_dir = std::filesystem::absolute(input).parent_path().string();
    if (!ksrender::RenderHostFile(output, o, &error)) {
        std::fprintf(stderr, "ksrender: %s\n", error.c_str());
        return 5;
    }
    return 0;
}
