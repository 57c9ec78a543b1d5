// ksview: the host's drawing in a window, on the FLTK loop of the dialogs: pan with the
// middle or right button (or the arrow keys), zoom with the wheel, 'f' to fit; the status
// line shows the cursor's drawing coordinates and the last click. Esc closes.
//
// Exit status: 0 closed; 2 bad command line; 3 a drawing that cannot be read; 4 no display;
// 5 the drawing could not be drawn (the reason on stderr).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <cstdio>
#include <filesystem>
#include <string>

#include "drawing_view.h"
#include "kslib/host.h"
#include "ui/forms/fltk.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: ksview DRAWING.json\n");
        return 2;
    }
    const std::string input = argv[1];
    kshost::ResetSession();
    std::string error;
    if (!kshost::LoadDrawing(input, &error)) {
        std::fprintf(stderr, "ksview: %s\n", error.c_str());
        return 3;
    }
    if (!ks::ui::forms::InitFltkForms()) {
        std::fprintf(stderr, "ksview: no display (on a machine without one put xvfb-run -a first)\n");
        return 4;
    }
    const int width = 1000, height = 720, status_h = 24;
    const std::string title = "ksview " + std::filesystem::path(input).filename().string();
    Fl_Double_Window win(width, height + status_h, title.c_str());
    ksrender::DrawingView view(0, 0, width, height);
    view.options.base_dir = std::filesystem::absolute(input).parent_path().string();
    Fl_Box status(0, height, width, status_h, "");
    status.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    status.labelsize(13);
    std::string status_text, click_text;
    auto show = [&](double x, double y) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "x %.1f  y %.1f%s", x, y, click_text.c_str());
        status_text = buf;
        status.label(status_text.c_str());
        status.redraw();
    };
    view.on_motion = show;
    view.on_click = [&](double x, double y, int) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "    click at (%.1f, %.1f)", x, y);
        click_text = buf;
        std::printf("click %.1f %.1f\n", x, y);
        std::fflush(stdout);
        show(x, y);
    };
    win.resizable(view);
    win.end();
    win.show();
    view.take_focus();
    Fl::run();
    if (!view.Failure().empty()) {
        std::fprintf(stderr, "ksview: %s\n", view.Failure().c_str());
        return 5;
    }
    return 0;
}
