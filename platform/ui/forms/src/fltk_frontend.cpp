#include "ui/forms/fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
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
#include <thread>

#include "ui/forms/dib.h"
#include "ui/forms/script.h"
#include "win32/codepage.h"

extern char** environ;

namespace ks::ui::forms {

namespace {

const Fl_Color kDialogGrey = fl_rgb_color(192, 192, 192);

// The Japanese fonts: the proportional Gothic for templates that name a proportional face
// ("ＭＳ Ｐゴシック", "MS Sans Serif", "MS Shell Dlg", ...), the fixed-width Gothic for
// those that name a fixed one ("ＭＳ ゴシック", "MS Gothic", "Courier").
constexpr Fl_Font kProportional = FL_FREE_FONT;
constexpr Fl_Font kProportionalBold = FL_FREE_FONT + 1;
constexpr Fl_Font kFixed = FL_FREE_FONT + 2;

Fl_Font FontFor(const std::string& face_sjis) {
    const std::string u = win32::SjisToUtf8(face_sjis);
    const bool fixed = u == "ＭＳ ゴシック" || u == "MS Gothic" || u == "ＭＳ 明朝" || u == "Courier" ||
                       u == "Courier New" || u == "Terminal";
    return fixed ? kFixed : kProportional;
}

// Labels draw "&x" as an underlined x and "&&" as "&", as Windows draws mnemonics: FLTK
// does that for widgets that carry a shortcut label.
class Label : public Fl_Box {
public:
    Label(Fl_Boxtype b, int x, int y, int w, int h) : Fl_Box(b, x, y, w, h, nullptr) { set_flag(SHORTCUT_LABEL); }
};

// A Windows group box: an etched frame whose title interrupts the top edge.
class GroupFrame : public Fl_Box {
public:
    GroupFrame(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { set_flag(SHORTCUT_LABEL); }
    void draw() override {
        const int half = labelsize() / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
        if (label() == nullptr || *label() == '\0') return;
        fl_font(labelfont(), labelsize());
        int lw = 0, lh = 0;
        measure_label(lw, lh);
        fl_color(color());
        fl_rectf(x() + 6, y(), lw + 4, labelsize() + 2);
        draw_label(x() + 8, y(), lw, labelsize() + 2, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
};

// The bitmap of a picture control or of the main window, stretched over the given place;
// nothing is drawn for a file that cannot be read.
void DrawStretched(const std::string& path, int x, int y, int w, int h) {
    const auto img = LoadBitmapFile(path);
    if (!img || w <= 0 || h <= 0) return;
    Fl_RGB_Image rgb(img->rgb.data(), img->width, img->height, 3);
    std::unique_ptr<Fl_Image> scaled(rgb.copy(w, h));
    scaled->draw(x, y);
}

class PictureBox : public Fl_Box {
public:
    PictureBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    std::string path;
    void draw() override { DrawStretched(path, x(), y(), w(), h()); }
};

class BackgroundWindow : public Fl_Double_Window {
public:
    BackgroundWindow(int w, int h) : Fl_Double_Window(0, 0, w, h) {}
    std::string path;
    void draw() override {
        Fl_Double_Window::draw();
        DrawStretched(path, 0, 0, w(), h());
    }
};

// The icon of a message box, drawn as Windows draws its four: a red disc with a white
// cross (error), a blue disc with "?" (question), a yellow triangle with "!" (warning), a
// blue disc with "i" (information).
class MessageIcon : public Fl_Box {
public:
    MessageIcon(int x, int y, int size, unsigned icon) : Fl_Box(x, y, size, size), icon_(icon) {}
    void draw() override {
        const int X = x(), Y = y(), S = w();
        if (icon_ == MB_ICONWARNING) {
            fl_color(fl_rgb_color(255, 204, 0));
            fl_polygon(X + S / 2, Y + 1, X + S - 1, Y + S - 2, X + 1, Y + S - 2);
            fl_color(FL_BLACK);
            fl_loop(X + S / 2, Y + 1, X + S - 1, Y + S - 2, X + 1, Y + S - 2);
            Mark("!", FL_BLACK, Y + S / 6);
            return;
        }
        const bool error = icon_ == MB_ICONERROR;
        fl_color(error ? fl_rgb_color(204, 0, 0) : fl_rgb_color(0, 70, 200));
        fl_pie(X, Y, S, S, 0, 360);
        if (error) {
            fl_color(FL_WHITE);
            fl_line_style(FL_SOLID, S / 8);
            fl_line(X + S / 3, Y + S / 3, X + 2 * S / 3, Y + 2 * S / 3);
            fl_line(X + 2 * S / 3, Y + S / 3, X + S / 3, Y + 2 * S / 3);
            fl_line_style(0);
            return;
        }
        Mark(icon_ == MB_ICONQUESTION ? "?" : "i", FL_WHITE, Y);
    }

private:
    void Mark(const char* text, Fl_Color colour, int top) {
        fl_color(colour);
        fl_font(FL_TIMES_BOLD, w() * 2 / 3);
        fl_draw(text, x(), top, w(), h() - (top - y()), FL_ALIGN_CENTER);
    }
    unsigned icon_;
};

// Shift-JIS to what FLTK draws: UTF-8 without carriage returns. The Japanese string tables
// mark a mnemonic as 0x1E, the letter, 0x1F, followed by the half-width kana of the kana
// keyboard's key ("ファイル名(" 1E "N" 1F "ﾌ):"); Japanese Windows shows that as
// "ファイル名(N):" with the N underlined, so the letter becomes an "&" mnemonic and the
// kana is not drawn.
std::string Screen(const std::string& sjis) {
    const std::string u = win32::SjisToUtf8(sjis);
    std::string out;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (c == '\r') continue;
        if (c == '\x1e') {
            out += '&';
            continue;
        }
        if (c == '\x1f') {
            // U+FF61..U+FF9F, the half-width kana: EF BD A1..BF or EF BE 80..9F.
            const auto b = [&u](std::size_t k) { return k < u.size() ? static_cast<unsigned char>(u[k]) : 0; };
            if (b(i + 1) == 0xEF && ((b(i + 2) == 0xBD && b(i + 3) >= 0xA1) || (b(i + 2) == 0xBE && b(i + 3) <= 0x9F)))
                i += 3;
            continue;
        }
        out += c;
    }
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
    Fl_Text_Buffer* buffer = nullptr;  // multi-line edits
};

struct View {
    Form* form = nullptr;
    // The buffers outlive the window, whose text displays detach from them when destroyed.
    std::vector<std::unique_ptr<Fl_Text_Buffer>> buffers;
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
            if (wd->buffer != nullptr) break;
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
            const int before = f.Selection(wd->id);
            f.Select(wd->id, b->value() - 1);
            if (Fl::event_clicks() > 0 && b->value() > 0) wd->view->events.push_back({wd->id, Notify::DblClick});
            else if (f.Selection(wd->id) != before) wd->view->events.push_back({wd->id, Notify::SelChange});
            break;
        }
        default: break;
    }
}

void OnClose(Fl_Widget*, void* data) { static_cast<View*>(data)->events.push_back({IDCANCEL, Notify::Clicked}); }

// The buttons of a message box as the system draws them, in the system's language.
std::vector<std::pair<int, const char*>> MessageButtons(unsigned type, SystemLanguage language) {
    const bool ja = language == SystemLanguage::Japanese;
    switch (type & 0xF) {
        case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, ja ? "キャンセル" : "Cancel"}};
        case MB_YESNO: return {{IDYES, ja ? "はい(&Y)" : "&Yes"}, {IDNO, ja ? "いいえ(&N)" : "&No"}};
        case MB_YESNOCANCEL:
            return {{IDYES, ja ? "はい(&Y)" : "&Yes"}, {IDNO, ja ? "いいえ(&N)" : "&No"}, {IDCANCEL, ja ? "キャンセル" : "Cancel"}};
        default: return {{IDOK, "OK"}};
    }
}

