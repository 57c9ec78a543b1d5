#include "main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "drawing_view.h"
#include "framework/events.h"
#include "framework/host_interface.h"
#include "ui/forms/form.h"
#include "win32/codepage.h"

extern char** environ;

namespace kshost {

namespace {

// What the person did, in drawing coordinates.
struct Gesture {
    enum Kind {
        kClick, kRect, kBack, kEnter, kMotion, kMenu, kRadio, kRun, kSave, kSaveAs, kQuit, kUndo, kRedo,
        kTyped  // a point typed in the coordinate field (x0, y0)
    } kind = kClick;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool shift = false;  // kClick, kRect: Shift held (the selection takes the elements out again)
    std::int32_t id = 0, value = 0;  // kMenu: entry id; kRadio: control id and choice; kRun: command
};

// Esc: "back" for the command, and the end of a selection that takes nothing.
Gesture EscKey() {
    Gesture g{Gesture::kBack};
    g.id = 1;
    return g;
}

// A text shown as it is in a label (FLTK reads "@" as the start of a symbol).
std::string Plain(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '@' ? std::string("@@") : std::string(1, c);
    return out;
}

// A key that starts or continues a typed coordinate.
bool IsCoordinateKey() {
    return Fl::event_length() == 1 && std::strchr("0123456789.-@", Fl::event_text()[0]) != nullptr &&
           (Fl::event_state() & (FL_CTRL | FL_ALT)) == 0;
}

// A press that moves less than this many pixels before the release is a click.
constexpr int kClickSlack = 4;
// The pick aperture in pixels around the cursor.
constexpr int kAperturePixels = 5;

class HostView : public ksrender::DrawingView {
public:
    HostView(int x, int y, int w, int h, std::deque<Gesture>* queue) : DrawingView(x, y, w, h), queue_(queue) {}

    double UnitsPerPixel() const {
        double ax = 0, ay = 0, bx = 0, by = 0;
        ToDrawing(0, 0, &ax, &ay);
        ToDrawing(100, 0, &bx, &by);
        return std::fabs(bx - ax) / 100.0;
    }

