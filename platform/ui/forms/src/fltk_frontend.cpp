#include "ui/forms/fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "ui/forms/script.h"
#include "win32/codepage.h"

extern char** environ;

namespace ks::ui::forms {

namespace {

const Fl_Color kDialogGrey = fl_rgb_color(192, 192, 192);

// Shift-JIS to what FLTK draws: UTF-8 without carriage returns and mnemonic marks.
std::string Screen(const std::string& sjis) {
    std::string out;
    for (char c : win32::SjisToUtf8(sjis))
        if (c != '\r' && c != '\x1e' && c != '\x1f') out += c;
    return out;
}

// A menu item text as FLTK takes it literally.
std::string MenuText(const std::string& sjis) {
    std::string out;
    for (char c : Screen(sjis)) {
        if (c == '/' || c == '\\' || c == '&' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

class Swatch : public Fl_Box {
public:
    Swatch(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    bool has = false;
    std::uint32_t colour = 0;  // 0x00BBGGRR
    void draw() override {
        const int X = x(), Y = y(), W = w(), H = h();
        if (has) fl_color(fl_rgb_color(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        else fl_color(kDialogGrey);
        fl_rectf(X, Y, W, H);
        fl_color(FL_WHITE);
        fl_rect(X, Y, W, H);
        // Sunken edge: light grey right and bottom, dark grey left and top, black inside.
        fl_color(fl_rgb_color(192, 192, 192));
        fl_line(X + W - 1, Y, X + W - 1, Y + H - 1);
        fl_line(X, Y + H - 1, X + W - 1, Y + H - 1);
        fl_color(fl_rgb_color(128, 128, 128));
        fl_line(X, Y, X + W - 1, Y);
        fl_line(X, Y, X, Y + H - 1);
        fl_color(FL_BLACK);
        fl_line(X + 1, Y + 1, X + W - 2, Y + 1);
        fl_line(X + 1, Y + 1, X + 1, Y + H - 2);
    }
};

struct Event {
    int id;
    Notify code;
};

struct View;

struct Widget {
    View* view = nullptr;
    Kind kind = Kind::Static;
    int id = 0;
    std::size_t index = 0;
    Fl_Widget* w = nullptr;
};

struct View {
    Form* form = nullptr;
    std::unique_ptr<Fl_Double_Window> window;
    std::deque<Widget> widgets;
    std::deque<Event> events;
};

void OnWidget(Fl_Widget* fw, void* data) {
    auto* wd = static_cast<Widget*>(data);
    Form& f = *wd->view->form;
    ControlState* c = f.Control(wd->id);
    switch (wd->kind) {
        case Kind::Button:
        case Kind::Radio: wd->view->events.push_back({wd->id, Notify::Clicked}); break;
        case Kind::Edit:
            if (c != nullptr) c->text = win32::Utf8ToSjis(static_cast<Fl_Input*>(fw)->value());
            wd->view->events.push_back({wd->id, Notify::EditChange});
            break;
        case Kind::DropList:
            f.Select(wd->id, static_cast<Fl_Choice*>(fw)->value());
            wd->view->events.push_back({wd->id, Notify::SelChange});
            break;
        case Kind::DropCombo: {
            auto* ic = static_cast<Fl_Input_Choice*>(fw);
            const std::string typed = win32::Utf8ToSjis(ic->value());
            const int item = f.FindItem(wd->id, typed);
            if (c != nullptr && ic->menubutton()->changed() && item >= 0) {
                ic->menubutton()->clear_changed();
                f.Select(wd->id, item);
                wd->view->events.push_back({wd->id, Notify::SelChange});
            } else if (c != nullptr) {
                c->text = typed;
                wd->view->events.push_back({wd->id, Notify::EditChange});
            }
            break;
        }
        case Kind::ListBox: {
            auto* b = static_cast<Fl_Hold_Browser*>(fw);
            f.Select(wd->id, b->value() - 1);
            wd->view->events.push_back({wd->id, Fl::event_clicks() > 0 ? Notify::DblClick : Notify::SelChange});
            break;
        }
        default: break;
    }
}

void OnClose(Fl_Widget*, void* data) { static_cast<View*>(data)->events.push_back({IDCANCEL, Notify::Clicked}); }

// The message box as a dialog of its own.
Template MessageTemplate(const std::string& text, const std::string& caption, unsigned type) {
    Template t;
    t.name = "MSGBOX";
    t.caption = caption;
    std::size_t lines = 1, longest = 0, run = 0;
    const std::string u = win32::SjisToUtf8(text);
    for (std::size_t i = 0; i < u.size(); ++i) {
        const auto c = static_cast<unsigned char>(u[i]);
        if (c == '\n') {
            ++lines;
            run = 0;
        } else if ((c & 0xC0) != 0x80) {
            run += c >= 0xE3 ? 2 : 1;  // wide characters count twice
            longest = std::max(longest, run);
        }
    }
    t.w = static_cast<int>(std::clamp<std::size_t>(longest * 4 + 24, 140, 380));
    t.h = static_cast<int>(lines * 10 + 44);
    Control label;
    label.kind = Kind::Static;
    label.x = 12;
    label.y = 10;
    label.w = t.w - 24;
    label.h = static_cast<int>(lines * 10 + 4);
    label.text = text;
    t.controls.push_back(label);
    std::vector<std::pair<int, const char*>> buttons;
    switch (type & 0xF) {
        case MB_OKCANCEL: buttons = {{IDOK, "OK"}, {IDCANCEL, "キャンセル"}}; break;
        case MB_YESNO: buttons = {{IDYES, "はい(&Y)"}, {IDNO, "いいえ(&N)"}}; break;
        default: buttons = {{IDOK, "OK"}};
    }
    int x = (t.w - static_cast<int>(buttons.size()) * 56) / 2;
    for (const auto& [id, name] : buttons) {
        Control b;
        b.id = id;
        b.kind = Kind::Button;
        b.x = x;
        b.y = t.h - 22;
        b.w = 50;
        b.h = 14;
        b.text = win32::Utf8ToSjis(name);
        b.default_button = id == buttons.front().first;
        t.controls.push_back(b);
        x += 56;
    }
    return t;
}

class MessageProc : public FormProc {
public:
    bool OnCommand(Form& f, int id, Notify code) override {
        if (code != Notify::Clicked) return false;
        if (id == IDCANCEL && f.Control(IDCANCEL) == nullptr) {
            // The close box of a box without Cancel gives its way out.
            f.EndDialog(f.Control(IDNO) != nullptr ? IDNO : IDOK);
            return true;
        }
        f.EndDialog(id);
        return true;
    }
};

}  // namespace

struct FltkFrontend::Impl {
    FltkOptions options;
    std::size_t pos = 0;
    bool stopped = false;
    bool failed = false;
    int shot_number = 0;

    void Out(const std::string& line) {
        if (options.transcript) options.transcript(line);
    }

    void Wait(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
    }

    // Waits until the window is mapped and drawn (at most a few seconds on a slow display).
    static void Settle(Fl_Window& w) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((!w.shown() || !w.visible() || w.damage() != 0) && std::chrono::steady_clock::now() < end) Fl::wait(0.05);
    }

    void Shot(const std::string& what) {
        if (options.shot_folder.empty()) return;
        Fl::flush();
        XSync(fl_display, False);
        Wait(0.1);
        char name[32];
        std::snprintf(name, sizeof name, "%02d-", ++shot_number);
        const std::string out = options.shot_folder + "/" + name + what + ".xwd";
        const char* args[] = {"xwd", "-root", "-silent", "-out", out.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xwd", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }

    bool Next(ScriptLine& out) {
        if (stopped) return false;
        while (pos < options.script.size()) {
            const std::string& raw = options.script[pos++];
            const auto first = raw.find_first_not_of(" \t\r");
            if (first == std::string::npos || raw[first] == '#') continue;
            out = ParseScriptLine(raw);
            return true;
        }
        stopped = true;
        return false;
    }

    double Scale(const Template& t) const { return t.points >= 11 ? 1.2 : 1.0; }

    void Build(const Template& t, View& v) {
        const double s = Scale(t);
        auto X = [&](int du) { return static_cast<int>(du * 1.5 * s); };
        auto Y = [&](int du) { return static_cast<int>(du * 1.625 * s); };
        const int font = t.points >= 11 ? 13 : 12;
        v.window = std::make_unique<Fl_Double_Window>(X(t.w), Y(t.h));
        v.window->color(kDialogGrey);
        v.window->set_modal();
        v.window->callback(OnClose, &v);
        const auto& controls = v.form->controls();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const Control& c = controls[i].tmpl;
            Widget& wd = v.widgets.emplace_back();
            wd.view = &v;
            wd.kind = c.kind;
            wd.id = c.id;
            wd.index = i;
            const int x = X(c.x), y = Y(c.y), w = X(c.w), h = Y(c.h);
            switch (c.kind) {
                case Kind::Static: {
                    auto* b = new Fl_Box(x, y, w, h);
                    b->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
                    b->labelsize(font);
                    wd.w = b;
                    break;
                }
                case Kind::GroupBox: {
                    auto* b = new Fl_Box(FL_ENGRAVED_FRAME, x, y + font / 2, w, h - font / 2, nullptr);
                    b->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
                    b->labelsize(font);
                    wd.w = b;
                    break;
                }
                case Kind::Button: {
                    Fl_Button* b = c.default_button ? new Fl_Return_Button(x, y, w, h) : new Fl_Button(x, y, w, h);
                    b->labelsize(font);
                    wd.w = b;
                    break;
                }
                case Kind::Radio: {
                    auto* b = new Fl_Round_Button(x, y, w, h);
                    b->labelsize(font);
                    b->color(kDialogGrey);
                    wd.w = b;
                    break;
                }
                case Kind::Edit: {
                    auto* in = new Fl_Input(x, y, w, h);
                    in->textsize(font);
                    in->when(FL_WHEN_CHANGED);
                    wd.w = in;
                    break;
                }
                case Kind::DropList: {
                    auto* ch = new Fl_Choice(x, y, w, std::min(h, Y(12)));
                    ch->textsize(font);
                    wd.w = ch;
                    break;
                }
                case Kind::DropCombo: {
                    auto* ic = new Fl_Input_Choice(x, y, w, std::min(h, Y(12)));
                    ic->textsize(font);
                    ic->input()->when(FL_WHEN_CHANGED);
                    wd.w = ic;
                    break;
                }
                case Kind::ListBox: {
                    auto* b = new Fl_Hold_Browser(x, y, w, h);
                    b->textsize(font);
                    b->format_char(0);
                    b->when(FL_WHEN_RELEASE_ALWAYS);
                    wd.w = b;
                    break;
                }
                case Kind::Swatch: wd.w = new Swatch(x, y, w, h); break;
            }
            wd.w->callback(OnWidget, &wd);
        }
        v.window->end();
    }

    void ToWidgets(View& v) {
        const Form& f = *v.form;
        v.window->copy_label(Screen(f.caption()).c_str());
        for (Widget& wd : v.widgets) {
            const ControlState& c = f.controls()[wd.index];
            switch (wd.kind) {
                case Kind::Static:
                case Kind::GroupBox:
                case Kind::Button: wd.w->copy_label(Screen(c.text).c_str()); break;
                case Kind::Radio:
                    wd.w->copy_label(Screen(c.text).c_str());
                    static_cast<Fl_Round_Button*>(wd.w)->value(c.checked ? 1 : 0);
                    break;
                case Kind::Edit: {
                    auto* in = static_cast<Fl_Input*>(wd.w);
                    if (win32::Utf8ToSjis(in->value()) != c.text) in->value(Screen(c.text).c_str());
                    break;
                }
                case Kind::DropList: {
                    auto* ch = static_cast<Fl_Choice*>(wd.w);
                    if (ch->size() - 1 != static_cast<int>(c.items.size())) {
                        ch->clear();
                        for (const auto& item : c.items) ch->add(MenuText(item).c_str());
                    }
                    ch->value(c.selection);
                    break;
                }
                case Kind::DropCombo: {
                    auto* ic = static_cast<Fl_Input_Choice*>(wd.w);
                    if (ic->menubutton()->size() - 1 != static_cast<int>(c.items.size())) {
                        ic->clear();
                        for (const auto& item : c.items) ic->add(MenuText(item).c_str());
                    }
                    if (win32::Utf8ToSjis(ic->value()) != c.text) ic->value(Screen(c.text).c_str());
                    break;
                }
                case Kind::ListBox: {
                    auto* b = static_cast<Fl_Hold_Browser*>(wd.w);
                    b->clear();
                    for (const auto& item : c.items) b->add(Screen(item).c_str());
                    b->value(c.selection + 1);
                    break;
                }
                case Kind::Swatch: {
                    auto* s = static_cast<Swatch*>(wd.w);
                    s->has = c.colour.has_value();
                    s->colour = c.colour.value_or(0);
                    break;
                }
            }
            if (c.enabled) wd.w->activate();
            else wd.w->deactivate();
            if (c.visible) wd.w->show();
            else wd.w->hide();
            wd.w->redraw();
        }
        if (const ControlState* fc = f.Control(f.focus()))
            for (Widget& wd : v.widgets)
                if (wd.id == fc->tmpl.id && wd.w->visible()) wd.w->take_focus();
    }

    // One scripted step on the window on the screen; false when the script has ended.
    bool Step(View& v, FormProc& proc) {
        Form& f = *v.form;
        ScriptLine l;
        if (!Next(l)) return false;
        Out(l.line);
        const std::vector<ControlState> before = f.controls();
        bool ok = false;
        if (f.tmpl().name == "MSGBOX") {
            const unsigned type = f.Control(IDYES) != nullptr ? MB_YESNO
                                  : f.Control(IDCANCEL) != nullptr ? MB_OKCANCEL
                                                                   : MB_OK;
            const int answer = l.kind == ScriptLine::Kind::MsgBox ? AnswerFor(l.answer, type) : 0;
            if (answer != 0) {
                f.Command(proc, answer, Notify::Clicked);
                ok = true;
            }
        } else {
            ok = ApplyToForm(l, f, proc);
        }
        if (!ok) {
            Out("script: \"" + l.line + "\" does not fit " + f.tmpl().name + "; treated as the end of the script");
            failed = true;
            stopped = true;
            return false;
        }
        if (options.transcript) DumpControls(options.transcript, f, &before);
        return true;
    }

    int RunForm(const Template& t, FormProc& proc, bool message) {
        Form f(t);
        proc.OnInit(f);
        View v;
        v.form = &f;
        Build(t, v);
        ToWidgets(v);
        v.window->show();
        if (!message) {
            Out("dialog " + t.name + " " + Quote(f.caption()) + " open");
            if (options.transcript) DumpControls(options.transcript, f, nullptr);
        }
        while (!f.ended()) {
            if (options.scripted) {
                Settle(*v.window);
                Wait(options.step_delay);
                Shot(t.name);
                if (!Step(v, proc)) {
                    if (!message) Out("dialog " + t.name + " close (end of script)");
                    f.Command(proc, IDCANCEL, Notify::Clicked);
                    if (!f.ended()) f.EndDialog(IDCANCEL);
                }
                if (!f.ended()) ToWidgets(v);
                continue;
            }
            Fl::wait(0.1);
            while (!v.events.empty() && !f.ended()) {
                const Event e = v.events.front();
                v.events.pop_front();
                f.Command(proc, e.id, e.code);
                if (!f.ended()) ToWidgets(v);
            }
        }
        v.window->hide();
        Fl::flush();
        if (!message) Out("dialog " + t.name + " closed " + std::to_string(f.result()));
        return f.result();
    }
};

FltkFrontend::FltkFrontend(FltkOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

FltkFrontend::~FltkFrontend() = default;

bool FltkFrontend::failed() const { return impl_->failed; }
int FltkFrontend::shots() const { return impl_->shot_number; }

int FltkFrontend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    impl_->Out("msgbox " + Quote(caption) + " " + Quote(text) + " " + ButtonsOf(type));
    MessageProc proc;
    const int r = impl_->RunForm(MessageTemplate(text, caption, type), proc, true);
    impl_->Out(std::string("msgbox -> ") + AnswerName(r));
    return r;
}

int FltkFrontend::Run(const Template& t, FormProc& proc) { return impl_->RunForm(t, proc, false); }

bool InitFltkForms() {
    std::setlocale(LC_ALL, "");
    if (MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    fl_open_display();
    Fl::set_font(FL_HELVETICA, " IPAGothic");
    Fl::set_font(FL_HELVETICA_BOLD, "BIPAGothic");
    Fl::scheme("gtk+");
    return true;
}

}  // namespace ks::ui::forms
