// The host's main window: the open drawing (pan, wheel zoom, fit), the command's prompt
// line and a status line. It is the host's event source once the script (if any) is used
// up: a left click becomes a point, or a pick by the pick aperture where the command
// waits for an element; a left drag is the selection box's rectangle; a right click or
// Esc is "back" while the command waits for an event and cancels a selection; mouse
// motion drives the command's rubber band. Closing the window ends the command's input.
#pragma once

#include <memory>

#include "kslib/event_source.h"

namespace kshost {

class MainWindow : public EventSource {
public:
    // `title` for the title bar, `base_dir` where the raster background is looked for.
    MainWindow(const std::string& title, const std::string& base_dir);
    ~MainWindow() override;
    std::optional<nlohmann::json> Next(const EventWait& wait) override;
    // Shows the drawing as it stands now (after the command has ended, too).
    void Refresh();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kshost
