// Where the host's events come from. The event script (host.h) is read first; once its
// steps are used up, the host asks the event source set here for more steps, in the
// script's own form ({"point": [x, y]}, {"pick": [x, y], "aperture": a},
// {"select": {"rect": [...]}}, {"answer": "yes"}, "back", "cancel", {"cursor": [x, y]},
// {"menu": id}, ...). The host window is such a source: a click there becomes the same
// step a script would hold, so both run through one event path and one transcript.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/element_record.h"
#include "framework/events.h"
#include "kslib/host.h"

namespace kshost {

// What the command waits for when the host asks for the next step.
struct EventWait {
    enum Kind { kEvent, kSelection, kAnswer };
    Kind kind = kEvent;
    std::uint32_t mask = 0;  // KSEV_ bits of the waiting KsGET_EVENT
    std::string text;        // kAnswer: the question (UTF-8)
};

class EventSource {
public:
    virtual ~EventSource() = default;
    // The next step; nullopt when the source has no more (the command then gets
    // KSEV_END, a cancelled selection or the safe answer).
    virtual std::optional<nlohmann::json> Next(const EventWait& wait) = 0;
};

// The source asked once the script's steps are used up (nullptr: none, the default).
KS_HOST_API void SetEventSource(EventSource* source);

// Called once for each step of the script, just before the command gets it, with what the
// command waits for (a window playing a script shows the drawing there). Empty: none.
using StepObserver = std::function<void(const EventWait& wait, const nlohmann::json& step)>;
KS_HOST_API void SetStepObserver(StepObserver observer);

// Percent done of long host work (loading a large drawing, a command walking through it):
// with a sink set, the work is told there, (what, 0..100), instead of on the terminal.
// Empty: the terminal, as before.
using ProgressSink = std::function<void(const std::string& what, int percent)>;
KS_HOST_API void SetProgressSink(ProgressSink sink);

// What the host window shows over the drawing while the command runs.
struct HostDisplay {
    std::string prompt;  // UTF-8
    std::vector<std::uint32_t> highlighted;
    int highlight_colour = 0;
    std::vector<std::uint32_t> erased;
    std::vector<std::pair<KsElement, int>> temporary;  // record, colour number
    std::vector<KsElement> rubber;                      // the last rubber-band figure shown
    std::vector<std::pair<std::int32_t, std::string>> menu;  // id (0 separator), UTF-8; empty when off
    // Radio buttons of the property boxes shown: box title, control id, labels, choice.
    struct Radio {
        std::string box;
        std::int32_t id = 0;
        std::vector<std::string> labels;
        std::int32_t value = 0;
    };
    std::vector<Radio> radios;
};
KS_HOST_API HostDisplay CurrentDisplay();
// Forgets the rubber band shown last (a command has ended, or no longer asks for it).
KS_HOST_API void ForgetRubber();

// The elements a selection step takes, in the order taken, with the search mask of the
// selection box now open: a list of element ids, {"rect": [x0, y0, x1, y1], "kind": k}, or
// {"parts": [part, ...]}, each part such a rect with "first": true (only the first element
// found, as a click picks) and "remove": true (taken out again, as Shift+click does).
// "kind" is the search kind (1 wholly inside, 3 touching); default the box's own.
KS_HOST_API std::vector<std::uint32_t> SelectionOf(const nlohmann::json& select);

}  // namespace kshost

namespace kslib {
// True when a step stands at S().step, asking the event source when the script is used up.
bool MoreSteps(const kshost::EventWait& wait);
// KsRUB_DSPALL shows the figure: kept for the host window until the next one.
void NoteRubberShown(const std::vector<KsElement>& figure);
// The search mask of the selection box being answered (SelectionOf uses it).
void NoteSelectionMask(const KsSerchMask& mask);
// Whether a selection step is well formed; the reason in *why when not.
bool SelectionStepValid(const nlohmann::json& select, std::string* why);
}  // namespace kslib