// The message box as a dialog of its own: icon at the left, text beside it, buttons
// centred below.
Template MessageTemplate(const std::string& text, const std::string& caption, unsigned type,
                         SystemLanguage language) {
    Template t;
    t.name = "MSGBOX";
    t.caption = caption;
    // Sized to the text as drawn: the widest line in dialog units (1.5 pixels each), with
    // room for the label's inner margins.
    const std::string u = Screen(text);
    fl_font(kProportional, 12);
    int lines = 0;
    double widest = 0;
    for (std::size_t start = 0; start <= u.size();) {
        std::size_t end = u.find('\n', start);
        if (end == std::string::npos) end = u.size();
        widest = std::max(widest, fl_width(u.c_str() + start, static_cast<int>(end - start)));
        ++lines;
        start = end + 1;
    }
    const bool icon = (type & 0xF0) != 0;
    const int left = icon ? 40 : 12;
    t.w = std::clamp(static_cast<int>(widest / 1.5) + 10 + left + 12, 140, 400);
    t.h = std::max(lines * 10 + 44, icon ? 60 : 0);
    Control label;
    label.kind = Kind::Static;
    label.x = left;
    label.y = 10;
    label.w = t.w - left - 12;
    label.h = lines * 10 + 4;
    // A message box draws its text as it is: an "&" is not a mnemonic there.
    for (char c : text) label.text += c == '&' ? std::string("&&") : std::string(1, c);
    t.controls.push_back(label);
    const auto buttons = MessageButtons(type, language);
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

// The width a label needs with mnemonic marks taken out ("&&" is one "&"), and the lines
// of a wrapped label at a given width.
int LabelWidth(const std::string& utf8) {
    std::string shown;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '&' && i + 1 < utf8.size()) ++i;
        shown += utf8[i];
    }
    int widest = 0;
    std::size_t start = 0;
    while (start <= shown.size()) {
        std::size_t end = shown.find('\n', start);
        if (end == std::string::npos) end = shown.size();
        widest = std::max(widest, static_cast<int>(fl_width(shown.c_str() + start, static_cast<int>(end - start)) + 0.5));
        start = end + 1;
    }
    return widest;
}

}  // namespace