    void draw() override {
        DrawingView::draw();
        if (dragging_) {
            // Left to right: a window (what lies wholly inside), a solid box; right to left:
            // a crossing (what it touches), a dashed one. Neither colour is a drawing colour.
            const bool window = cx_ >= px_;
            const std::uint32_t rgb = window ? ksrender::kWindowBoxRgb : ksrender::kCrossingBoxRgb;
            fl_color(fl_rgb_color((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
            fl_line_style(window ? FL_SOLID : FL_DASH, 1);
            fl_rect(std::min(px_, cx_), std::min(py_, cy_), std::abs(cx_ - px_) + 1, std::abs(cy_ - py_) + 1);
            fl_line_style(0);
        }
    }

    int handle(int event) override {
        switch (event) {
            case FL_PUSH:
                take_focus();
                button_ = Fl::event_button();
                px_ = cx_ = Fl::event_x();
                py_ = cy_ = Fl::event_y();
                moved_ = false;
                if (button_ == FL_LEFT_MOUSE) return 1;
                return DrawingView::handle(event);
            case FL_DRAG:
                cx_ = Fl::event_x();
                cy_ = Fl::event_y();
                if (std::abs(cx_ - px_) > kClickSlack || std::abs(cy_ - py_) > kClickSlack) moved_ = true;
                if (button_ == FL_LEFT_MOUSE) {
                    dragging_ = moved_;
                    redraw();
                    return 1;
                }
                return DrawingView::handle(event);
            case FL_RELEASE: {
                Gesture g;
                ToDrawing(px_, py_, &g.x0, &g.y0);
                ToDrawing(Fl::event_x(), Fl::event_y(), &g.x1, &g.y1);
                g.shift = (Fl::event_state() & FL_SHIFT) != 0;
                if (button_ == FL_LEFT_MOUSE) {
                    g.kind = moved_ ? Gesture::kRect : Gesture::kClick;
                    if (!moved_) {
                        g.x0 = g.x1;
                        g.y0 = g.y1;
                    }
                    queue_->push_back(g);
                    dragging_ = false;
                    redraw();
                } else if (button_ == FL_RIGHT_MOUSE && !moved_) {
                    g.kind = Gesture::kBack;
                    queue_->push_back(g);
                }
                return 1;
            }
            case FL_MOVE: {
                Gesture g;
                g.kind = Gesture::kMotion;
                ToDrawing(Fl::event_x(), Fl::event_y(), &g.x0, &g.y0);
                if (!queue_->empty() && queue_->back().kind == Gesture::kMotion) queue_->back() = g;
                else queue_->push_back(g);
                if (on_motion) on_motion(g.x0, g.y0);
                return 1;
            }
            case FL_KEYBOARD:
                // Esc is the command's own "back" (its prompt says what it does); Enter ends
                // a selection.
                if (Fl::event_key() == FL_Escape) {
                    queue_->push_back(EscKey());
                    return 1;
                }
                if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
                    queue_->push_back({Gesture::kEnter});
                    return 1;
                }
                // Typing a coordinate starts it in the coordinate field.
                if (on_text && IsCoordinateKey()) {
                    on_text(Fl::event_text());
                    return 1;
                }
                return DrawingView::handle(event);
            default:
                return DrawingView::handle(event);
        }
    }

    std::function<void(const char*)> on_text;

private:
    std::deque<Gesture>* queue_;
    int button_ = 0, px_ = 0, py_ = 0, cx_ = 0, cy_ = 0;
    bool moved_ = false, dragging_ = false;
};

// The main window: Ctrl+Q quits also while a command runs (the menu bar is greyed out
// then), Esc and Enter that no control took go to the command.
class FrameWindow : public Fl_Double_Window {
public:
    FrameWindow(int w, int h, const char* title, std::deque<Gesture>* queue)
        : Fl_Double_Window(w, h, title), queue_(queue) {}

    int handle(int event) override {
        if ((event == FL_SHORTCUT || event == FL_KEYBOARD) && (Fl::event_state() & FL_CTRL) != 0 &&
            (Fl::event_key() == 'q' || Fl::event_key() == 'Q')) {
            queue_->push_back({Gesture::kQuit});
            return 1;
        }
        const int used = Fl_Double_Window::handle(event);
        if (used != 0 || event != FL_SHORTCUT) return used;
        if (Fl::event_key() == FL_Escape) {
            queue_->push_back(EscKey());
            return 1;
        }
        if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
            queue_->push_back({Gesture::kEnter});
            return 1;
        }
        if (on_text && IsCoordinateKey()) {
            on_text(Fl::event_text());
            return 1;
        }
        // The drawing's own keys (fit, extents, pan, zoom) wherever the focus is.
        return on_key ? on_key() : 0;
    }

    std::function<void(const char*)> on_text;
    std::function<int()> on_key;

private:
    std::deque<Gesture>* queue_;
};

}  // namespace

struct MainWindow::Impl {
    std::deque<Gesture> queue;
    std::unique_ptr<FrameWindow> win;
    ks::ui::forms::Frontend* dialogs = nullptr;  // the host's own questions and messages
    HostView* view = nullptr;
    Fl_Menu_Bar* bar = nullptr;      // File and Commands
    Fl_Box* prompt = nullptr;
    Fl_Box* status = nullptr;
    Fl_Input* coords = nullptr;  // typed points: "x,y", or "@dx,dy" from the last point
    bool has_last = false;       // the last point given, for "@dx,dy"
    double last_x = 0, last_y = 0;
    Fl_Menu_Button* menu = nullptr;  // the command's menu and its property box choices
    std::vector<Gesture> menu_gestures;
    std::vector<Gesture> bar_gestures;
    std::string menu_key;
    std::string title, prompt_text, status_text, cursor_text, waiting_text;
    bool closed = false;       // the display is gone
    bool quit_asked = false;   // the close box or Ctrl+Q during a command
    bool abort_sent = false;   // ... and the command has had its abort event
    bool rubber_live = false;  // the command waits with its rubber band
    std::vector<std::uint32_t> preview;  // what the selection being made takes so far
    bool selecting = false;              // the selection box is open
    bool view_told = false;
    bool idle = true;          // between commands: the host's own prompt

    void ShowStatus() {
        status_text = Plain(waiting_text + cursor_text);
        status->label(status_text.c_str());
        status->redraw();
    }

