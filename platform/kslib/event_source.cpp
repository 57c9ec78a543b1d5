// The host's event source after the script, and the display state the host window draws.
#include "kslib/event_source.h"

#include <algorithm>

#include "host_state.h"

namespace {
kshost::EventSource* g_source = nullptr;
std::vector<KsElement> g_rubber_shown;
KsSerchMask g_selection_mask{};
kshost::StepObserver g_observer;
std::size_t g_observed = 0;  // the script step told last, plus one
}  // namespace

namespace kslib {

bool MoreSteps(const kshost::EventWait& wait) {
    if (S().step < S().steps.size()) {
        // The observer is told each script step only once: g_observed holds the told step's index
        // plus one, so repeated waits on the same step (step 3 sets it to 4) stay silent, and 0
        // means nothing has been told yet.
        if (g_observer && g_observed != S().step + 1) {
            g_observed = S().step + 1;
            g_observer(wait, S().steps[S().step]);
        }
        return true;
    }
    // Steps already in the script come first; the source is asked only once they run out. Its step
    // is appended to S().steps and S().step is left as it is.
    if (g_source == nullptr) return false;
    std::optional<nlohmann::json> st = g_source->Next(wait);
    if (!st) return false;
    S().steps.push_back(std::move(*st));
    return true;
}

// The figure is copied whole, replacing the last one, and CurrentDisplay hands it to the host
// window.
void NoteRubberShown(const std::vector<KsElement>& figure) { g_rubber_shown = figure; }

// SelectionOf starts each rectangle part from this mask.
void NoteSelectionMask(const KsSerchMask& mask) { g_selection_mask = mask; }

namespace {
bool RectValid(const nlohmann::json& r) {
    if (!r.is_array() || r.size() != 4) return false;
    for (const auto& v : r)
        if (!v.is_number()) return false;
    return true;
}

// A part needs "rect" with four numbers; "kind" (a non-negative integer), "first" and "remove"
// (booleans) are optional. On failure *why gets the reason, so why must not be null.
bool PartValid(const nlohmann::json& p, std::string* why) {
    if (!p.is_object() || !p.contains("rect") || !RectValid(p["rect"])) {
        *why = "expected {\"rect\": [x0, y0, x1, y1]}";
        return false;
    }
    if (p.contains("kind") && !(p["kind"].is_number_integer() && p["kind"].get<std::int64_t>() >= 0)) {
        *why = "\"kind\" must be a search kind (1 inside, 3 touching)";
        return false;
    }
    for (const char* flag : {"first", "remove"})
        if (p.contains(flag) && !p[flag].is_boolean()) {
            *why = std::string("\"") + flag + "\" must be true or false";
            return false;
        }
    return true;
}
}  // namespace

// Accepts four shapes: the string "cancel", a list of labels each found in the drawing (an empty
// list passes), an object with a "parts" list, or one part object.
bool SelectionStepValid(const nlohmann::json& sel, std::string* why) {
    if (sel.is_string()) {
        if (sel.get<std::string>() == "cancel") return true;
        *why = "expected \"cancel\", a list of element ids, a rect or parts";
        return false;
    }
    if (sel.is_array()) {
        for (const auto& id : sel) {
            if (!id.is_string() || Db().FindLabel(id.get<std::string>()) == 0) {
                *why = "no element " + id.dump() + " in the drawing";
                return false;
            }
        }
        return true;
    }
    if (sel.is_object() && sel.contains("parts")) {
        if (!sel["parts"].is_array()) {
            *why = "\"parts\" must be a list";
            return false;
        }
        for (const auto& p : sel["parts"])
            if (!PartValid(p, why)) return false;
        return true;
    }
    return PartValid(sel, why);
}

}  // namespace kslib

namespace kshost {

// Handles are kept in the order first taken, with no repeats. Unknown labels are skipped, and any
// string, "cancel" included, gives an empty list.
std::vector<std::uint32_t> SelectionOf(const nlohmann::json& sel) {
    std::vector<std::uint32_t> taken;
    if (sel.is_array()) {
        for (const auto& l : sel) {
            const std::uint32_t h = l.is_string() ? kslib::Db().FindLabel(l.get<std::string>()) : 0;
            if (h != 0 && std::find(taken.begin(), taken.end(), h) == taken.end()) taken.push_back(h);
        }
        return taken;
    }
    if (!sel.is_object()) return taken;
    // A lone part is wrapped as a one-item parts list so both shapes run through the same loop.
    const nlohmann::json parts = sel.contains("parts") ? sel["parts"] : nlohmann::json::array({sel});
    for (const auto& p : parts) {
        if (!p.is_object() || !p.contains("rect") || !p["rect"].is_array() || p["rect"].size() != 4) continue;
        const auto& r = p["rect"];
        const double x0 = r[0].get<double>(), y0 = r[1].get<double>(), x1 = r[2].get<double>(), y1 = r[3].get<double>();
        KsSerchMask m = g_selection_mask;
        // (Steps made in the program hold signed numbers, steps read from a script unsigned.)
        if (p.contains("kind") && p["kind"].is_number_integer() && p["kind"].get<std::int64_t>() >= 0)
            m.kind = static_cast<std::uint32_t>(p["kind"].get<std::int64_t>());
        std::vector<std::uint32_t> found =
            kslib::Db().Search({std::min(x0, x1), std::max(y0, y1), std::max(x0, x1), std::min(y0, y1)}, m);
        // "first" keeps only the first hit of this part's search.
        if (p.value("first", false) && found.size() > 1) found.resize(1);
        const bool remove = p.value("remove", false);
        // Parts apply in order. If one part takes 5 and 7 and a later "remove" part hits 7, the
        // result is [5]. Removing a handle not yet taken does nothing.
        for (std::uint32_t h : found) {
            const auto at = std::find(taken.begin(), taken.end(), h);
            if (remove && at != taken.end()) taken.erase(at);
            else if (!remove && at == taken.end()) taken.push_back(h);
        }
    }
    return taken;
}

}  // namespace kshost

namespace kslib {

}  // namespace kslib

namespace kshost {

void ForgetRubber() { g_rubber_shown.clear(); }

void SetEventSource(EventSource* source) {
    // The previous rubber figure is dropped so the new source does not start with it on screen.
    g_source = source;
    g_rubber_shown.clear();
}

void SetStepObserver(StepObserver observer) {
    g_observer = std::move(observer);
    // Resetting g_observed means the new observer is told the current step, even if an earlier
    // observer already was.
    g_observed = 0;
}

// Copies the session's display state into a HostDisplay snapshot for the window to draw.
HostDisplay CurrentDisplay() {
    HostDisplay d;
    const kslib::Session& s = kslib::S();
    d.prompt = s.prompt;
    d.highlighted.assign(s.highlighted.begin(), s.highlighted.end());
    d.highlight_colour = s.highlight_colour;
    for (const auto& [h, mode] : s.erased) d.erased.push_back(h);
    for (const auto& [h, colour] : s.temp_shown) {
        // Colour 0 marks a hidden temporary element. Handles the database no longer holds are
        // skipped.
        if (colour == 0) continue;
        const kslib::Node* n = kslib::Db().Get(h);
        if (n != nullptr) d.temporary.emplace_back(n->rec, colour);
    }
    d.rubber = g_rubber_shown;
    if (s.menu_on) d.menu = s.menu;
    for (const auto& [box, b] : s.boxes) {
        // Only shown boxes give radio groups, each as title, group id, labels and value.
        if (!b.shown) continue;
        for (const auto& [id, g] : b.radios) d.radios.push_back({b.title, id, g.labels, g.value});
    }
    return d;
}

}  // namespace kshost
