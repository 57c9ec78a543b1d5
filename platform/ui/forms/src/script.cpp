/*
 * Parses script lines into ScriptLine records and plays forms from them without any window,
 * writing a text transcript of what a user would see. ScriptFrontend gives out the script's lines
 * one at a time through Next, skipping blank lines and lines starting with '#'. Each request (a
 * message box, a dialog run, waiting for the main window to close) takes the lines it needs. A
 * line that does not fit the request sets failed_ and stops the script, and from then on every
 * request behaves as if the script had ended. Run opens a Form, dumps every control once, then
 * applies one line at a time and dumps only the controls whose state changed.
 */
#include "ui/forms/script.h"

#include <cstdio>
#include <sstream>

#include "ui/forms/dib.h"
#include "win32/codepage.h"
#include "win32/paths.h"

namespace ks::ui::forms {

// Accepts "msgbox ANSWER", "close", "dialog NAME close" and "dialog NAME
// click|select|dblclick|type CONTROL [TEXT]"; any other shape returns with kind left as the
// ScriptLine was built. Example: "  dialog SAVE type 1001 a b\r" gives line "dialog SAVE type 1001
// a b", dialog "SAVE", verb "type", control 1001 and text "a b".
ScriptLine ParseScriptLine(const std::string& raw) {
    ScriptLine l;
    std::string line = raw;
    // Scripts saved with CR LF endings would otherwise carry the CR into the last token or into
    // the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    l.line = first == std::string::npos ? std::string() : line.substr(first);
    std::istringstream in(l.line);
    std::string head;
    in >> head;
    if (head == "msgbox") {
        in >> l.answer;
        std::string rest;
        // A second token after the answer makes the line invalid, so "msgbox ok now" does not
        // count as a message-box line.
        if (!l.answer.empty() && !(in >> rest)) l.kind = ScriptLine::Kind::MsgBox;
        return l;
    }
    if (head == "close") {
        std::string rest;
        // A bare "close" is the only form accepted; "close x" stays unrecognised.
        if (!(in >> rest)) l.kind = ScriptLine::Kind::Close;
        return l;
    }
    if (head != "dialog") return l;
    in >> l.dialog >> l.verb;
    if (l.dialog.empty() || l.verb.empty()) return l;
    if (l.verb == "close") {
        l.kind = ScriptLine::Kind::Dialog;
        return l;
    }
    if (l.verb != "click" && l.verb != "select" && l.verb != "dblclick" && l.verb != "type") return l;
    // When no control token can be read, the dialog line stays unrecognised.
    if (!(in >> l.control)) return l;
    std::getline(in, l.text);
    // getline keeps the single separating space, and only that one is dropped; further leading
    // spaces stay part of the typed or selected text.
    if (!l.text.empty() && l.text[0] == ' ') l.text.erase(0, 1);
    // A click takes no text, so "click 1 extra" is rejected rather than ignoring the extra words.
    if (l.verb == "click" && !l.text.empty()) return l;
    l.kind = ScriptLine::Kind::Dialog;
    return l;
}

// Converts to UTF-8 first, so multibyte characters pass through the default branch byte by byte;
// only the listed control characters, quotes and backslashes are escaped, and the result is
// wrapped in double quotes.
std::string Quote(const std::string& sjis) {
    std::string out = "\"";
    for (char c : win32::SjisToUtf8(sjis)) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\x1e': out += "\\x1e"; break;
            case '\x1f': out += "\\x1f"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

namespace {

// Returns "?" for a value outside the listed enumerators.
const char* KindName(Kind k) {
    switch (k) {
        case Kind::Static: return "static";
        case Kind::GroupBox: return "group";
        case Kind::Button: return "button";
        case Kind::Radio: return "radio";
        case Kind::Edit: return "edit";
        case Kind::DropList: return "droplist";
        case Kind::DropCombo: return "combo";
        case Kind::ListBox: return "list";
        case Kind::Swatch: return "swatch";
        case Kind::Picture: return "picture";
    }
    return "?";
}

// Compares every displayed field but not tmpl, which never changes for a given control.
bool SameState(const ControlState& a, const ControlState& b) {
    return a.text == b.text && a.items == b.items && a.selection == b.selection && a.checked == b.checked &&
           a.enabled == b.enabled && a.visible == b.visible && a.colour == b.colour && a.picture == b.picture;
}

// Builds one transcript line, for example `  1001 list "a" sel 0 of 2 ["a" "b"]`. Controls with id
// IDC_STATIC print "-" instead of a number. Pictures show the file description instead of text.
// Drop lists and combos show only the selection and the count, and only list boxes print their
// items.
std::string Describe(const ControlState& c) {
    std::string s = "  " + (c.tmpl.id == IDC_STATIC ? std::string("-") : std::to_string(c.tmpl.id)) + " " +
                    KindName(c.tmpl.kind) + " " +
                    (c.tmpl.kind == Kind::Picture ? DescribePicture(c.picture) : Quote(c.text));
    const bool listy = c.tmpl.kind == Kind::ListBox || c.tmpl.kind == Kind::DropList || c.tmpl.kind == Kind::DropCombo;
    if (listy) {
        s += " sel ";
        s += std::to_string(c.selection);
        s += " of ";
        s += std::to_string(c.items.size());
        if (c.tmpl.kind == Kind::ListBox) {
            s += " [";
            for (std::size_t k = 0; k < c.items.size(); ++k) {
                if (k != 0) s += ' ';
                s += Quote(c.items[k]);
            }
            s += "]";
        }
    }
    if (c.tmpl.kind == Kind::Radio) s += c.checked ? " checked" : " unchecked";
    if (c.colour) {
        char rgb[16];
        // colour holds red in the low byte, so 0x00FF8000 prints " #0080FF": red 0x00, green 0x80,
        // blue 0xFF.
        std::snprintf(rgb, sizeof rgb, " #%02X%02X%02X", *c.colour & 0xFF, (*c.colour >> 8) & 0xFF,
                      (*c.colour >> 16) & 0xFF);
        s += rgb;
    }
    if (!c.enabled) s += " disabled";
    if (!c.visible) s += " hidden";
    return s;
}

}  // namespace

// With previous null every control is written. Otherwise previous is matched by index and must
// hold at least as many entries as the form; Run's copy taken before the step meets this.
void DumpControls(const ScriptFrontend::Sink& out, const Form& f, const std::vector<ControlState>* previous) {
    const auto& now = f.controls();
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (previous != nullptr && SameState((*previous)[i], now[i])) continue;
        out(Describe(now[i]));
    }
}

// Carries out a dialog line directly on the Form, with no window. It returns false when the line
// names another dialog, an unknown, disabled or hidden control, or a verb that does not suit the
// control's kind.
bool ApplyToForm(const ScriptLine& l, Form& f, FormProc& proc) {
    if (l.kind != ScriptLine::Kind::Dialog || l.dialog != f.tmpl().name) return false;
    if (l.verb == "close") {
        // The procedure gets the Cancel click first so it can react. The dialog is ended here only
        // if the procedure left it open.
        f.Command(proc, IDCANCEL, Notify::Clicked);
        if (!f.ended()) f.EndDialog(IDCANCEL);
        return true;
    }
    ControlState* c = f.Control(l.control);
    if (c == nullptr || !c->enabled || !c->visible) return false;
    if (l.verb == "click" && (c->tmpl.kind == Kind::Button || c->tmpl.kind == Kind::Radio)) {
        f.Command(proc, l.control, Notify::Clicked);
        return true;
    }
    const bool listy = c->tmpl.kind == Kind::ListBox || c->tmpl.kind == Kind::DropList || c->tmpl.kind == Kind::DropCombo;
    if ((l.verb == "select" && listy) || (l.verb == "dblclick" && c->tmpl.kind == Kind::ListBox)) {
        // The script text is UTF-8 while the items are Shift-JIS. A negative index means no item
        // matched, and that counts as a mismatch.
        const int index = f.FindItem(l.control, win32::Utf8ToSjis(l.text));
        if (index < 0) return false;
        f.Select(l.control, index);
        f.Command(proc, l.control, Notify::SelChange);
        // The double click follows the selection change, as with a real list box, but it is
        // skipped when the selection change already ended the dialog.
        if (l.verb == "dblclick" && !f.ended()) f.Command(proc, l.control, Notify::DblClick);
        return true;
    }
    const bool typable = (c->tmpl.kind == Kind::Edit && !c->tmpl.read_only) || c->tmpl.kind == Kind::DropCombo;
    if (l.verb == "type" && typable) {
        // The text is stored before the notification, so the procedure reads the new text.
        c->text = win32::Utf8ToSjis(l.text);
        f.Command(proc, l.control, Notify::EditChange);
        return true;
    }
    return false;
}

// The low four bits pick the buttons and the next four pick the icon, so MB_YESNO |
// MB_ICONQUESTION gives "[Yes No] question". Unlisted button codes print as "[OK]".
std::string ButtonsOf(unsigned type) {
    std::string s;
    switch (type & 0xF) {
        case MB_OKCANCEL: s = "[OK Cancel]"; break;
        case MB_YESNO: s = "[Yes No]"; break;
        case MB_YESNOCANCEL: s = "[Yes No Cancel]"; break;
        default: s = "[OK]";
    }
    switch (type & 0xF0) {
        case MB_ICONERROR: s += " error"; break;
        case MB_ICONQUESTION: s += " question"; break;
        case MB_ICONWARNING: s += " warning"; break;
        case MB_ICONINFORMATION: s += " information"; break;
        default: break;
    }
    return s;
}

// Returns 0 when the box does not offer the named answer, for example "ok" on a Yes/No box;
// callers treat 0 as a mismatch.
int AnswerFor(const std::string& answer, unsigned type) {
    const unsigned buttons = type & 0xF;
    if (answer == "ok" && (buttons == MB_OK || buttons == MB_OKCANCEL)) return IDOK;
    const bool yes_no = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    if (answer == "cancel" && (buttons == MB_OKCANCEL || buttons == MB_YESNOCANCEL)) return IDCANCEL;
    if (answer == "yes" && yes_no) return IDYES;
    if (answer == "no" && yes_no) return IDNO;
    return 0;
}

// The answer used when the script has ended or did not fit: Cancel where the box offers it,
// otherwise No, otherwise OK.
int DefaultAnswer(unsigned type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL: return IDCANCEL;
        case MB_YESNO: return IDNO;
        default: return IDOK;
    }
}