    // "x,y" or "@dx,dy" (relative to the last point given); false when it is neither.
    bool ParseTyped(const char* text, double* x, double* y) const {
        std::string t(text);
        const bool relative = !t.empty() && t[0] == '@';
        if (relative) t.erase(0, 1);
        const auto comma = t.find(',');
        if (comma == std::string::npos || (relative && !has_last)) return false;
        char* end = nullptr;
        const std::string a = t.substr(0, comma), b = t.substr(comma + 1);
        const double u = std::strtod(a.c_str(), &end);
        if (a.empty() || *end != '\0') return false;
        const double v = std::strtod(b.c_str(), &end);
        if (b.empty() || *end != '\0' || !std::isfinite(u) || !std::isfinite(v)) return false;
        *x = relative ? last_x + u : u;
        *y = relative ? last_y + v : v;
        return true;
    }

    // Waits for the next gesture; false when the display is gone.
    bool WaitGesture() {
        while (queue.empty() && !closed) {
            if (Fl::wait() < 0 || !win->shown()) closed = true;
        }
        return !queue.empty();
    }
};

namespace {

// The host's own menu texts in the interface language.
struct HostTexts {
    const char* file;
    const char* save;
    const char* save_as;
    const char* quit;
    const char* edit;
    const char* undo;
    const char* redo;
    const char* commands;
};

// One of the host's own texts in the interface language.
const char* T(const char* english, const char* japanese) { return KsLanguage() == 1 ? english : japanese; }

HostTexts Texts() {
    if (KsLanguage() == 1) return {"&File", "&Save", "Save &As...", "E&xit", "&Edit", "&Undo", "&Redo", "&Commands"};
    return {"ファイル(&F)", "上書き保存(&S)", "名前を付けて保存(&A)...", "終了(&X)",
            "編集(&E)",     "元に戻す(&U)",  "やり直し(&R)",           "コマンド(&C)"};
}

std::string MenuLabel(std::string t) {
    for (char& c : t)
        if (c == '/' || c == '&' || c == '\\' || c == '_') c = ' ';
    return t;
}

}  // namespace

MainWindow::MainWindow(const std::string& title, const std::string& base_dir, const std::vector<std::string>& commands)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    const int width = 1000, height = 700, line_h = 24;
    m.title = title;
    m.win = std::make_unique<FrameWindow>(width, height + 2 * line_h, m.title.c_str(), &m.queue);
    const int menu_w = 160, bar_w = 330;
    m.bar = new Fl_Menu_Bar(0, 0, bar_w, line_h);
    m.bar->textsize(13);
    m.bar->box(FL_FLAT_BOX);
    m.bar->user_data(&m);
    const HostTexts t = Texts();
    auto add = [&](const std::string& path, int shortcut, const Gesture& g, int flags) {
        m.bar_gestures.push_back(g);
        m.bar->add(
            path.c_str(), shortcut,
            [](Fl_Widget* w, void* index) {
                auto* impl = static_cast<Impl*>(w->user_data());
                const auto i = reinterpret_cast<std::uintptr_t>(index);
                if (i < impl->bar_gestures.size()) impl->queue.push_back(impl->bar_gestures[i]);
            },
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(m.bar_gestures.size() - 1)), flags);
    };
    add(std::string(t.file) + "/" + t.save, FL_CTRL + 's', {Gesture::kSave}, 0);
    add(std::string(t.file) + "/" + t.save_as, FL_CTRL + FL_SHIFT + 's', {Gesture::kSaveAs}, FL_MENU_DIVIDER);
    add(std::string(t.file) + "/" + t.quit, FL_CTRL + 'q', {Gesture::kQuit}, 0);
    add(std::string(t.edit) + "/" + t.undo, FL_CTRL + 'z', {Gesture::kUndo}, 0);
    add(std::string(t.edit) + "/" + t.redo, FL_CTRL + 'y', {Gesture::kRedo}, 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        Gesture g{Gesture::kRun};
        g.id = static_cast<std::int32_t>(i);
        add(std::string(t.commands) + "/" + MenuLabel(commands[i]), 0, g, 0);
    }
    m.prompt = new Fl_Box(bar_w, 0, width - menu_w - bar_w, line_h, "");
    m.prompt->box(FL_FLAT_BOX);
    m.prompt->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    m.prompt->labelsize(14);
    m.menu = new Fl_Menu_Button(width - menu_w, 0, menu_w, line_h, T("Command", "コマンド"));
    m.menu->labelsize(13);
    m.menu->textsize(13);
    m.menu->deactivate();
    m.menu->user_data(&m);
    m.view = new HostView(0, line_h, width, height, &m.queue);
    m.view->options.base_dir = base_dir;
    const int coords_w = 200;
    m.status = new Fl_Box(0, line_h + height, width - coords_w, line_h, "");
    m.coords = new Fl_Input(width - coords_w, line_h + height, coords_w, line_h);
    m.coords->textsize(13);
    m.coords->tooltip(T("a point: x,y or @dx,dy (from the last point), Enter", "点: x,y または @dx,dy (前の点から), Enter"));
    m.coords->when(FL_WHEN_ENTER_KEY_ALWAYS);
    m.coords->callback(
        [](Fl_Widget*, void* data) {
            auto* impl = static_cast<Impl*>(data);
            double x = 0, y = 0;
            if (!impl->ParseTyped(impl->coords->value(), &x, &y)) {
                impl->waiting_text = std::string(T("not a point: ", "点ではありません: ")) + impl->coords->value() +
                                     T(" (x,y or @dx,dy)", " (x,y または @dx,dy)");
                impl->ShowStatus();
                return;
            }
            Gesture g{Gesture::kTyped};
            g.x0 = x;
            g.y0 = y;
            impl->queue.push_back(g);
            impl->coords->value("");
            impl->view->take_focus();
        },
        &m);
    m.view->on_text = [this](const char* text) {
        impl_->coords->take_focus();
        impl_->coords->insert(text);
    };
    m.win->on_text = m.view->on_text;
    m.win->on_key = [view = m.view] { return view->ksrender::DrawingView::handle(FL_KEYBOARD); };
    m.status->box(FL_FLAT_BOX);
    m.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    m.status->labelsize(13);
    m.view->on_motion = [this](double x, double y) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "    x %.1f  y %.1f", x, y);  // the same in both languages
        impl_->cursor_text = buf;
        impl_->ShowStatus();
    };
    m.win->resizable(m.view);
    m.win->end();
    // Esc goes to the command (its "back"); the close box asks to quit.
    m.win->callback(
        [](Fl_Widget*, void* data) {
            auto* impl = static_cast<Impl*>(data);
            if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
                impl->queue.push_back(EscKey());
                return;
            }
            impl->queue.push_back({Gesture::kQuit});
        },
        &m);
    m.win->show();
    m.view->ZoomToFit();
    m.view->take_focus();
    Refresh();
    // On the screen before the host goes on (loading a large drawing shows its progress
    // here), at most a few seconds on a slow display.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((!m.win->visible() || m.win->damage() != 0) && std::chrono::steady_clock::now() < give_up) Fl::wait(0.05);
}

