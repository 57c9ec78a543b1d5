/*
 * Shows the same dialogs and message boxes as FLTK windows on X11, driven either by a script (with
 * a step delay and optional screen shots) or by a person. Dialog keeps the state; Build makes one
 * widget per control, ToWidgets copies the state into the widgets, and FromWidgets copies typed
 * text and list selections back before each command. Widget callbacks only store a Pending event
 * in the DialogView; the loop in RunDialog or MessageBox takes it and passes it to
 * Dialog::Command. Transcript lines follow the script front end's format, but Dump reads them back
 * from the widgets, so they record what was actually on the screen.
 */
#include "ui/fltk_frontend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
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
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "ui/dib.h"
#include "ui/script.h"
#include "ui/script_frontend.h"
#include "win32/codepage.h"

// Passed to posix_spawnp so that xwd gets this process's environment, DISPLAY included.
extern char** environ;

namespace ks::ui {
namespace {

// Dialog units to pixels for a 9-point font at 96 dpi (base units 6 x 13 pixels).
int DuX(int du) { return du * 3 / 2; }
int DuY(int du) { return du * 13 / 8; }
constexpr int kFontSize = 12;

// Shift-JIS to what FLTK draws: UTF-8 without carriage returns.
std::string Screen(const std::string& sjis) {
  // Carriage returns are dropped, so a CR LF pair in the text becomes a single line break.
  std::string s = win32::SjisToUtf8(sjis);
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  return out;
}

void DrawStretched(const std::string& path, int x, int y, int w, int h) {
  // The file is loaded again on every draw; when it is missing or the area is empty, the widget's
  // own background stays visible.
  auto img = LoadBitmapFile(path);
  if (!img || w <= 0 || h <= 0) return;  // nothing drawn in its place
  Fl_RGB_Image rgb(img->rgb.data(), img->width, img->height, 3);
  std::unique_ptr<Fl_Image> scaled(rgb.copy(w, h));
  scaled->draw(x, y);
}

// Its path is set by ToWidgets; the picture is stretched to the box, ignoring its aspect ratio.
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
  // The plain window is drawn first and the background picture is then drawn over the whole
  // window.
  void draw() override {
    Fl_Double_Window::draw();
    DrawStretched(path, 0, 0, w(), h());
  }
};

// A single slot: a second callback that fires before the loop has taken the first one overwrites
// it.
struct Pending {
  bool any = false;
  int id = 0;
  Notify code = Notify::Clicked;
};

// index reaches the control by position, so the several labels that share IDC_STATIC each find
// their own state; lastSelection is the selection last seen, used to tell a real selection change
// from a repeated click.
struct Widget {
  ControlKind kind;
  Fl_Widget* w = nullptr;
  Fl_Text_Buffer* buffer = nullptr;  // multi-line edits
  int id = 0;
  std::size_t index = 0;  // in Dialog::controls()
  int lastSelection = -1;
};

// Callbacks hold the address of this view, so it must stay in place while its window exists.
struct DialogView {
  // The buffers outlive the window, whose text displays detach from them when destroyed.
  std::vector<std::unique_ptr<Fl_Text_Buffer>> buffers;
  std::unique_ptr<Fl_Double_Window> window;
  std::vector<Widget> widgets;
  Pending pending;
};

// A widget that is not in the list is reported as IDC_STATIC.
int IdOf(const DialogView& view, const Fl_Widget* w) {
  for (const auto& wd : view.widgets)
    if (wd.w == w) return wd.id;
  return IDC_STATIC;
}

void OnButton(Fl_Widget* w, void* data) {
  auto* view = static_cast<DialogView*>(data);
  view->pending = Pending{true, IdOf(*view, w), Notify::Clicked};
}

}  // namespace

struct FltkFrontend::Impl {
  FltkOptions options;
  ScriptReader script{nullptr};
  std::unique_ptr<BackgroundWindow> main;
  bool failed = false;
  int shotNumber = 0;

  void Wait(double seconds) {
    // Events keep being processed during the wait, so windows are repainted, instead of sleeping;
    // it polls every 20 ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Fl::wait(0.02);
  }