struct FltkFrontend::Impl {
    FltkOptions options;
    std::size_t pos = 0;
    bool stopped = false;
    bool failed = false;
    int shot_number = 0;
    std::unique_ptr<BackgroundWindow> main;
    std::unique_ptr<Fl_Double_Window> progress;  // a long task's bar (ShowProgress)
    Fl_Progress* bar = nullptr;
    std::string barLabel;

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
        int status = -1;
        if (posix_spawnp(&pid, "xwd", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0)
            waitpid(pid, &status, 0);
        if (status != 0) {
            Out("screenshot: xwd could not write " + out);
            failed = true;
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
        const int size = t.points >= 11 ? 13 : 12;
        const Fl_Font font = FontFor(t.font);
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
                    auto* b = new Label(FL_NO_BOX, x, y, w, h);
                    b->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
                    wd.w = b;
                    break;
                }
                case Kind::GroupBox: wd.w = new GroupFrame(x, y, w, h); break;
                case Kind::Button: {
                    Fl_Button* b = c.default_button ? new Fl_Return_Button(x, y, w, h) : new Fl_Button(x, y, w, h);
                    wd.w = b;
                    break;
                }
                case Kind::Radio: {
                    auto* b = new Fl_Round_Button(x, y, w, h);
                    b->color(kDialogGrey);
                    b->clear_visible_focus();
                    wd.w = b;
                    break;
                }
                case Kind::Edit:
                    if (c.multiline) {
                        auto* text = new Fl_Text_Display(x, y, w, h);
                        v.buffers.push_back(std::make_unique<Fl_Text_Buffer>());
                        text->buffer(v.buffers.back().get());
                        text->textsize(size);
                        text->textfont(font);
                        text->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
                        wd.buffer = v.buffers.back().get();
                        wd.w = text;
                    } else {
                        auto* in = new Fl_Input(x, y, w, h);
                        in->textsize(size);
                        in->textfont(font);
                        in->when(FL_WHEN_CHANGED);
                        if (c.read_only) in->readonly(1);
                        wd.w = in;
                    }
                    break;
                case Kind::DropList: {
                    auto* ch = new Fl_Choice(x, y, w, std::min(h, Y(12)));
                    ch->textsize(size);
                    ch->textfont(font);
                    wd.w = ch;
                    break;
                }
                case Kind::DropCombo: {
                    auto* ic = new Fl_Input_Choice(x, y, w, std::min(h, Y(12)));
                    ic->textsize(size);
                    ic->textfont(font);
                    ic->input()->when(FL_WHEN_CHANGED);
                    wd.w = ic;
                    break;
                }
                case Kind::ListBox: {
                    auto* b = new Fl_Hold_Browser(x, y, w, h);
                    b->textsize(size);
                    b->textfont(font);
                    b->format_char(0);  // item texts are shown as they are
                    b->when(FL_WHEN_RELEASE_ALWAYS);
                    wd.w = b;
                    break;
                }
                case Kind::Swatch: wd.w = new Swatch(x, y, w, h); break;
                case Kind::Picture: wd.w = new PictureBox(x, y, w, h); break;
            }
            wd.w->labelsize(size);
            wd.w->labelfont(font);
            wd.w->callback(OnWidget, &wd);
        }
        v.window->end();
    }

    // The right-most place `w` may grow to: the next control on its rows, else the dialog's
    // edge; group boxes that hold `w`, and what `w` holds, are not in its way.
    static int RoomRight(const View& v, const Fl_Widget* w) {
        int limit = v.window->w() - 4;
        for (const Widget& o : v.widgets) {
            const Fl_Widget* ow = o.w;
            if (ow == w || !ow->visible()) continue;
            const bool row = ow->y() < w->y() + w->h() && w->y() < ow->y() + ow->h();
            if (row && ow->x() >= w->x() + 1 && !Holds(ow, w) && !Holds(w, ow)) limit = std::min(limit, ow->x() - 2);
        }
        return limit;
    }

    static bool Holds(const Fl_Widget* outer, const Fl_Widget* inner) {
        return outer->x() <= inner->x() && inner->x() + 1 < outer->x() + outer->w() && outer->y() <= inner->y() &&
               inner->y() + inner->h() <= outer->y() + outer->h();
    }

    // Labels are fitted to their controls as far as the dialog leaves room: a radio
    // button or button whose label is wider than the control grows to the right, up to
    // the next control on its row; a group box that holds it grows with it as far as its
    // own row leaves room, and a group box at the dialog's right edge widens the dialog.
    void Fit(View& v) {
        for (Widget& wd : v.widgets) {
            if (wd.kind != Kind::Radio && wd.kind != Kind::Button) continue;
            const char* label = wd.w->label();
            if (label == nullptr || *label == '\0') continue;
            fl_font(wd.w->labelfont(), wd.w->labelsize());
            const int pad = wd.kind == Kind::Radio ? wd.w->labelsize() + 8 : 6;
            const int want = LabelWidth(label) + pad;
            if (want <= wd.w->w()) continue;
            Fl_Widget* group = nullptr;
            for (Widget& o : v.widgets)
                if (o.kind == Kind::GroupBox && Holds(o.w, wd.w)) group = o.w;
            if (group != nullptr) {
                const int inside = group->x() + group->w() - 4;
                if (wd.w->x() + want > inside) {
                    const int missing = wd.w->x() + want - inside;
                    const int room = RoomRight(v, group);
                    // A group box at the dialog's right edge takes the dialog with it.
                    if (room >= v.window->w() - 4 && room - (group->x() + group->w()) < missing)
                        v.window->size(v.window->w() + missing - (room - (group->x() + group->w())), v.window->h());
                    const int grow = std::min(missing, RoomRight(v, group) - (group->x() + group->w()));
                    if (grow > 0) group->size(group->w() + grow, group->h());
                }
            }
            int limit = RoomRight(v, wd.w);
            if (group != nullptr) limit = std::min(limit, group->x() + group->w() - 4);
            const int width = std::min(want, limit - wd.w->x());
            if (width > wd.w->w()) wd.w->size(width, wd.w->h());
        }
    }

    // A label wider than its control would be cut off on the screen: reported in the
    // transcript, so that a template or font change that makes
    // a label overflow is seen.
    void CheckFit(const View& v) {
        for (const Widget& wd : v.widgets) {
            const char* label = wd.w->label();
            if (label == nullptr || *label == '\0' || !wd.w->visible()) continue;
            fl_font(wd.w->labelfont(), wd.w->labelsize());
            int room = 0;
            switch (wd.kind) {
                case Kind::Button: room = wd.w->w() - 4; break;
                case Kind::Radio: room = wd.w->w() - (wd.w->labelsize() + 6); break;
                case Kind::GroupBox: room = wd.w->w() - 12; break;
                case Kind::Static: {
                    // Wrapped labels: the lines must fit the height.
                    int mw = wd.w->w(), mh = 0;
                    fl_measure(label, mw, mh, 1);
                    if (mh > wd.w->h() + 2 && std::string(label).find('\n') == std::string::npos && LabelWidth(label) > wd.w->w())
                        Out("layout: " + v.form->tmpl().name + " control " + std::to_string(wd.id) + " label " +
                            Quote(win32::Utf8ToSjis(label)) + " needs " + std::to_string(mh) + " pixels of height, has " +
                            std::to_string(wd.w->h()));
                    continue;
                }
                default: continue;
            }
            const int need = LabelWidth(label);
            if (need > room) {
                Out("layout: " + v.form->tmpl().name + " control " + std::to_string(wd.id) + " label " +
                    Quote(win32::Utf8ToSjis(label)) + " needs " + std::to_string(need) + " pixels, has " +
                    std::to_string(room));
            }
        }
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
                    if (wd.buffer != nullptr) {
                        wd.buffer->text(Screen(c.text).c_str());
                        break;
                    }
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
                case Kind::Picture: static_cast<PictureBox*>(wd.w)->path = c.picture; break;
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
            const bool yes = f.Control(IDYES) != nullptr, cancel = f.Control(IDCANCEL) != nullptr;
            const unsigned type = yes && cancel ? MB_YESNOCANCEL : yes ? MB_YESNO : cancel ? MB_OKCANCEL : MB_OK;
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

    int RunForm(const Template& t, FormProc& proc, unsigned icon) {
        const bool message = t.name == "MSGBOX";
        Form f(t);
        proc.OnInit(f);
        View v;
        v.form = &f;
        Build(t, v);
        if (icon != 0) {
            v.window->begin();
            new MessageIcon(static_cast<int>(12 * 1.5), static_cast<int>(10 * 1.625), 32, icon);
            v.window->end();
        }
        ToWidgets(v);
        fl_open_display();  // measuring needs the fonts
        Fit(v);
        v.window->position((Fl::w() - v.window->w()) / 2, (Fl::h() - v.window->h()) / 2);
        v.window->show();
        if (!message) {
            Out("dialog " + t.name + " " + Quote(f.caption()) + " open");
            if (options.transcript) DumpControls(options.transcript, f, nullptr);
        }
        CheckFit(v);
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

void FltkFrontend::ShowMainWindow(const std::string& title, const std::string& background) {
    if (!impl_->main) {
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_xywh(x, y, w, h);
        impl_->main = std::make_unique<BackgroundWindow>(w, h);
        impl_->main->border(0);  // no caption, border or menu; maximised
        impl_->main->end();
    }
    impl_->main->copy_label(Screen(title).c_str());
    impl_->main->path = background;
    impl_->main->show();
    impl_->main->redraw();
    Fl::flush();
    impl_->Out(WindowLine(title, background));
}

void FltkFrontend::WaitForMainWindowClose() {
    if (impl_->options.scripted) {
        ScriptLine l;
        if (impl_->Next(l) && l.kind != ScriptLine::Kind::Close) {
            impl_->Out("script: \"" + l.line + "\" does not fit the main window; treated as the end of the script");
            impl_->failed = true;
        }
    } else {
        while (impl_->main && impl_->main->shown()) Fl::wait();
    }
    if (impl_->main) impl_->main->hide();
    impl_->Out("window closed");
}

void FltkFrontend::ShowProgress(int percent, const std::string& label) {
    Impl& m = *impl_;
    if (percent < 0) {
        if (m.progress) {
            m.progress->hide();
            m.progress.reset();
            m.bar = nullptr;
            Fl::check();
        }
        return;
    }
    const bool first = !m.progress;
    if (first) {
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_xywh(x, y, w, h);
        const int pw = 420, ph = 64;
        // Below the middle, where the message that ends the task does not cover it.
        m.progress = std::make_unique<Fl_Double_Window>(x + (w - pw) / 2, y + h * 2 / 3, pw, ph);
        m.progress->border(0);
        m.progress->box(FL_UP_BOX);
        m.bar = new Fl_Progress(16, 28, pw - 32, 20);
        m.bar->minimum(0);
        m.bar->maximum(100);
        m.bar->selection_color(FL_BLUE);
        m.bar->labelfont(kProportional);
        m.bar->labelsize(14);
        m.bar->align(FL_ALIGN_TOP_LEFT);
        m.progress->end();
        m.progress->set_non_modal();
        m.progress->show();
    }
    m.barLabel = Screen(label) + "  " + std::to_string(percent) + "%";
    m.bar->value(static_cast<float>(percent));
    m.bar->label(m.barLabel.c_str());
    m.progress->redraw();
    Fl::check();
    m.Out("progress " + std::to_string(percent) + "%");
    if (first) {
        Impl::Settle(*m.progress);
        m.Shot("progress");
    }
}

int FltkFrontend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    impl_->Out("msgbox " + Quote(caption) + " " + Quote(text) + " " + ButtonsOf(type));
    MessageProc proc;
    const int r = impl_->RunForm(MessageTemplate(text, caption, type, impl_->options.system_language), proc, type & 0xF0);
    impl_->Out(std::string("msgbox -> ") + AnswerName(r));
    return r;
}

int FltkFrontend::Run(const Template& t, FormProc& proc) { return impl_->RunForm(t, proc, 0); }

bool InitFltkForms() {
    std::setlocale(LC_ALL, "");
    // FLTK draws UTF-8; without a UTF-8 character type (LANG=C) Japanese would not be chosen.
    if (MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
    // FLTK takes this connection and keeps it. A test connection closed before FLTK opens
    // its own would be the display's last client: the X server then resets and refuses the
    // next connection for a moment ("Can't open display"). The same happens when the
    // program before us was the last client, so a refused connection is tried again for a
    // few seconds; without DISPLAY there is nothing to wait for.
    Display* display = XOpenDisplay(nullptr);
    const char* name = std::getenv("DISPLAY");
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (display == nullptr && name != nullptr && *name != '\0' && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        display = XOpenDisplay(nullptr);
    }
    if (display == nullptr) return false;
    fl_open_display(display);
    Fl::set_font(kProportional, " IPAPGothic");
    Fl::set_font(kProportionalBold, "BIPAPGothic");
    Fl::set_font(kFixed, " IPAGothic");
    Fl::set_font(FL_HELVETICA, " IPAPGothic");
    Fl::set_font(FL_HELVETICA_BOLD, "BIPAPGothic");
    Fl::scheme("gtk+");
    return true;
}

}  // namespace ks::ui::forms