MainWindow::~MainWindow() = default;

void MainWindow::ZoomToFit() { impl_->view->ZoomToFit(); }

void MainWindow::TellView() {
    Impl& m = *impl_;
    if (m.view_told || !m.view->Shown().Valid()) return;
    const ksrender::Window& w = m.view->Shown();
    std::printf("kshost: view %.6f %.6f %.6f %.6f in %dx%d at (%d,%d)\n", w.x0, w.y0, w.x1, w.y1, m.view->w(),
                m.view->h(), m.view->x(), m.view->y());
    std::fflush(stdout);
    m.view_told = true;
}

MainWindow::Choice MainWindow::NextChoice() {
    Impl& m = *impl_;
    Refresh();
    Choice c;
    if (m.quit_asked || m.closed) {
        m.quit_asked = false;
        return c;
    }
    while (m.WaitGesture()) {
        const Gesture g = m.queue.front();
        m.queue.pop_front();
        switch (g.kind) {
            case Gesture::kRun:
                c.kind = Choice::kRun;
                c.command = static_cast<std::size_t>(g.id);
                return c;
            case Gesture::kSave: c.kind = Choice::kSave; return c;
            case Gesture::kSaveAs: c.kind = Choice::kSaveAs; return c;
            case Gesture::kUndo: c.kind = Choice::kUndo; return c;
            case Gesture::kRedo: c.kind = Choice::kRedo; return c;
            case Gesture::kQuit: return c;
            default: continue;  // clicks between commands do nothing
        }
    }
    return c;  // the display is gone
}

