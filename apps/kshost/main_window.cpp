#include "main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <cstdio>
#include <deque>

#include "drawing_view.h"
#include "framework/events.h"

namespace kshost {

namespace {

// What the person did, in drawing coordinates.
struct Gesture {
    enum Kind { kClick, kRect, kBack, kCancel, kMotion, kClosed, kMenu, kRadio } kind = kClick;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t id = 0, value = 0;  // kMenu: entry id; kRadio: control id and choice
};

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
            fl_color(FL_WHITE);
            fl_line_style(FL_DASH, 1);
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
                if (Fl::event_key() == FL_Escape) {
                    queue_->push_back({Gesture::kCancel});
                    return 1;
                }
                return DrawingView::handle(event);
            default:
                return DrawingView::handle(event);
        }
    }

private:
    std::deque<Gesture>* queue_;
    int button_ = 0, px_ = 0, py_ = 0, cx_ = 0, cy_ = 0;
    bool moved_ = false, dragging_ = false;
};

}  // namespace

struct MainWindow::Impl {
    std::deque<Gesture> queue;
    std::unique_ptr<Fl_Double_Window> win;
    HostView* view = nullptr;
    Fl_Box* prompt = nullptr;
    Fl_Box* status = nullptr;
    Fl_Menu_Button* menu = nullptr;  // the command's menu and its property box choices
    std::vector<Gesture> menu_gestures;
    std::string menu_key;
    std::string title, prompt_text, status_text, cursor_text, waiting_text;
    bool closed = false;
    bool view_told = false;

    void ShowStatus() {
        status_text = waiting_text + cursor_text;
        status->label(status_text.c_str());
        status->redraw();
    }
};

MainWindow::MainWindow(const std::string& title, const std::string& base_dir) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    const int width = 1000, height = 700, line_h = 24;
    m.title = title;
    m.win = std::make_unique<Fl_Double_Window>(width, height + 2 * line_h, m.title.c_str());
    const int menu_w = 160;
    m.prompt = new Fl_Box(0, 0, width - menu_w, line_h, "");
    m.prompt->box(FL_FLAT_BOX);
    m.prompt->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    m.prompt->labelsize(14);
    m.menu = new Fl_Menu_Button(width - menu_w, 0, menu_w, line_h, "Command");
    m.menu->labelsize(13);
    m.menu->textsize(13);
    m.menu->deactivate();
    m.menu->user_data(&m);
    m.view = new HostView(0, line_h, width, height, &m.queue);
    m.view->options.base_dir = base_dir;
    m.status = new Fl_Box(0, line_h + height, width, line_h, "");
    m.status->box(FL_FLAT_BOX);
    m.status->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    m.status->labelsize(13);
    m.view->on_motion = [this](double x, double y) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "    x %.1f  y %.1f", x, y);
        impl_->cursor_text = buf;
        impl_->ShowStatus();
    };
    m.win->resizable(m.view);
    m.win->end();
    // Esc goes to the command (back/cancel), not to closing the window.
    m.win->callback(
        [](Fl_Widget*, void* data) {
            auto* impl = static_cast<Impl*>(data);
            if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
                impl->queue.push_back({Gesture::kCancel});
                return;
            }
            impl->closed = true;
            impl->win->hide();
        },
        &m);
    m.win->show();
    m.view->ZoomToFit();
    m.view->take_focus();
    Refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::Refresh() {
    Impl& m = *impl_;
    const HostDisplay d = CurrentDisplay();
    ksrender::HostExtras& x = m.view->extras;
    x.highlighted = d.highlighted;
    x.highlight_rgb = ksrender::HostColour(d.highlight_colour != 0 ? d.highlight_colour : 6);
    x.erased = d.erased;
    x.temporary.clear();
    for (const auto& [rec, colour] : d.temporary) x.temporary.push_back({rec, colour});
    x.rubber = d.rubber;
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
        auto clean = [](std::string t) {
            for (char& c : t)
                if (c == '/' || c == '&' || c == '\\' || c == '_') c = ' ';
            return t;
        };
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
            add(text.empty() ? std::to_string(id) : clean(text), g, 0);
        }
        // Radio choices in a submenu per box and control, so that their labels stay apart
        // from the menu's.
        for (const auto& r : d.radios)
            for (std::size_t i = 0; i < r.labels.size(); ++i) {
                Gesture g{Gesture::kRadio};
                g.id = r.id;
                g.value = static_cast<std::int32_t>(i);
                add(clean(r.box) + " " + std::to_string(r.id) + "/" + clean(r.labels[i]), g,
                    FL_MENU_RADIO | (static_cast<std::int32_t>(i) == r.value ? FL_MENU_VALUE : 0));
            }
        if (m.menu_gestures.empty()) m.menu->deactivate();
        else m.menu->activate();
    }
    m.prompt_text = d.prompt;
    m.prompt->label(m.prompt_text.c_str());
    m.prompt->redraw();
    m.view->redraw();
    Fl::flush();
    if (!m.view_told && m.view->Shown().Valid()) {
        // Where the drawing stands in the window, for whoever drives it (tests with xdotool).
        const ksrender::Window& w = m.view->Shown();
        std::printf("kshost: view %.6f %.6f %.6f %.6f in %dx%d at (%d,%d)\n", w.x0, w.y0, w.x1, w.y1, m.view->w(),
                    m.view->h(), m.view->x(), m.view->y());
        std::fflush(stdout);
        m.view_told = true;
    }
}

