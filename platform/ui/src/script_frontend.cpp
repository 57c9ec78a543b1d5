#include "ui/script_frontend.h"

#include <cstdlib>

#include "ui/dib.h"
#include "win32/codepage.h"
#include "win32/paths.h"

namespace ks::ui {
namespace {

const char* KindName(ControlKind k) {
  switch (k) {
    case ControlKind::Static: return "static";
    case ControlKind::Edit: return "edit";
    case ControlKind::ListBox: return "list";
    case ControlKind::Picture: return "picture";
    case ControlKind::Button: return "button";
  }
  return "?";
}

}  // namespace

std::string QuoteText(const std::string& sjis) {
  std::string out = "\"";
  // The text is converted to UTF-8 first and then escaped byte by byte; for example a"b is written
  // as "a\"b" and a CR LF pair as \r\n.
  for (char c : win32::SjisToUtf8(sjis)) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string DescribePicture(const std::string& path) {
  // Only the file name part is shown; an empty path shows "(none)". The size comes from loading
  // the file with the same loader the FLTK front end draws with.
  std::string name = win32::SjisToUtf8(std::string(win32::FileNamePart(path)));
  if (name.empty()) name = "(none)";
  auto img = LoadBitmapFile(path);
  if (!img) return name + " not drawn";
  return name + " " + std::to_string(img->width) + "x" + std::to_string(img->height);
}

void DumpControls(std::ostream& out, const Dialog& d, const std::vector<ControlState>* previous) {
  const auto& now = d.controls();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const ControlState& c = now[i];
    if (previous != nullptr) {
      // previous must be a copy of the same dialog's controls, since it is matched by position.
      const ControlState& p = (*previous)[i];
      if (p.text == c.text && p.items == c.items && p.selection == c.selection && p.picture == c.picture) continue;
    }
    out << "  " << (c.tmpl.id == IDC_STATIC ? std::string("-") : std::to_string(c.tmpl.id)) << " "
        << KindName(c.tmpl.kind) << " ";
    if (c.tmpl.kind == ControlKind::ListBox) {
      out << "[";
      for (std::size_t k = 0; k < c.items.size(); ++k)
        out << (k ? " " : "") << (static_cast<int>(k) == c.selection ? "*" : "") << QuoteText(c.items[k]);
      out << "]";
    } else if (c.tmpl.kind == ControlKind::Picture) {
      out << DescribePicture(c.picture);
    } else {
      out << QuoteText(c.text);
    }
    out << "\n";
  }
}

bool ApplyToDialog(const ScriptAction& a, Dialog& d, DialogProc& proc) {
  if (a.kind != ScriptAction::Kind::Dialog || a.resourceId != d.tmpl().resourceId) return false;
  if (a.verb == "close") {
    // close goes through the proc as an IDCANCEL click, so it may react; the dialog is ended
    // anyway if it stays open.
    d.Command(proc, IDCANCEL, Notify::Clicked);
    if (!d.ended()) d.EndDialog(IDCANCEL);
    return true;
  }
  ControlState* c = d.Control(a.control);
  if (c == nullptr) return false;
  if (a.verb == "click" && c->tmpl.kind == ControlKind::Button) {
    d.Command(proc, a.control, Notify::Clicked);
    return true;
  }
  if ((a.verb == "select" || a.verb == "dblclick") && c->tmpl.kind == ControlKind::ListBox) {
    // The item is matched by its exact text, converted to Shift-JIS; with duplicate texts the
    // first one is used.
    int index = d.FindItem(a.control, win32::Utf8ToSjis(a.text));
    if (index < 0) return false;
    d.SetCurSel(a.control, index);
    // SelChange always comes first, then DblClick for a double click.
    d.Command(proc, a.control, Notify::SelChange);
    if (a.verb == "dblclick") d.Command(proc, a.control, Notify::DblClick);
    return true;
  }
  if (a.verb == "type" && c->tmpl.kind == ControlKind::Edit && (c->tmpl.style & kReadOnly) == 0) {
    // Typing only sets the text; no notification reaches the proc.
    c->text = win32::Utf8ToSjis(a.text);
    return true;
  }
  return false;
}

// Writes what a user would have seen as transcript text and answers each prompt from the next
// script line, with no window at all. MessageBox and RunDialog each consume script lines through
// ScriptReader; ApplyToDialog turns a dialog line into model changes and proc notifications, and
// DumpControls writes the controls, all of them on opening and then only those that differ from a
// copy taken before each action. Mismatch stops the reader, so every later prompt takes its
// end-of-script answer. QuoteText, DescribePicture and ApplyToDialog are also used by the FLTK
// front end, so both write the same kinds of transcript lines.
ScriptFrontend::ScriptFrontend(std::istream& script, std::ostream& transcript) : script_(&script), out_(transcript) {}

void ScriptFrontend::Mismatch(const ScriptAction& a, const std::string& expected) {
  out_ << "script: \"" << a.line << "\" does not fit " << expected << "; treated as the end of the script\n";
  failed_ = true;
  script_.Stop();
}

void ScriptFrontend::ShowMainWindow(const std::string& title, const std::string& backgroundPath) {
  out_ << "window " << QuoteText(title) << " background " << DescribePicture(backgroundPath) << "\n";
}

int ScriptFrontend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  out_ << "msgbox " << QuoteText(caption) << " " << QuoteText(text) << " " << ButtonsOf(type) << "\n";
  int answer = DefaultAnswer(type);
  if (auto a = script_.Next()) {
    int wanted = a->kind == ScriptAction::Kind::MsgBox ? AnswerFor(a->answer, type) : 0;
    if (wanted != 0) answer = wanted;
    else Mismatch(*a, "this message box");
  }
  out_ << "msgbox -> " << AnswerName(answer) << "\n";
  return answer;
}

int ScriptFrontend::RunDialog(const DialogTemplate& t, DialogProc& proc) {
  Dialog d(t);
  proc.OnInit(d);
  out_ << "dialog " << t.resourceId << " " << QuoteText(d.caption()) << " open\n";
  DumpControls(out_, d, nullptr);
  while (!d.ended()) {
    auto a = script_.Next();
    if (!a) {
      out_ << "dialog " << t.resourceId << " close (end of script)\n";
      d.Command(proc, IDCANCEL, Notify::Clicked);
      if (!d.ended()) d.EndDialog(IDCANCEL);
      break;
    }
    // A copy taken before the action, so that only controls it changed are dumped afterwards.
    std::vector<ControlState> before = d.controls();
    if (!ApplyToDialog(*a, d, proc)) {
      Mismatch(*a, "dialog " + std::to_string(t.resourceId));
      continue;
    }
    out_ << a->line << "\n";
    DumpControls(out_, d, &before);
  }
  out_ << "dialog " << t.resourceId << " closed " << d.result() << "\n";
  return d.result();
}

void ScriptFrontend::WaitForMainWindowClose() {
  if (auto a = script_.Next(); a && a->kind != ScriptAction::Kind::Close) Mismatch(*a, "the main window");
  out_ << "window closed\n";
}

}  // namespace ks::ui