  // Flushing FLTK, syncing with the X server and waiting briefly let the screen be painted before
  // it is captured. Files are numbered in the order taken, e.g. 03-dialog-101.xwd; when xwd cannot
  // be started no shot is taken and nothing is reported.
  void Shot(const std::string& what) {
    if (options.shotFolder.empty()) return;
    Fl::flush();
    XSync(fl_display, False);
    Wait(0.1);
    char name[32];
    std::snprintf(name, sizeof name, "%02d-", ++shotNumber);
    std::string out = options.shotFolder + "/" + name + what + ".xwd";
    const char* args[] = {"xwd", "-root", "-silent", "-out", out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xwd", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }

  void Transcript(const std::string& line) {
    if (options.transcript != nullptr) *options.transcript << line << "\n";
  }

  void Build(const Dialog& d, DialogView& view);
  void ToWidgets(const Dialog& d, DialogView& view);
  void FromWidgets(Dialog& d, DialogView& view);
  void Dump(const DialogView& view, const Dialog& d, bool all, std::vector<std::string>& last);
};

namespace {

void OnList(Fl_Widget* w, void* data) {
  auto* view = static_cast<DialogView*>(data);
  auto* browser = static_cast<Fl_Hold_Browser*>(w);
  int id = IdOf(*view, w);
  for (auto& wd : view->widgets) {
    if (wd.w != w) continue;
    // FLTK numbers browser lines from 1 and uses 0 for none, so sel is the 0-based index or -1.
    int sel = browser->value() - 1;
    // A double click on an item wins over a selection change; a click on the item that is already
    // selected produces no event.
    if (Fl::event_clicks() > 0 && sel >= 0) {
      view->pending = Pending{true, id, Notify::DblClick};
    } else if (sel != wd.lastSelection) {
      view->pending = Pending{true, id, Notify::SelChange};
    }
    wd.lastSelection = sel;
  }
}

void OnClose(Fl_Widget*, void* data) {
  auto* view = static_cast<DialogView*>(data);
  // Replaces FLTK's default hiding, so the close box or Escape becomes an IDCANCEL click that the
  // proc may refuse.
  view->pending = Pending{true, IDCANCEL, Notify::Clicked};
}

}  // namespace

void FltkFrontend::Impl::Build(const Dialog& d, DialogView& view) {
  const DialogTemplate& t = d.tmpl();
  // The window constructor opens the window as the current group, so every widget created below
  // becomes its child until end() closes it.
  view.window = std::make_unique<Fl_Double_Window>(DuX(t.w), DuY(t.h));
  view.window->set_modal();
  view.window->callback(OnClose, &view);
  const auto& controls = d.controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& c = controls[i].tmpl;
    Widget wd;
    wd.kind = c.kind;
    wd.id = c.id;
    wd.index = i;
    const int x = DuX(c.x), y = DuY(c.y), w = DuX(c.w), h = DuY(c.h);
    switch (c.kind) {
      case ControlKind::Static: {
        auto* box = new Fl_Box(x, y, w, h);
        // Labels are drawn at the top left and wrap inside the box, like a left-aligned Win32
        // static.
        box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        box->labelsize(kFontSize);
        wd.w = box;
        break;
      }
      case ControlKind::Edit:
        if ((c.style & kMultiLine) != 0) {
          auto* text = new Fl_Text_Display(x, y, w, h);
          view.buffers.push_back(std::make_unique<Fl_Text_Buffer>());
          text->buffer(view.buffers.back().get());
          text->textsize(kFontSize);
          text->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
          wd.buffer = view.buffers.back().get();
          wd.w = text;
        } else {
          auto* input = new Fl_Input(x, y, w, h);
          input->textsize(kFontSize);
          if ((c.style & kReadOnly) != 0) input->readonly(1);
          wd.w = input;
        }
        break;
      case ControlKind::ListBox: {
        auto* browser = new Fl_Hold_Browser(x, y, w, h);
        browser->textsize(kFontSize);
        browser->format_char(0);  // item texts are shown as they are
        // The callback then fires on every mouse release, even when the selection has not changed,
        // which OnList needs to see double clicks.
        browser->when(FL_WHEN_RELEASE_ALWAYS);
        browser->callback(OnList, &view);
        wd.w = browser;
        break;
      }
      case ControlKind::Picture:
        wd.w = new PictureBox(x, y, w, h);
        break;
      case ControlKind::Button: {
        // A default button also answers the Enter key.
        Fl_Button* b = (c.style & kDefaultButton) != 0 ? new Fl_Return_Button(x, y, w, h) : new Fl_Button(x, y, w, h);
        b->labelsize(kFontSize);
        b->callback(OnButton, &view);
        wd.w = b;
        break;
      }
    }
    view.widgets.push_back(wd);
  }
  view.window->end();
}

void FltkFrontend::Impl::ToWidgets(const Dialog& d, DialogView& view) {
  // Every text goes through Screen: Shift-JIS converted to UTF-8, without carriage returns.
  view.window->copy_label(Screen(d.caption()).c_str());
  for (auto& wd : view.widgets) {
    const ControlState& c = d.controls()[wd.index];
    switch (wd.kind) {
      case ControlKind::Static:
      case ControlKind::Button:
        wd.w->copy_label(Screen(c.text).c_str());
        break;
      case ControlKind::Edit:
        if (wd.buffer != nullptr) wd.buffer->text(Screen(c.text).c_str());
        else static_cast<Fl_Input*>(wd.w)->value(Screen(c.text).c_str());
        break;
      case ControlKind::ListBox: {
        auto* b = static_cast<Fl_Hold_Browser*>(wd.w);
        b->clear();
        for (const auto& item : c.items) b->add(Screen(item).c_str());
        b->value(c.selection + 1);
        wd.lastSelection = c.selection;
        break;
      }
      case ControlKind::Picture:
        static_cast<PictureBox*>(wd.w)->path = c.picture;
        break;
    }
    wd.w->redraw();
  }
}

void FltkFrontend::Impl::FromWidgets(Dialog& d, DialogView& view) {
  // Only single-line edits and list selections flow back; multi-line edits are shown as read-only
  // text displays. IDC_STATIC controls are skipped because Control() returns nullptr for them.
  for (auto& wd : view.widgets) {
    ControlState* c = d.Control(wd.id);
    if (c == nullptr) continue;
    if (wd.kind == ControlKind::Edit && wd.buffer == nullptr)
      c->text = win32::Utf8ToSjis(static_cast<Fl_Input*>(wd.w)->value());
    if (wd.kind == ControlKind::ListBox) d.SetCurSel(wd.id, static_cast<Fl_Hold_Browser*>(wd.w)->value() - 1);
  }
}

// Transcript lines of what the widgets show (read back from them), all or the changed ones.
void FltkFrontend::Impl::Dump(const DialogView& view, const Dialog& d, bool all, std::vector<std::string>& last) {
  // last keeps the previous line of each widget, so that with all false only widgets whose shown
  // state changed are written.
  if (options.transcript == nullptr) return;
  last.resize(view.widgets.size());
  for (std::size_t i = 0; i < view.widgets.size(); ++i) {
    const Widget& wd = view.widgets[i];
    std::string shown;
    switch (wd.kind) {
      case ControlKind::Static:
      case ControlKind::Button:
        shown = std::string(wd.kind == ControlKind::Static ? "static " : "button ") +
                QuoteText(win32::Utf8ToSjis(wd.w->label() ? wd.w->label() : ""));
        break;
      case ControlKind::Edit: {
        std::string text;
        if (wd.buffer != nullptr) {
          // The buffer hands out a copy allocated with malloc, which has to be freed here.
          char* t = wd.buffer->text();
          text = t;
          std::free(t);
        } else {
          text = static_cast<Fl_Input*>(wd.w)->value();
        }
        shown = "edit " + QuoteText(win32::Utf8ToSjis(text));
        break;
      }
      case ControlKind::ListBox: {
        auto* b = static_cast<Fl_Hold_Browser*>(wd.w);
        shown = "list [";
        for (int k = 1; k <= b->size(); ++k)
          shown += std::string(k > 1 ? " " : "") + (b->value() == k ? "*" : "") + QuoteText(win32::Utf8ToSjis(b->text(k)));
        shown += "]";
        break;
      }
      case ControlKind::Picture:
        shown = "picture " + DescribePicture(static_cast<PictureBox*>(wd.w)->path);
        break;
    }
    if (all || shown != last[i])
      *options.transcript << "  " << (wd.id == IDC_STATIC ? std::string("-") : std::to_string(wd.id)) << " " << shown
                          << "\n";
    last[i] = shown;
  }
  (void)d;
}

FltkFrontend::FltkFrontend(FltkOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // The reader is built after the move so that it reads from the stream pointer stored in
  // impl_->options.
  impl_->script = ScriptReader(impl_->options.script);
}

FltkFrontend::~FltkFrontend() = default;

bool FltkFrontend::failed() const { return impl_->failed; }

void FltkFrontend::ShowMainWindow(const std::string& title, const std::string& backgroundPath) {
  // The full-screen window is created once; later calls only change its title and background.
  if (!impl_->main) {
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_xywh(x, y, w, h);
    impl_->main = std::make_unique<BackgroundWindow>(w, h);
    impl_->main->border(0);  // no caption, border or menu; maximised
    impl_->main->end();
  }
  impl_->main->copy_label(Screen(title).c_str());
  impl_->main->path = backgroundPath;
  impl_->main->show();
  impl_->main->redraw();
  Fl::flush();
  impl_->Transcript("window " + QuoteText(title) + " background " + DescribePicture(backgroundPath));
}

int FltkFrontend::RunDialog(const DialogTemplate& t, DialogProc& proc) {
  Dialog d(t);
  // OnInit runs before the widgets are built, so they start out with what the proc set up.
  proc.OnInit(d);
  DialogView view;
  impl_->Build(d, view);
  impl_->ToWidgets(d, view);
  view.window->position((Fl::w() - view.window->w()) / 2, (Fl::h() - view.window->h()) / 2);
  view.window->show();
  std::vector<std::string> last;
  impl_->Transcript("dialog " + std::to_string(t.resourceId) + " " + QuoteText(d.caption()) + " open");
  impl_->Dump(view, d, true, last);
  const bool scripted = impl_->options.script != nullptr;
  if (scripted) {
    impl_->Wait(impl_->options.stepDelay);
    impl_->Shot("dialog-" + std::to_string(t.resourceId));
  }
  while (!d.ended()) {
    if (scripted) {
      // One script line per pass: widget state is read back, the action is applied to the model,
      // written to the transcript, shown again, and the changed controls are dumped.
      auto a = impl_->script.Next();
      if (!a) {
        impl_->Transcript("dialog " + std::to_string(t.resourceId) + " close (end of script)");
        // At the end of the script the proc first gets an IDCANCEL click; if it keeps the dialog
        // open, the dialog is ended with IDCANCEL anyway, so an unattended run cannot hang here.
        d.Command(proc, IDCANCEL, Notify::Clicked);
        if (!d.ended()) d.EndDialog(IDCANCEL);
        break;
      }
      impl_->FromWidgets(d, view);
      if (!ApplyToDialog(*a, d, proc)) {
        impl_->Transcript("script: \"" + a->line + "\" does not fit dialog " + std::to_string(t.resourceId) +
                          "; treated as the end of the script");
        impl_->failed = true;
        // After Stop, the next pass gets no action and closes the dialog as at the end of the
        // script.
        impl_->script.Stop();
        continue;
      }
      impl_->Transcript(a->line);
      impl_->ToWidgets(d, view);
      impl_->Dump(view, d, false, last);
      impl_->Wait(impl_->options.stepDelay / 2);
      continue;
    }
    // Without a script: a window that has been hidden counts as cancelled, ended the same way as
    // at the end of a script.
    if (!view.window->shown()) {
      d.Command(proc, IDCANCEL, Notify::Clicked);
      if (!d.ended()) d.EndDialog(IDCANCEL);
      break;
    }
    // Blocks until at least one event has been handled; callbacks may have filled view.pending by
    // then.
    Fl::wait();
    if (!view.pending.any) continue;
    Pending p = view.pending;
    view.pending = {};
    impl_->FromWidgets(d, view);
    d.Command(proc, p.id, p.code);
    // When the proc refused a close request and the window has disappeared, it is shown again so
    // the user can still answer.
    if (!d.ended() && p.id == IDCANCEL && p.code == Notify::Clicked && !view.window->shown()) view.window->show();
    impl_->ToWidgets(d, view);
  }
  view.window->hide();
  Fl::flush();
  impl_->Transcript("dialog " + std::to_string(t.resourceId) + " closed " + std::to_string(d.result()));
  return d.result();
}

int FltkFrontend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  // Sized from the text: full-width characters are about 8 dialog units wide at this font.
  std::string utf8 = Screen(text);
  int lines = 1;
  int longest = 0;
  int current = 0;
  // Only lead bytes are counted (continuation bytes 10xxxxxx are skipped), giving a width in
  // dialog units per line.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\n') {
      ++lines;
      current = 0;
      continue;
    }
    if ((c & 0xC0) == 0x80) continue;
    current += c < 0x80 ? 4 : (c == 0xEF ? 5 : 8);  // half-width kana (EF BD/BE ..) are narrower
    longest = std::max(longest, current);
  }
  DialogTemplate t;
  t.resourceId = 0;
  t.caption = caption;
  // For example, a single line of 20 full-width characters gives longest 160 and a width of 184; a
  // short text such as OK? gives 36, raised to 140. Each line adds 10 units of height.
  t.w = std::clamp(longest + 24, 140, 320);
  t.h = lines * 10 + 44;
  t.controls.push_back({IDC_STATIC, ControlKind::Static, 12, 10, t.w - 24, lines * 10 + 4, text, 0});
  const int by = t.h - 22;
  // The low four bits of type choose the set of buttons, as in Win32.
  const unsigned buttons = type & 0xF;
  if (buttons == MB_OKCANCEL) {
    t.controls.push_back({IDOK, ControlKind::Button, t.w / 2 - 56, by, 50, 14, "OK", kDefaultButton});
    t.controls.push_back({IDCANCEL, ControlKind::Button, t.w / 2 + 6, by, 50, 14, win32::Utf8ToSjis("キャンセル"), 0});
  } else if (buttons == MB_YESNO) {
    t.controls.push_back({IDYES, ControlKind::Button, t.w / 2 - 56, by, 50, 14, win32::Utf8ToSjis("はい"), kDefaultButton});
    t.controls.push_back({IDNO, ControlKind::Button, t.w / 2 + 6, by, 50, 14, win32::Utf8ToSjis("いいえ"), 0});
  } else {
    t.controls.push_back({IDOK, ControlKind::Button, t.w / 2 - 25, by, 50, 14, "OK", kDefaultButton});
  }

  // A message box answers one script line of its own ("msgbox ok"); by hand, its buttons.
  struct Proc : DialogProc {
    bool OnCommand(Dialog& d, int id, Notify code) override {
      if (code == Notify::Clicked) d.EndDialog(id);
      return true;
    }
  } proc;
  Dialog d(t);
  DialogView view;
  impl_->Build(d, view);
  impl_->ToWidgets(d, view);
  view.window->position((Fl::w() - view.window->w()) / 2, (Fl::h() - view.window->h()) / 2);
  view.window->show();
  // The text is written as it is shown, without carriage returns.
  impl_->Transcript("msgbox " + QuoteText(caption) + " " + QuoteText(win32::Utf8ToSjis(utf8)) + " " + ButtonsOf(type));
  int answer = 0;
  if (impl_->options.script != nullptr) {
    impl_->Wait(impl_->options.stepDelay);
    impl_->Shot("msgbox");
    // The default answer stands when the script has run out or its line does not fit; a fitting
    // line consumes exactly one script line.
    answer = DefaultAnswer(type);
    if (auto a = impl_->script.Next()) {
      int wanted = a->kind == ScriptAction::Kind::MsgBox ? AnswerFor(a->answer, type) : 0;
      if (wanted != 0) {
        answer = wanted;
      } else {
        impl_->Transcript("script: \"" + a->line + "\" does not fit this message box; treated as the end of the script");
        impl_->failed = true;
        impl_->script.Stop();
      }
    }
  } else {
    while (!d.ended()) {
      if (!view.window->shown()) {
        // A closed window answers OK for an OK box, No for a Yes/No box and Cancel otherwise.
        d.EndDialog(buttons == MB_OK ? IDOK : buttons == MB_YESNO ? IDNO : IDCANCEL);
        break;
      }
      Fl::wait();
      if (!view.pending.any) continue;
      Pending p = view.pending;
      view.pending = {};
      // Escape or the close box on a box without a Cancel button becomes No for Yes/No and OK
      // otherwise.
      if (p.id == IDCANCEL && buttons != MB_OKCANCEL) p.id = buttons == MB_YESNO ? IDNO : IDOK;
      d.Command(proc, p.id, p.code);
    }
    answer = d.result();
  }
  view.window->hide();
  Fl::flush();
  impl_->Transcript(std::string("msgbox -> ") + AnswerName(answer));
  return answer;
}