void MainWindow::CommandStarted(const std::string& name) {
    Impl& m = *impl_;
    m.bar->deactivate();
    m.idle = false;
    m.abort_sent = false;
    m.rubber_live = false;
    ForgetRubber();  // the last command's rubber band is not this one's
    m.queue.clear();
    m.waiting_text = name;
    m.ShowStatus();
    Fl::flush();
}

void MainWindow::CommandEnded() {
    Impl& m = *impl_;
    m.bar->activate();
    m.idle = true;
    m.rubber_live = false;
    ForgetRubber();
    m.menu->clear();
    m.menu->deactivate();
    m.menu_key.clear();
    Refresh();
}

void MainWindow::SetStatus(const std::string& text) {
    impl_->waiting_text = text;
    impl_->ShowStatus();
    Fl::flush();
}

void MainWindow::SetTitle(const std::string& title) {
    impl_->title = title;
    impl_->win->label(impl_->title.c_str());
}

void MainWindow::ShowProgress(const std::string& what, int percent) {
    Impl& m = *impl_;
    m.waiting_text = what + ": " + std::to_string(percent) + " %";
    m.ShowStatus();
    // Drawn now; clicks made meanwhile wait in the queue for the command.
    Fl::check();
}

void MainWindow::Hold(double seconds) {
    Impl& m = *impl_;
    Refresh();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!m.closed && std::chrono::steady_clock::now() < end) {
        if (Fl::wait(0.02) < 0) m.closed = true;
    }
}