const char* AnswerName(int id) {
    switch (id) {
        case IDOK: return "OK";
        case IDCANCEL: return "Cancel";
        case IDYES: return "Yes";
        case IDNO: return "No";
        default: return "?";
    }
}

// Gives "(none)" for an empty name part, and "not drawn" when LoadBitmapFile cannot read the file.
std::string DescribePicture(const std::string& path) {
    std::string name = win32::SjisToUtf8(win32::FileNamePart(path));
    if (name.empty()) name = "(none)";
    const auto img = LoadBitmapFile(path);
    if (!img) return name + " not drawn";
    return name + " " + std::to_string(img->width) + "x" + std::to_string(img->height);
}

std::string WindowLine(const std::string& title, const std::string& background) {
    return "window " + Quote(title) + " background " + DescribePicture(background);
}

ScriptFrontend::ScriptFrontend(std::vector<std::string> lines, Sink out)
    : lines_(std::move(lines)), out_(std::move(out)) {}

// Counts the lines from pos_ on that Next would still return, using the same skip rule; it does
// not look at stopped_.
std::size_t ScriptFrontend::remaining() const {
    std::size_t n = 0;
    for (std::size_t i = pos_; i < lines_.size(); ++i) {
        const auto first = lines_[i].find_first_not_of(" \t\r");
        if (first != std::string::npos && lines_[i][first] != '#') ++n;
    }
    return n;
}