void FltkFrontend::WaitForMainWindowClose() {
  if (impl_->options.script != nullptr) {
    // With a script, the main window is closed at once when the next line is close or the script
    // has ended; any other line only marks the run as failed.
    if (auto a = impl_->script.Next(); a && a->kind != ScriptAction::Kind::Close) {
      impl_->Transcript("script: \"" + a->line + "\" does not fit the main window; treated as the end of the script");
      impl_->failed = true;
    }
  } else {
    while (impl_->main && impl_->main->shown()) Fl::wait();
  }
  if (impl_->main) impl_->main->hide();
  impl_->Transcript("window closed");
}

bool InitFltk() {
  // The character type comes from the environment first; a single-byte one is replaced by C.UTF-8.
  std::setlocale(LC_ALL, "");
  // FLTK draws UTF-8; without a UTF-8 character type (LANG=C) Japanese would not be chosen.
  if (MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
  // A test connection is opened and closed first, so that a missing X display is reported as false
  // before FLTK opens its own connection.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  fl_open_display();
  // Both Helvetica font slots are mapped to a Japanese font, regular and bold.
  Fl::set_font(FL_HELVETICA, " IPAGothic");
  Fl::set_font(FL_HELVETICA_BOLD, "BIPAGothic");
  Fl::scheme("gtk+");
  return true;
}

}  // namespace ks::ui