std::optional<nlohmann::json> MainWindow::Next(const EventWait& wait) {
    Impl& m = *impl_;
    Refresh();
    if (m.closed) return std::nullopt;
    if (wait.kind == EventWait::kAnswer) {
        // The host's yes/no question; Enter is "yes".
        const int r = fl_choice("%s", "No", "Yes", nullptr, wait.text.c_str());
        return nlohmann::json{{"answer", r == 1 ? "yes" : "no"}};
    }
    m.waiting_text = wait.kind == EventWait::kSelection ? "select: click or drag a box, right click ends"
                     : (wait.mask & KSEV_POINT) != 0   ? "point"
                     : (wait.mask & KSEV_ELEMENT) != 0 ? "pick an element"
                                                       : "waiting";
    m.ShowStatus();
    while (true) {
        while (m.queue.empty() && !m.closed) {
            if (Fl::wait() < 0) m.closed = true;
        }
        if (m.queue.empty()) return std::nullopt;  // the window was closed
        const Gesture g = m.queue.front();
        m.queue.pop_front();
        const double a = kAperturePixels * m.view->UnitsPerPixel();
        if (wait.kind == EventWait::kSelection) {
            switch (g.kind) {
                case Gesture::kClick:
                    return nlohmann::json{{"select", {{"rect", {g.x0 - a, g.y0 + a, g.x0 + a, g.y0 - a}}}}};
                case Gesture::kRect:
                    return nlohmann::json{{"select", {{"rect", {std::min(g.x0, g.x1), std::max(g.y0, g.y1),
                                                                std::max(g.x0, g.x1), std::min(g.y0, g.y1)}}}}};
                case Gesture::kBack:
                case Gesture::kCancel:
                    return nlohmann::json{{"select", "cancel"}};
                default:
                    continue;
            }
        }
        switch (g.kind) {
            case Gesture::kClick:
                if ((wait.mask & KSEV_POINT) != 0) return nlohmann::json{{"point", {g.x0, g.y0}}};
                if ((wait.mask & KSEV_ELEMENT) != 0) return nlohmann::json{{"pick", {g.x0, g.y0}}, {"aperture", a}};
                continue;
            case Gesture::kBack:
                return nlohmann::json("back");
            case Gesture::kCancel:
                return nlohmann::json("cancel");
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

}  // namespace kshost
