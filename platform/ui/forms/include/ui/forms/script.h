// The script front end: answers message boxes and dialogs from a list of script lines
// and reports what a user would have seen, line by line, for tests and unattended runs.
// The same lines drive the window front end (ui/forms/fltk.h), and both write the same
// transcript.
//
// Script lines (blank lines and lines starting with # are skipped), consumed in order:
//   msgbox ok | msgbox cancel | msgbox yes | msgbox no
//   dialog <name> click <control id>                a button or a radio button
//   dialog <name> select <control id> <item text>   choose an item of a list or combo box
//   dialog <name> dblclick <control id> <item text> double-click an item of a list box
//   dialog <name> type <control id> <text>          the text of an edit field or of an
//                                                   editable combo box (edit-change sent)
//   dialog <name> close                             closed with ESC or the close box
//   close                                           closes the main window
// <name> is the template's resource name: "DIALOGBOX_2", or the number of a numbered
// resource ("132"). Texts are UTF-8. When the script has run out, a dialog is closed
// (IDCANCEL), a message box answers Cancel (or No, or OK when it has no other button) and
// the main window is closed, so a run always ends. A line that does not fit what is on the
// screen (another dialog, a control that is missing, hidden, disabled or read-only, an
// item that is not in the list) is reported and makes failed() true; it is then handled as
// if the script had run out.
//
// Transcript lines:
//   window "<title>" background <picture>           the main window is shown
//   window closed
//   dialog <name> "<caption>" open                  then one line per control:
//     <id or -> <kind> "<text>" [sel <i> of <n>] [["item" ...]] [checked|unchecked]
//              [#RRGGBB] [disabled] [hidden]
//     <id> picture <file> <w>x<h>  |  <id> picture <file> not drawn
//   <script line>                                   as it was applied; then the controls
//                                                   that changed, in the same form
//   dialog <name> close (end of script)
//   dialog <name> closed <result>
//   msgbox "<caption>" "<text>" [OK|OK Cancel|Yes No|Yes No Cancel] [error|question|warning|information]
//   msgbox -> OK|Cancel|Yes|No
//   script: "<line>" does not fit <what>; treated as the end of the script
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui/forms/form.h"

namespace ks::ui::forms {

struct ScriptLine {
    enum class Kind { MsgBox, Dialog, Close, Unknown };
    Kind kind = Kind::Unknown;
    std::string line;    // as written
    std::string answer;  // msgbox
    std::string dialog;  // dialog name
    std::string verb;    // click, select, dblclick, type, close
    int control = 0;
    std::string text;  // UTF-8
};

// Parses one line (nullopt-like Unknown kind for lines that are not understood).
ScriptLine ParseScriptLine(const std::string& line);

class ScriptFrontend : public Frontend {
public:
    using Sink = std::function<void(const std::string&)>;
    ScriptFrontend(std::vector<std::string> lines, Sink out);

    void ShowMainWindow(const std::string& title, const std::string& background) override;
    void WaitForMainWindowClose() override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int Run(const Template& t, FormProc& proc) override;

    bool failed() const { return failed_; }
    // Script lines not used when the command ended.
    std::size_t remaining() const;

private:
    bool Next(ScriptLine& out);
    void Mismatch(const ScriptLine& l, const std::string& expected);

    std::vector<std::string> lines_;
    std::size_t pos_ = 0;
    bool stopped_ = false;
    bool failed_ = false;
    Sink out_;
};

// A text as the transcripts show it: UTF-8 in double quotes, CR, LF, tab, quote and
// backslash escaped; the control bytes 0x1E and 0x1F as \x1e and \x1f.
std::string Quote(const std::string& sjis);
// Transcript lines of the controls (all, or those that differ from `previous`).
void DumpControls(const ScriptFrontend::Sink& out, const Form& f, const std::vector<ControlState>* previous);
// Applies one scripted action to an open dialog; false (nothing done) when it does not fit.
bool ApplyToForm(const ScriptLine& l, Form& f, FormProc& proc);
// The answer to a message box for "ok", "cancel", "yes", "no", when the box offers it; else 0.
int AnswerFor(const std::string& answer, unsigned type);
// The answer when there is no script line: the way out that changes nothing.
int DefaultAnswer(unsigned type);
const char* AnswerName(int id);
std::string ButtonsOf(unsigned type);
// A picture as the transcripts show it: "name WxH" or "name not drawn".
std::string DescribePicture(const std::string& path);
// The transcript line of the main window.
std::string WindowLine(const std::string& title, const std::string& background);

}  // namespace ks::ui::forms
