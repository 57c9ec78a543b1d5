// The host's main window: the open drawing (pan, wheel zoom, fit), a menu bar (File:
// Save, Save As, Quit; Commands: the plug-ins loaded), the running command's prompt line
// and menu, and a status line (what the host waits for, the cursor, progress of long work).
//
// While a command runs, the window is the host's event source once the script (if any)
// is used up: a left click becomes a point, or a pick by the pick aperture where the
// command waits for an element; a left drag is the selection box's rectangle; a right
// click or Esc is "back" while the command waits for an event and cancels a selection;
// mouse motion drives the command's rubber band. Between commands it waits for the
// person's next menu choice (NextChoice). The close box asks to quit: between commands it
// is the Quit entry; during a command it cancels first and quits when the command ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kslib/event_source.h"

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
        enum Kind { kRun, kSave, kSaveAs, kQuit } kind = kQuit;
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
    // "Save the changes to NAME?": 1 yes, 2 no, 0 cancel.
    int AskSaveChanges(const std::string& name);
    void Alert(const std::string& text);
    bool Closed() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kshost
