// The script front end: answers message boxes and dialogs from a script and writes what a user
// would have seen to a transcript, for tests and unattended updates. Both are UTF-8 text.
//
// Script lines (blank lines and lines starting with # are skipped), consumed in order:
//   msgbox ok | msgbox cancel | msgbox yes | msgbox no
//   dialog <resource id> click <control id>
//   dialog <resource id> select <control id> <item text>     selection change in a list box
//   dialog <resource id> dblclick <control id> <item text>   double click on a list item
//   dialog <resource id> type <control id> <text>            the text of an edit field
//   dialog <resource id> close                               closed with ESC or the close box
//   close                                                    closes the main window
// When the script has run out, a dialog is closed (IDCANCEL), a message box answers Cancel
// (or No, or OK when it has no other button), and the main window is closed; so an unattended
// run always ends. A line that does not fit what is on the screen is reported in the
// transcript and makes failed() true; it is then handled as if the script had run out.
#pragma once
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "ui/frontend.h"
#include "ui/script.h"

namespace ks::ui {

class ScriptFrontend : public Frontend {
 public:
  ScriptFrontend(std::istream& script, std::ostream& transcript);

  void ShowMainWindow(const std::string& title, const std::string& backgroundPath) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  int RunDialog(const DialogTemplate& t, DialogProc& proc) override;
  void WaitForMainWindowClose() override;

  bool failed() const { return failed_; }

 private:
  void Mismatch(const ScriptAction& a, const std::string& expected);

  ScriptReader script_;
  std::ostream& out_;
  bool failed_ = false;
};

// A text as the transcripts show it: UTF-8 in double quotes, CR, LF, tab, quote and
// backslash escaped.
std::string QuoteText(const std::string& sjis);
// A picture as the transcripts show it: "name WxH" or "name not drawn".
std::string DescribePicture(const std::string& path);
// Applies one scripted action to an open dialog; false (with nothing done) when the action
// does not fit the dialog.
bool ApplyToDialog(const ScriptAction& a, Dialog& d, DialogProc& proc);
// Transcript lines of the controls (all, or those that differ from `previous`).
void DumpControls(std::ostream& out, const Dialog& d, const std::vector<ControlState>* previous);

}  // namespace ks::ui
