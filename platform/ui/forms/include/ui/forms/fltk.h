// The window front end: each dialog and message box is a modal FLTK window (light-grey
// dialogs, colour swatches with a sunken edge, pictures from bitmap files), sized from its
// template's dialog units; the updater's main window fills the screen with its background.
// Texts are drawn as Windows draws them: "&x" in a label is an underlined x ("&&" an "&"),
// in the proportional IPA P Gothic where the template names a proportional face and in
// the fixed-width IPA Gothic where it names a fixed one. A label wider than its control is
// widened where the dialog leaves room; one that still does not fit is reported in the
// transcript ("layout: ...").
//
// Message boxes show the icon their type asks for (error, question, warning,
// information). Their buttons belong to the system, not to the program: Windows labels
// them in its own language. The stand-in system's language is one setting,
// FltkOptions::system_language; kshost sets it to the interface language of the run,
// setup to Japanese (the updater's texts are Japanese only).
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

enum class SystemLanguage { Japanese, English };

struct FltkOptions {
    bool scripted = false;
    std::vector<std::string> script;
    std::function<void(const std::string&)> transcript;  // may be empty
    double step_delay = 0.4;
    std::string shot_folder;
    SystemLanguage system_language = SystemLanguage::Japanese;
};

class FltkFrontend : public Frontend {
public:
    explicit FltkFrontend(FltkOptions options);
    ~FltkFrontend() override;

    void ShowMainWindow(const std::string& title, const std::string& background) override;
    void WaitForMainWindowClose() override;
    void ShowProgress(int percent, const std::string& label) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int Run(const Template& t, FormProc& proc) override;
    bool failed() const;
    int shots() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Opens the display (once, and keeps it) and sets the fonts; false when there is no display.
bool InitFltkForms();

}  // namespace ks::ui::forms
