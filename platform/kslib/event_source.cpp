// The host's event source after the script, and the display state the host window draws.
#include "kslib/event_source.h"

#include "host_state.h"

namespace {
kshost::EventSource* g_source = nullptr;
std::vector<KsElement> g_rubber_shown;
kshost::StepObserver g_observer;
std::size_t g_observed = 0;  // the script step told last, plus one
}  // namespace

namespace kslib {

bool MoreSteps(const kshost::EventWait& wait) {
    if (S().step < S().steps.size()) {
        if (g_observer && g_observed != S().step + 1) {
            g_observed = S().step + 1;
            g_observer(wait, S().steps[S().step]);
        }
        return true;
    }
    if (g_source == nullptr) return false;
    std::optional<nlohmann::json> st = g_source->Next(wait);
    if (!st) return false;
    S().steps.push_back(std::move(*st));
    return true;
}

void NoteRubberShown(const std::vector<KsElement>& figure) { g_rubber_shown = figure; }

}  // namespace kslib

namespace kshost {

void SetEventSource(EventSource* source) {
    g_source = source;
    g_rubber_shown.clear();
}

void SetStepObserver(StepObserver observer) {
    g_observer = std::move(observer);
    g_observed = 0;
}

HostDisplay CurrentDisplay() {
    HostDisplay d;
    const kslib::Session& s = kslib::S();
    d.prompt = s.prompt;
    d.highlighted.assign(s.highlighted.begin(), s.highlighted.end());
    d.highlight_colour = s.highlight_colour;
    for (const auto& [h, mode] : s.erased) d.erased.push_back(h);
    for (const auto& [h, colour] : s.temp_shown) {
        if (colour == 0) continue;
        const kslib::Node* n = kslib::Db().Get(h);
        if (n != nullptr) d.temporary.emplace_back(n->rec, colour);
    }
    d.rubber = g_rubber_shown;
    if (s.menu_on) d.menu = s.menu;
    for (const auto& [box, b] : s.boxes) {
        if (!b.shown) continue;
        for (const auto& [id, g] : b.radios) d.radios.push_back({b.title, id, g.labels, g.value});
    }
    return d;
}

}  // namespace kshost