// Once stopped_ is set it stays set, so every later call returns false without reading further
// lines.
bool ScriptFrontend::Next(ScriptLine& out) {
    if (stopped_) return false;
    while (pos_ < lines_.size()) {
        const std::string& raw = lines_[pos_++];
        const auto first = raw.find_first_not_of(" \t\r");
        if (first == std::string::npos || raw[first] == '#') continue;
        out = ParseScriptLine(raw);
        return true;
    }
    stopped_ = true;
    return false;
}

void ScriptFrontend::Mismatch(const ScriptLine& l, const std::string& expected) {
    // The line is reported and then dropped; setting stopped_ makes every following request take
    // its end-of-script path.
    out_("script: \"" + l.line + "\" does not fit " + expected + "; treated as the end of the script");
    failed_ = true;
    stopped_ = true;
}

void ScriptFrontend::ShowMainWindow(const std::string& title, const std::string& background) {
    out_(WindowLine(title, background));
}

void ScriptFrontend::WaitForMainWindowClose() {
    ScriptLine l;
    // An ended script is accepted as closing the window; only a line other than "close" is a
    // mismatch.
    if (Next(l) && l.kind != ScriptLine::Kind::Close) Mismatch(l, "the main window");
    out_("window closed");
}

int ScriptFrontend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    out_("msgbox " + Quote(caption) + " " + Quote(text) + " " + ButtonsOf(type));
    // The default stays when the script has ended or the line does not fit.
    int answer = DefaultAnswer(type);
    ScriptLine l;
    if (Next(l)) {
        const int wanted = l.kind == ScriptLine::Kind::MsgBox ? AnswerFor(l.answer, type) : 0;
        if (wanted != 0) answer = wanted;
        else Mismatch(l, "this message box");
    }
    out_(std::string("msgbox -> ") + AnswerName(answer));
    return answer;
}

int ScriptFrontend::Run(const Template& t, FormProc& proc) {
    Form f(t);
    proc.OnInit(f);
    // OnInit runs before the "open" line, so the caption and the first dump show what the
    // procedure set up.
    out_("dialog " + t.name + " " + Quote(f.caption()) + " open");
    DumpControls(out_, f, nullptr);
    while (!f.ended()) {
        ScriptLine l;
        if (!Next(l)) {
            out_("dialog " + t.name + " close (end of script)");
            f.Command(proc, IDCANCEL, Notify::Clicked);
            if (!f.ended()) f.EndDialog(IDCANCEL);
            break;
        }
        out_(l.line);
        // A copy of the state before the step, so only the controls the step changed are dumped.
        const std::vector<ControlState> before = f.controls();
        if (!ApplyToForm(l, f, proc)) {
            Mismatch(l, "dialog " + t.name);
            // After the mismatch Next returns false, so the next loop pass takes the end-of-script
            // path and cancels the dialog.
            continue;
        }
        DumpControls(out_, f, &before);
    }
    out_("dialog " + t.name + " closed " + std::to_string(f.result()));
    return f.result();
}

}  // namespace ks::ui::forms