bool MainWindow::Shot(const std::string& path) {
    Fl::flush();
    XSync(fl_display, False);
    Hold(0.1);
    const char* args[] = {"xwd", "-root", "-silent", "-out", path.c_str(), nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "xwd", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) return false;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MainWindow::SetDialogs(ks::ui::forms::Frontend* dialogs) { impl_->dialogs = dialogs; }

int MainWindow::Ask(const std::string& text, unsigned type) {
    Impl& m = *impl_;
    if (m.dialogs == nullptr) return ks::ui::forms::IDCANCEL;
    // The dialog model speaks Shift-JIS; texts that have no Shift-JIS form are shown with
    // the lenient conversion's replacement.
    const int r = m.dialogs->MessageBox(ks::win32::Utf8ToSjis(text), ks::win32::Utf8ToSjis(m.title), type);
    m.view->take_focus();
    return r;
}

int MainWindow::AskSaveChanges(const std::string& name) {
    // Enter is Yes, N is No, Esc or the close box Cancel.
    const std::string text = KsLanguage() == 1 ? "Save the changes to " + name + "?" : name + " への変更を保存しますか?";
    const int r = Ask(text, ks::ui::forms::MB_YESNOCANCEL | ks::ui::forms::MB_ICONQUESTION);
    return r == ks::ui::forms::IDYES ? 1 : r == ks::ui::forms::IDNO ? 2 : 0;
}

void MainWindow::Alert(const std::string& text) { Ask(text, ks::ui::forms::MB_OK | ks::ui::forms::MB_ICONERROR); }

bool MainWindow::Closed() const { return impl_->closed; }

void MainWindow::Refresh() {
    Impl& m = *impl_;
    // Between commands nothing of the last one stays: no prompt, menu, highlight,
    // temporary display or rubber band.
    const HostDisplay d = m.idle ? HostDisplay{} : CurrentDisplay();
    ksrender::HostExtras& x = m.view->extras;
    x.highlighted = d.highlighted;
    for (std::uint32_t h : m.preview) x.highlighted.push_back(h);
    // The window's colours: the drawing's made legible on the background, and its own
    // for the highlight (wider too), the temporary display and the rubber band.
    if (x.palette.empty()) x.palette = ksrender::LegiblePalette(m.view->options.background);
    x.highlight_rgb = ksrender::kHighlightRgb;
    x.highlight_width = ksrender::kHighlightWidth;
    x.temporary_rgb = ksrender::kTemporaryRgb;
    x.rubber_rgb = ksrender::kRubberRgb;
    x.erased = d.erased;
    x.temporary.clear();
    for (const auto& [rec, colour] : d.temporary) x.temporary.push_back({rec, colour});
    x.rubber = m.rubber_live ? d.rubber : std::vector<KsElement>{};
    // The command's menu entries, then each property box's radio choices.
    std::string key;
    for (const auto& [id, text] : d.menu) key += std::to_string(id) + text + '\n';
    for (const auto& r : d.radios) {
        key += r.box + std::to_string(r.id) + ':' + std::to_string(r.value);
        for (const auto& l : r.labels) key += l + ',';
        key += '\n';
    }
    if (key != m.menu_key) {
        m.menu_key = key;
        m.menu->clear();
        m.menu_gestures.clear();
        // Each item carries its index into menu_gestures; the button carries the window.
        auto add = [&](const std::string& path, const Gesture& g, int flags) {
            m.menu_gestures.push_back(g);
            m.menu->add(
                path.c_str(), 0,
                [](Fl_Widget* w, void* index) {
                    auto* impl = static_cast<Impl*>(w->user_data());
                    const auto i = reinterpret_cast<std::uintptr_t>(index);
                    if (i < impl->menu_gestures.size()) impl->queue.push_back(impl->menu_gestures[i]);
                },
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(m.menu_gestures.size() - 1)), flags);
        };
        for (const auto& [id, text] : d.menu) {
            if (id == 0) continue;
            Gesture g{Gesture::kMenu};
            g.id = id;
            add(text.empty() ? std::to_string(id) : MenuLabel(text), g, 0);
        }
        // Radio choices in a submenu per box and control, so that their labels stay apart
        // from the menu's.
        for (const auto& r : d.radios)
            for (std::size_t i = 0; i < r.labels.size(); ++i) {
                Gesture g{Gesture::kRadio};
                g.id = r.id;
                g.value = static_cast<std::int32_t>(i);
                add(MenuLabel(r.box) + " " + std::to_string(r.id) + "/" + MenuLabel(r.labels[i]), g,
                    FL_MENU_RADIO | (static_cast<std::int32_t>(i) == r.value ? FL_MENU_VALUE : 0));
            }
        if (m.menu_gestures.empty()) m.menu->deactivate();
        else m.menu->activate();
    }
    m.prompt_text = m.idle        ? T("Choose a command from the Commands menu", "コマンドを選んで下さい")
                    : m.selecting ? T("Select the elements", "要素を選択して下さい")
                                  : d.prompt;
    m.prompt_text = Plain(m.prompt_text);
    m.prompt->label(m.prompt_text.c_str());
    m.prompt->redraw();
    m.view->redraw();
    Fl::flush();
}

