// What a program asked of its user interface, recorded on Linux under the script front end
// and played back on Windows through the Win32 front end: every dialog (its template, the
// Form before and after each call of its procedure, the message boxes and dialogs the
// procedure opened meanwhile), every message box with its answer, the main window. The
// playback procedure checks that the Form it is given (read from the real controls) holds
// what the recorded procedure saw, then makes the recorded changes; so the same script
// lines must reach the real controls and come back as the same transcript.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/forms/form.h"
#include "ui/forms/save_file.h"

namespace windialogs {

namespace forms = ks::ui::forms;

struct FormState {
    std::string caption;
    int focus = 0;
    bool ended = false;
    int result = 0;
    std::vector<forms::ControlState> controls;  // tmpl not kept (the template has it)
};

struct Event;

struct Call {  // one call of the procedure: OnInit (id 0, code -1) or OnCommand
    int id = 0;
    int code = -1;
    bool handled = false;
    FormState before, after;
    std::vector<Event> nested;
};

struct DialogRecord {
    forms::Template tmpl;
    std::vector<Call> calls;  // OnInit first
};

struct Event {
    enum class Kind { MsgBox, Dialog, Window, WindowClosed, SaveDialog };
    Kind kind = Kind::MsgBox;
    std::string text, caption;  // msgbox text and caption; window title and background
    unsigned type = 0;
    int answer = 0;  // msgbox answer, dialog result, save-dialog result
    std::shared_ptr<DialogRecord> dialog;
    // Save dialog: the request (the template is in dialog->tmpl, the hook's calls in
    // dialog->calls) and the chosen name.
    forms::SaveFileRequest request;
    std::string chosen_title;
};

struct Flow {
    std::string name;
    bool compare_transcript = true;
    std::vector<std::string> script;
    std::vector<std::string> transcript;  // the script front end's
    std::vector<Event> events;
};

FormState Capture(const forms::Form& f);

void Write(std::ostream& out, const std::vector<Flow>& flows);
// nullopt on a malformed file (with the reason in *error).
std::optional<std::vector<Flow>> Read(std::istream& in, std::string* error);

}  // namespace windialogs
