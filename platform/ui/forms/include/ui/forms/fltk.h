// The window front end of the plug-ins' dialogs: each dialog and message box is a modal
// FLTK window (Japanese in the IPA Gothic font, light-grey dialogs, colour swatches with a
// sunken edge), sized from its template's dialog units.
//
// With script lines (the format of ui/forms/script.h) the windows answer themselves: each
// one is shown, held for step_delay seconds, captured with xwd into shot_folder (when set),
// and then given the next line; so a run under Xvfb shows and records every dialog.
// The transcript gets the same lines as the script front end writes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/forms/form.h"

namespace ks::ui::forms {

struct FltkOptions {
    bool scripted = false;
    std::vector<std::string> script;
    std::function<void(const std::string&)> transcript;  // may be empty
    double step_delay = 0.4;
    std::string shot_folder;
};

class FltkFrontend : public Frontend {
public:
    explicit FltkFrontend(FltkOptions options);
    ~FltkFrontend() override;

    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int Run(const Template& t, FormProc& proc) override;
    bool failed() const;
    int shots() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Opens the display and sets the fonts; false when there is no display.
bool InitFltkForms();

}  // namespace ks::ui::forms