std::optional<nlohmann::json> MainWindow::Next(const EventWait& wait) {
    Impl& m = *impl_;
    m.rubber_live = wait.kind == EventWait::kEvent && (wait.mask & KSEV_RUBBER) != 0;
    Refresh();
    if (m.closed) return std::nullopt;
    if (m.quit_asked) {
        // Quitting: the command has had its abort; now it ends, its selections and
        // questions are cancelled.
        if (wait.kind == EventWait::kSelection) return nlohmann::json{{"select", "cancel"}};
        if (wait.kind == EventWait::kAnswer) return nlohmann::json{{"answer", "cancel"}};
        if (!m.abort_sent) {
            m.abort_sent = true;
            return nlohmann::json("abort");
        }
        return nlohmann::json("end");
    }
    if (wait.kind == EventWait::kAnswer) {
        // The command's yes/no question; Enter is "yes".
        const int r = Ask(wait.text, ks::ui::forms::MB_YESNO | ks::ui::forms::MB_ICONQUESTION);
        return nlohmann::json{{"answer", r == ks::ui::forms::IDYES ? "yes" : "no"}};
    }
    if (wait.kind == EventWait::kSelection) return Select();
    m.waiting_text = (wait.mask & KSEV_POINT) != 0     ? T("point: click, or type x,y or @dx,dy and Enter",
                                                            "点: クリック, または x,y か @dx,dy を入力して Enter")
                     : (wait.mask & KSEV_ELEMENT) != 0 ? T("pick an element: click", "要素: クリック")
                                                       : T("waiting", "待機中");
    m.ShowStatus();
    while (true) {
        if (!m.WaitGesture()) return std::nullopt;  // the display is gone
        Gesture g = m.queue.front();
        m.queue.pop_front();
        const double a = kAperturePixels * m.view->UnitsPerPixel();
        switch (g.kind) {
            case Gesture::kQuit:
                // The close box or Ctrl+Q: the command is aborted and ended, then the host quits.
                m.quit_asked = true;
                m.abort_sent = true;
                return nlohmann::json("abort");
            case Gesture::kClick:
            case Gesture::kTyped:
                if ((wait.mask & KSEV_POINT) != 0) {
                    m.has_last = true;
                    m.last_x = g.x0;
                    m.last_y = g.y0;
                    return nlohmann::json{{"point", {g.x0, g.y0}}};
                }
                if (g.kind == Gesture::kClick && (wait.mask & KSEV_ELEMENT) != 0)
                    return nlohmann::json{{"pick", {g.x0, g.y0}}, {"aperture", a}};
                continue;
            case Gesture::kBack:
                return nlohmann::json("back");
            case Gesture::kMenu:
                if ((wait.mask & KSEV_PBOX) != 0) return nlohmann::json{{"menu", g.id}};
                continue;
            case Gesture::kRadio:
                if ((wait.mask & KSEV_PBOX) != 0) return nlohmann::json{{"pbox", {{"id", g.id}, {"value", g.value}}}};
                continue;
            case Gesture::kMotion:
                if ((wait.mask & KSEV_RUBBER) != 0) return nlohmann::json{{"cursor", {g.x0, g.y0}}};
                continue;
            default:
                continue;
        }
    }
}

nlohmann::json MainWindow::Select() {
    Impl& m = *impl_;
    // Clicks and boxes add (Shift: take out again); Enter or a right click ends; Esc, or
    // ending with nothing taken, cancels.
    nlohmann::json parts = nlohmann::json::array();
    m.preview.clear();
    auto tell = [&] {
        const std::string count = std::to_string(m.preview.size()) + T(" selected", " 個選択");
        m.waiting_text = std::string(T("select: click, drag a box (left to right: inside, right to left: touching), "
                                       "Shift takes out, Enter or right click ends",
                                       "選択: クリック, 枠 (左から右: 内側, 右から左: 交差), Shift で除外, "
                                       "Enter か右クリックで終了")) +
                         " — " + count;
        m.ShowStatus();
    };
    auto done = [&](nlohmann::json answer) {
        m.preview.clear();
        m.selecting = false;
        return answer;
    };
    m.selecting = true;
    Refresh();
    tell();
    while (true) {
        if (!m.WaitGesture()) return done(nlohmann::json{{"select", "cancel"}});
        const Gesture g = m.queue.front();
        m.queue.pop_front();
        const double a = kAperturePixels * m.view->UnitsPerPixel();
        nlohmann::json part;
        switch (g.kind) {
            case Gesture::kQuit:
                m.quit_asked = true;
                return done(nlohmann::json{{"select", "cancel"}});
            case Gesture::kBack:
                if (g.id == 1) return done(nlohmann::json{{"select", "cancel"}});  // Esc
                [[fallthrough]];
            case Gesture::kEnter:
                if (parts.empty()) return done(nlohmann::json{{"select", "cancel"}});
                return done(nlohmann::json{{"select", {{"parts", parts}}}});
            case Gesture::kClick:
                part = {{"rect", {g.x0 - a, g.y0 + a, g.x0 + a, g.y0 - a}}, {"kind", 3}, {"first", true}};
                break;
            case Gesture::kRect:
                // Left to right: wholly inside (1); right to left: touching (3, inside or crossing).
                part = {{"rect", {std::min(g.x0, g.x1), std::max(g.y0, g.y1), std::max(g.x0, g.x1),
                                  std::min(g.y0, g.y1)}},
                        {"kind", g.x1 >= g.x0 ? 1 : 3}};
                break;
            default:
                continue;
        }
        if (g.shift) part["remove"] = true;
        parts.push_back(part);
        m.preview = SelectionOf(nlohmann::json{{"parts", parts}});
        tell();
        Refresh();
    }
}

}  // namespace kshost
