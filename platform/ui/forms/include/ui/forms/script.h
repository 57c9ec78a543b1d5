// The script front end: answers message boxes and dialogs from a list of script lines
// and reports what a user would have seen, line by line, for tests and unattended runs.
//
// Script lines (blank lines and lines starting with # are skipped), consumed in order:
//   msgbox ok | msgbox cancel | msgbox yes | msgbox no
//   dialog <name> click <control id>
//   dialog <name> select <control id> <item text>   choose an item of a list or combo box
//   dialog <name> type <control id> <text>          the text of an edit field or of an
//                                                   editable combo box (edit-change sent)
//   dialog <name> close                             closed with ESC or the close box
// Texts are UTF-8. When the script has run out, a dialog is closed (IDCANCEL) and a
// message box answers Cancel (or No, or OK when it has no other button), so a run always
// ends. A line that does not fit what is on the screen (another dialog, a control that is
// missing, hidden or disabled, an item that is not in the list) is reported and makes
// failed() true; it is then handled as if the script had run out.
#pragma once

#include "ui/script.h"
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui/forms/form.h"

namespace ks::ui::forms {

struct ScriptLine {
    enum class Kind { MsgBox, Dialog, Unknown };
    Kind kind = Kind::Unknown;
    std::string line;    // as written
    std::string answer;  // msgbox
    std::string dialog;  // dialog name
    std::string verb;    // click, select, type, close
    int control = 0;
    std::string text;  // UTF-8
};

// Parses one line (nullopt-like Unknown kind for lines that are not understood).
ScriptLine ParseScriptLine(const std::string& line);

class ScriptFrontend : public Frontend {
public:
    using Sink = std::function<void(const std::string&)>;
    ScriptFrontend(std::vector<std::string> lines, Sink out);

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
// Message-box answers are the same as in the updater's dialog layer.
using ks::ui::AnswerFor;
using ks::ui::AnswerName;
using ks::ui::DefaultAnswer;
std::string ButtonsOf(unsigned type);

}  // namespace ks::ui::forms
