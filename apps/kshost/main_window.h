// The host's main window: the open drawing (pan, wheel zoom, fit), a menu bar (File:
// Save, Save As, Quit; Commands: the plug-ins loaded), the running command's prompt line
// and menu, and a status line (what the host waits for, the cursor, progress of long work),
// all in the interface language.
//
// While a command runs, the window is the host's event source once the script (if any)
// is used up: a left click becomes a point, or a pick by the pick aperture where the
// command waits for an element; a right click or Esc is "back" (the command's Esc);
// mouse motion drives the command's rubber band. The selection box takes boxes (left to
// right: wholly inside; right to left: touching) and clicks, Shift takes out again, Enter
// or a right click ends it. Between commands it waits for the person's next menu choice
// (NextChoice): a command, Save, Save As, Undo (Ctrl+Z) or Redo (Ctrl+Y) of whole
// commands, Quit. The close box or Ctrl+Q asks to quit: between commands it is the Quit
// entry; during a command the command gets the abort event, then its end, and the host
// quits when it has ended.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kslib/event_source.h"

namespace ks::ui::forms {
class Frontend;
}

namespace kshost {

class MainWindow : public EventSource {
public:
    // `title` for the title bar, `base_dir` where the raster background is looked for,
    // `commands` the names listed in the Commands menu.
    MainWindow(const std::string& title, const std::string& base_dir, const std::vector<std::string>& commands);
    ~MainWindow() override;
    std::optional<nlohmann::json> Next(const EventWait& wait) override;
    // Shows the drawing as it stands now (after the command has ended, too).
    void Refresh();
    // Shows the whole drawing (after it was loaded).
    void ZoomToFit();
    // Prints where the drawing stands in the window, once ("kshost: view x0 y0 x1 y1 in WxH
    // at (x,y)"), for whoever drives the window (tests with xdotool).
    void TellView();

    // What the person chose from the menus between commands.
    struct Choice {
        enum Kind { kRun, kSave, kSaveAs, kQuit, kUndo, kRedo } kind = kQuit;
        std::size_t command = 0;  // kRun: index into the commands given
    };
    Choice NextChoice();
    // A command runs (File and Commands greyed out) or has ended.
    void CommandStarted(const std::string& name);
    void CommandEnded();
    // The left part of the status line (the rest shows the cursor).
    void SetStatus(const std::string& text);
    void SetTitle(const std::string& title);
    // Long work: "what: N %" in the status line, the window kept alive meanwhile.
    void ShowProgress(const std::string& what, int percent);
    // Keeps the window on the screen, drawn and answering, for `seconds`.
    void Hold(double seconds);
    // An xwd capture of the screen into `path`; false when xwd failed.
    bool Shot(const std::string& path);
    // The host's own questions and messages go through the dialog model's message box
    // (their lines land in the transcript and in the screenshots with the plug-ins' own).
    void SetDialogs(ks::ui::forms::Frontend* dialogs);
    // "Save the changes to NAME?": 1 yes, 2 no, 0 cancel.
    int AskSaveChanges(const std::string& name);
    void Alert(const std::string& text);
    bool Closed() const;

    struct Impl;

private:
    // A message box of the dialog model (IDYES, IDNO, IDOK, IDCANCEL).
    int Ask(const std::string& text, unsigned type);
    // The selection box: clicks and boxes until Enter or a right click.
    nlohmann::json Select();
    std::unique_ptr<Impl> impl_;
};

}  // namespace kshost
