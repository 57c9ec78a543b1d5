// KS_LIB calls of the user interface and the settings: events from the script,
// questions, menu and property boxes, lock, display, rubber band, temporary display,
// command parameters, tolerances, system settings, colours and the host window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "host_state.h"
#include "win32/fileops.h"
#include "win32/codepage.h"
#include "kslib/event_source.h"
#include "raster_tiff.h"
#include "win32/paths.h"
#include "platform/win32/resource.h"

using kslib::Db;
using kslib::S;
using nlohmann::json;

namespace kslib {
const KsSerchMask& CurrentMask();
std::uint32_t SearchMark(const Rect& r);
}  // namespace kslib

namespace {

// After this many KSEV_END deliveries the command is taken to ignore the end and the
// process stops: a script can never hang a command.
constexpr std::size_t kMaxEnds = 10000;

std::string Sjis(const std::string& utf8) { return KsUtf8ToSjis(utf8); }

// Never ends inside a double-byte character.
void CopyOut(const std::string& text, char* buf, std::size_t size) { ks::win32::SjisCopyOut(text, buf, size); }

// Applies a "layer" step: {"number": n, "visible": b, "searchable": b, "name": s,
// "current": n}, or a list of such objects.
void ApplyLayerStep(const json& j) {
    // Recursion handles a list of layer objects one by one, so a list may mix any number of
    // entries. Within one object "current" is applied before the numbered layer is changed, and it
    // is clamped to 255 (300 becomes 255). A "number" of 256 or more is ignored without a fault,
    // and each property is set only when its JSON type matches; the name is converted to Shift-JIS
    // and cut to 31 bytes.
    if (j.is_array()) {
        for (const auto& e : j) ApplyLayerStep(e);
        return;
    }
    if (!j.is_object()) return;
    if (j.contains("current") && j["current"].is_number_unsigned())
        Db().current_layer = static_cast<std::uint16_t>(std::min<unsigned>(j["current"].get<unsigned>(), 255));
    if (j.contains("number") && j["number"].is_number_unsigned() && j["number"].get<unsigned>() < 256) {
        kslib::Layer& l = Db().layers[j["number"].get<unsigned>()];
        if (j.contains("visible") && j["visible"].is_boolean()) l.visible = j["visible"].get<bool>();
        if (j.contains("searchable") && j["searchable"].is_boolean()) l.searchable = j["searchable"].get<bool>();
        if (j.contains("name") && j["name"].is_string()) l.name = Sjis(j["name"].get<std::string>()).substr(0, 31);
    }
}

void CallRubber(const KsEvent* ev, double x, double y) {
    // Nothing happens unless the command asked for rubber-band events and gave a procedure, so
    // cursor and point steps stay harmless for commands without one.
    if (!(ev->mask & KSEV_RUBBER) || ev->rubber_proc == 0) return;
    // The procedure address must cover at least 16 bytes of low memory that the host can reach
    // before it is turned into a function pointer and called.
    if (KsLowContains(KsLowPtr<void>(ev->rubber_proc), 16) == 0) {
        kslib::Fault("KsGET_EVENT: the rubber-band procedure address is not a callable low address");
        return;
    }
    auto fn = KsLowProcPtr<KsRubberBandProc>(ev->rubber_proc);
    kslib::Record("rubber-band call", {{"cursor", {x, y}}});
    // The script's cursor is passed with z = 0 and a second argument of 0; any result other than 1
    // is reported but does not stop the event.
    const std::int32_t r = fn(KsPoint{x, y, 0}, 0);
    if (r != 1) kslib::Fault("rubber-band procedure returned " + std::to_string(r));
}

bool Requested(std::uint32_t mask, std::uint32_t code) {
    // End, cancel, abort and save-parameters always reach the command whatever its mask holds, so
    // a script can always finish or stop a command.
    if (code == KSEV_END || code == KSEV_CANCEL || code == KSEV_ABORT || code == KSEV_SAVEPARA) return true;
    return (mask & code) != 0;
}

std::string LanguageOf(const json& v) {
    const std::string s = v.is_string() ? v.get<std::string>() : "";
    return s;
}

// Steps that may stand anywhere: language changes. Returns true when st was one.
bool Passive(const json& st) {
    // An invalid language is reported and still consumed as a passive step, so the script goes on
    // and the current language stays as it was.
    if (st.is_object() && st.contains("language")) {
        const std::string l = LanguageOf(st["language"]);
        if (l != "en" && l != "ja") {
            kslib::Fault("script: language must be \"en\" or \"ja\"");
            return true;
        }
        S().language = l == "en" ? 1 : 0;
        kslib::Record("language", {{"language", l}});
        return true;
    }
    return false;
}

// The next step of the script that answers a host question or selection; nullptr
// when the script has none there.
const json* TakeAnswer(const char* key, const std::string& question = "") {
    // Passive steps are consumed on the way. A step holding the key is consumed and returned,
    // while any other step is left in place for the next call, so a wrong step costs a nullptr
    // here but is not lost.
    kshost::EventWait wait;
    wait.kind = std::string(key) == "select" ? kshost::EventWait::kSelection : kshost::EventWait::kAnswer;
    wait.text = question;
    while (kslib::MoreSteps(wait)) {
        const json& st = S().steps[S().step];
        if (Passive(st)) {
            ++S().step;
            continue;
        }
        if (st.is_object() && st.contains(key)) {
            ++S().step;
            return &st;
        }
        return nullptr;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Events

std::int32_t KsGET_EVENT(KsEvent* ev) {
    // Each call consumes script steps until one yields an event the mask accepts. Steps that only
    // act, such as language changes and cursor moves, or steps that fail or are masked out, are
    // passed over inside this loop. A raw "event" step is returned before any mask test. When the
    // script runs out, KSEV_END is returned on every later call, but only the first one is
    // recorded.
    if (ev == nullptr) return KSEV_END;
    while (true) {
        if (!kslib::MoreSteps({kshost::EventWait::kEvent, ev->mask, {}})) {
            if (S().ends_delivered++ == 0) kslib::Record("event", {{"code", KSEV_END}, {"why", "script exhausted"}});
            // The count goes on rising with every end delivered, so after kMaxEnds + 1 calls the
            // host leaves with exit status 4 rather than return to a command that loops.
            if (S().ends_delivered > kMaxEnds) {
                std::fprintf(stderr, "kshost: the command keeps waiting for events after KSEV_END; stopped\n");
                std::fflush(stderr);
                std::_Exit(4);
            }
            return KSEV_END;
        }
        // The step index is advanced before the step is examined, which is why the messages below
        // report S().step - 1.
        const json& st = S().steps[S().step++];
        if (Passive(st)) continue;
        std::uint32_t code = 0;
        json note = json::object();
        if (st.is_string()) {
            const std::string s = st.get<std::string>();
            if (s == "end") code = KSEV_END;
            else if (s == "back") code = KSEV_BACK;
            else if (s == "cancel") code = KSEV_CANCEL;
            else if (s == "abort") code = KSEV_ABORT;
            else if (s == "savepara") code = KSEV_SAVEPARA;
            else {
                kslib::Fault("script step " + std::to_string(S().step - 1) + ": unknown step \"" + s + "\"");
                continue;
            }
        } else if (st.is_object() && st.contains("point")) {
            const json& p = st["point"];
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
                kslib::Fault("script step " + std::to_string(S().step - 1) + ": point must be [x, y]");
                continue;
            }
            code = KSEV_POINT;
            // The mask is tested before the rubber-band procedure is called, so a point the
            // command did not ask for never moves its rubber band.
            if (!Requested(ev->mask, code)) {
                kslib::Record("event skipped", {{"code", code}, {"why", "not requested by the mask"}});
                continue;
            }
            CallRubber(ev, p[0].get<double>(), p[1].get<double>());
            ev->point = KsPoint{p[0].get<double>(), p[1].get<double>(), 0};
            note["point"] = p;
        } else if (st.is_object() && st.contains("cursor")) {
            const json& p = st["cursor"];
            if (p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number())
                CallRubber(ev, p[0].get<double>(), p[1].get<double>());
            // A cursor step only drives the rubber band and is never delivered as an event.
            continue;
        } else if (st.is_object() && st.contains("pick")) {
            code = KSEV_ELEMENT;
            std::uint32_t h = 0;
            const json& p = st["pick"];
            if (p.is_string()) {
                // An unknown label is reported but the event is still delivered, with element 0.
                h = Db().FindLabel(p.get<std::string>());
                if (h == 0) kslib::Fault("script: no element \"" + p.get<std::string>() + "\" to pick");
            } else if (p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number()) {
                const double x = p[0].get<double>(), y = p[1].get<double>();
                // The search box is the point widened by the aperture on each side: a pick at (10,
                // 20) with aperture 2 searches x from 8 to 12 and y from 18 to 22. Without
                // "aperture" the session's cursor area is used, and an empty result delivers
                // element 0 with no fault.
                const double a = st.contains("aperture") && st["aperture"].is_number() ? st["aperture"].get<double>()
                                                                                        : S().cursor_area;
                std::vector<std::uint32_t> found = Db().Search({x - a, y + a, x + a, y - a}, kslib::CurrentMask());
                // The first handle that Search returns is picked; on the grid path these come in
                // creation order.
                if (!found.empty()) h = found.front();
            }
            ev->element = h;
            note["element"] = kslib::L(h);
        } else if (st.is_object() && (st.contains("pbox") || st.contains("menu"))) {
            code = KSEV_PBOX;
            if (st.contains("menu")) {
                // A menu step sets only the id; its value is always 0.
                ev->pbox_id = st["menu"].get<std::uint32_t>();
                ev->pbox_value = 0;
            } else {
                ev->pbox_id = st["pbox"].value("id", 0u);
                ev->pbox_value = st["pbox"].value("value", 0u);
            }
            note["id"] = ev->pbox_id;
            note["value"] = ev->pbox_value;
        } else if (st.is_object() && st.contains("layer")) {
            // The layer changes are applied as soon as the step is read, even when the mask then
            // skips the KSEV_LAYER event.
            ApplyLayerStep(st["layer"]);
            code = KSEV_LAYER;
        } else if (st.is_object() && st.contains("event")) {
            // A raw event code, delivered as it is (for events the command does not know).
            code = st["event"].get<std::uint32_t>();
            kslib::Record("event", {{"code", code}, {"raw", true}});
            return static_cast<std::int32_t>(code);
        } else {
            kslib::Fault("script step " + std::to_string(S().step - 1) + ": not an event here: " + st.dump());
            continue;
        }
        if (!Requested(ev->mask, code)) {
            kslib::Record("event skipped", {{"code", code}, {"why", "not requested by the mask"}});
            continue;
        }
        note["code"] = code;
        kslib::Record("event", note);
        return static_cast<std::int32_t>(code);
    }
}

// ---------------------------------------------------------------------------------
// Questions

namespace {
// "yes" gives 1 and "no" gives 0. "cancel" gives 2 only when the question offers it, and 0
// otherwise. Any other answer is reported and the default result stays, and so does a missing
// answer: 2 for a question with cancel, 0 without.
std::int32_t Ask(const char* call, const char* text, bool with_cancel) {
    const json* st = TakeAnswer("answer", kslib::Utf8(text));
    std::int32_t r = with_cancel ? 2 : 0;  // no answer in the script: the safe choice
    std::string given = "none";
    if (st != nullptr) {
        given = (*st)["answer"].is_string() ? (*st)["answer"].get<std::string>() : "?";
        if (given == "yes") r = 1;
        else if (given == "cancel" && with_cancel) r = 2;
        else if (given == "no" || given == "cancel") r = 0;
        else kslib::Fault("script: answer must be yes, no or cancel");
    } else {
        kslib::Fault(std::string(call) + ": the script has no answer here");
    }
    kslib::Record(call, {{"text", kslib::Utf8(text)}, {"answer", given}, {"result", r}});
    return r;
}
}  // namespace

std::int32_t KsYN(std::int32_t, std::int32_t, const char* text) { return Ask("KsYN", text, false); }
std::int32_t KsYNC(std::int32_t, std::int32_t, const char* text) { return Ask("KsYNC", text, true); }

// ---------------------------------------------------------------------------------
// Right-click menu and property boxes

std::int32_t KsRMENU_INIT() {
    // A new menu starts empty and hidden; entries are added later and shown together by
    // KsRMENU_MODE_ON.
    S().menu.clear();
    S().menu_on = false;
    return 1;
}
std::int32_t KsRMENU_SETMSK(std::int32_t) { return 1; }
std::int32_t KsRMENU_ADDSTRING(std::int32_t id, const char* text) {
    S().menu.emplace_back(id, kslib::Utf8(text));
    return 1;
}
std::int32_t KsRMENU_SEPARATOR() {
    // Id 0 with no text marks a separator, which the menu record shows as "-".
    S().menu.emplace_back(0, "");
    return 1;
}
std::int32_t KsRMENU_MODE_ON() {
    S().menu_on = true;
    json entries = json::array();
    // The entries are recorded in the order they were added, each separator as "-".
    for (const auto& [id, text] : S().menu) entries.push_back(id == 0 ? json("-") : json{{"id", id}, {"text", text}});
    kslib::Record("menu", {{"entries", entries}});
    return 1;
}

std::uint32_t KsMAKE_PBOX(const char* title) {
    // Box ids are the counter with the top bits set to 0xB, so the first box is 0xB0000000 plus
    // the counter's starting value, and each later box one more.
    const std::uint32_t id = 0xB0000000u | S().next_box++;
    S().boxes[id].title = kslib::Utf8(title);
    return id;
}

std::int32_t KsMK_PBOX_RBTN(std::uint32_t box, std::int32_t id, const char* labels, std::int32_t, std::int32_t,
                            std::int32_t, std::int32_t, std::int32_t count) {
    auto it = S().boxes.find(box);
    if (it == S().boxes.end()) {
        kslib::Fault("KsMK_PBOX_RBTN: unknown box");
        return 0;
    }
    kslib::RadioGroup g;
    std::string all = kslib::Utf8(labels);
    // The labels are split at every comma: "A,B,C" gives three labels, "A,,B" keeps an empty
    // middle one and an empty string gives one empty label.
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = all.find(',', pos);
        g.labels.push_back(all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    // A count that disagrees with the labels is reported, but the group is kept with the labels as
    // found.
    if (static_cast<std::int32_t>(g.labels.size()) != count)
        kslib::Fault("KsMK_PBOX_RBTN: " + std::to_string(count) + " buttons but " + std::to_string(g.labels.size()) +
                     " labels");
    // Making a control again under the same id replaces the whole group, value included.
    it->second.radios[id] = g;
    return 1;
}

std::int32_t KsINIT_PBOX(std::uint32_t box, std::int32_t, std::int32_t) {
    auto it = S().boxes.find(box);
    if (it == S().boxes.end()) return 0;
    // Only boxes made by KsMAKE_PBOX can be shown; unknown ids return 0 without a fault.
    it->second.shown = true;
    json radios = json::object();
    for (const auto& [id, g] : it->second.radios) radios[std::to_string(id)] = g.labels;
    kslib::Record("property box", {{"title", it->second.title}, {"radios", radios}});
    return 1;
}

std::int32_t KsSET_PBOX_RBTN(std::uint32_t box, std::int32_t id, std::int32_t value) {
    auto it = S().boxes.find(box);
    if (it == S().boxes.end() || it->second.radios.count(id) == 0) {
        kslib::Fault("KsSET_PBOX_RBTN: unknown box or control");
        return 0;
    }
    it->second.radios[id].value = value;
    kslib::Record("KsSET_PBOX_RBTN", {{"id", id}, {"value", value}});
    return 1;
}

std::int32_t KsDEL_PBOX(std::uint32_t box) {
    if (S().boxes.erase(box) == 0) {
        kslib::Fault("KsDEL_PBOX: unknown box");
        return 0;
    }
    return 1;
}

std::uint32_t KsSEL_PBOX2(KsSerchMask mask, std::int32_t* frame_mode, std::int32_t* /*other*/) {
    if (frame_mode != nullptr) kslib::Record("selection box", {{"frame_mode", *frame_mode}});
    // The command's mask is noted before the answer is taken from the script.
    kslib::NoteSelectionMask(mask);
    const json* st = TakeAnswer("select");
    if (st == nullptr) {
        // A missing answer when steps remain means the next step is something else: it is
        // reported, left in place and the call is recorded as cancelled.
        if (S().step < S().steps.size()) kslib::Fault("KsSEL_PBOX2: the next script step is not a selection");
        kslib::Record("selection", {{"result", "cancelled"}});
        return 0;
    }
    // The script may overwrite the frame mode the command passed in, but only with an integer and
    // only when the command gave a place for it.
    if (frame_mode != nullptr && st->contains("frame_mode") && (*st)["frame_mode"].is_number_integer())
        *frame_mode = (*st)["frame_mode"].get<std::int32_t>();
    const json& sel = (*st)["select"];
    // Labels that name no element are reported one by one, but the selection is still made from
    // the rest.
    if (sel.is_array())
        for (const auto& l : sel)
            if (!l.is_string() || Db().FindLabel(l.get<std::string>()) == 0)
                kslib::Fault("script: no element " + l.dump() + " to select");
    const std::vector<std::uint32_t> handles = kshost::SelectionOf(sel);
    json names = json::array();
    for (std::uint32_t h : handles) names.push_back(kslib::L(h));
    kslib::Record("selection", {{"elements", names}});
    // An empty selection returns 0, the same result as a cancel, and makes no mark.
    if (handles.empty()) return 0;
    const std::uint32_t mark = KsMARK_MAKE();
    for (std::uint32_t h : handles) KsSET_MARKINDEX(mark, h);
    // The host's selection box leaves what it selected highlighted on the screen (the
    // command turns that off with the selection); the screen only, not a call to record.
    S().highlighted.insert(handles.begin(), handles.end());
    return mark;
}

// ---------------------------------------------------------------------------------
// Lock

std::int32_t KsLOCK_DB() {
    // Only a change of state is recorded, so repeated locks or unlocks leave one entry each.
    if (!S().locked) kslib::Record("lock", {{"locked", true}});
    S().locked = true;
    return 1;
}

std::int32_t KsUNLOCK_DB() {
    if (S().locked) kslib::Record("lock", {{"locked", false}});
    S().locked = false;
    return 1;
}

// ---------------------------------------------------------------------------------
// Display, highlight, rubber band

namespace {
bool Shown(std::uint32_t h, const char* call) {
    // Temporary elements count as unknown here, since GetDrawing passes only elements of the
    // drawing.
    if (Db().GetDrawing(h) == nullptr) {
        kslib::Fault(std::string(call) + ": unknown or deleted handle " + std::to_string(h));
        return false;
    }
    return true;
}
}  // namespace

std::int32_t KsDSP_ONE(std::uint32_t handle, std::int32_t mode) {
    if (!Shown(handle, "KsDSP_ONE")) return 0;
    // Drawing the element again takes it out of the erased set, whatever the mode.
    S().erased.erase(handle);
    kslib::Entry().Str("call", "KsDSP_ONE").Str("element", kslib::L(handle)).Int("mode", mode).Done();
    return 1;
}

std::int32_t KsDSP_ONECOL(std::uint32_t handle, std::int32_t colour) {
    if (!Shown(handle, "KsDSP_ONECOL")) return 0;
    // Colour 0 counts as erasing the element; any other colour leaves the erased set as it is.
    if (colour == 0) S().erased[handle] = 0;
    kslib::Entry().Str("call", "KsDSP_ONECOL").Int("colour", colour).Str("element", kslib::L(handle)).Done();
    return 1;
}

std::int32_t KsDSP_MARKCOL(std::uint32_t mark, std::int32_t colour) {
    auto it = S().marks.find(mark);
    if (it == S().marks.end()) {
        kslib::Fault("KsDSP_MARKCOL: unknown mark");
        return 0;
    }
    json names = json::array();
    for (std::uint32_t h : it->second.Members()) {
        // Members deleted since they were marked are passed over and left out of the record.
        if (Db().GetDrawing(h) == nullptr) continue;
        // Only colour -1 takes the members out of the erased set; other colours leave it alone.
        if (colour == -1) S().erased.erase(h);
        names.push_back(kslib::L(h));
    }
    kslib::Record("KsDSP_MARKCOL", {{"elements", names}, {"colour", colour}});
    return 1;
}

std::int32_t KsDSP_HILIGHT_ON(std::uint32_t handle) {
    if (!Shown(handle, "KsDSP_HILIGHT_ON")) return 0;
    S().highlighted.insert(handle);
    // The colour recorded is the one last set by KsSET_HILIGHT_COL, so that call must come first
    // to have an effect.
    kslib::Entry().Str("call", "highlight").Int("colour", S().highlight_colour).Str("element", kslib::L(handle)).Bool("on", true).Done();
    return 1;
}

std::int32_t KsDSP_HILIGHT_OFF(std::uint32_t handle) {
    // The handle is not checked, so an unknown or deleted handle also succeeds here.
    S().highlighted.erase(handle);
    kslib::Entry().Str("call", "highlight").Str("element", kslib::L(handle)).Bool("on", false).Done();
    return 1;
}

std::int32_t KsDSP_HILIGHT_MON(std::uint32_t mark) {
    auto it = S().marks.find(mark);
    if (it == S().marks.end()) return 0;
    json names = json::array();
    for (std::uint32_t h : it->second.Members()) {
        // Unlike KsDSP_HILIGHT_ON, members are not checked, so deleted ones are highlighted and
        // recorded as well.
        S().highlighted.insert(h);
        names.push_back(kslib::L(h));
    }
    kslib::Record("highlight", {{"elements", names}, {"on", true}});
    return 1;
}

std::int32_t KsDSP_HILIGHT_MOFF(std::uint32_t mark) {
    auto it = S().marks.find(mark);
    if (it == S().marks.end()) return 0;
    json names = json::array();
    for (std::uint32_t h : it->second.Members()) {
        S().highlighted.erase(h);
        names.push_back(kslib::L(h));
    }
    kslib::Record("highlight", {{"elements", names}, {"on", false}});
    return 1;
}

std::int32_t KsSET_HILIGHT_COL(std::int32_t which, std::int32_t on) {
    // Turning it off sets colour 0 whatever the first argument holds.
    S().highlight_colour = on != 0 ? which : 0;
    return 1;
}

std::int32_t KsRUB_ADDELEM(std::int32_t, const KsElement* rec) {
    if (rec == nullptr) return 0;
    // The record is copied, so the caller may reuse its buffer straight away.
    S().rubber.push_back(*rec);
    return 1;
}

std::int32_t KsRUB_ELEM(const KsElement* rec) { return KsRUB_ADDELEM(0, rec); }

std::int32_t KsRUB_DSPALL(std::int32_t) {
    json shapes = json::array();
    for (const KsElement& e : S().rubber) shapes.push_back(kslib::Describe(e));
    kslib::Record("rubber band", {{"elements", shapes}});
    // The list is cleared after it is shown, so the command must add its elements again before
    // each display.
    kslib::NoteRubberShown(S().rubber);
    S().rubber.clear();
    return 1;
}

// ---------------------------------------------------------------------------------
// Temporary display database

std::int32_t VwTempDBCreate() {
    // Only a flag is set here: the temporary elements themselves live in the drawing database as
    // nodes flagged kTemp.
    S().temp_db = true;
    return 1;
}

std::int32_t VwTempDBDestroy() {
    // The temporary elements are deleted before the flag is cleared, so their handles are dead
    // afterwards.
    Db().DeleteTemps();
    S().temp_shown.clear();
    S().temp_db = false;
    return 1;
}

std::uint32_t VwTempAddElement(const KsElement* rec) {
    if (rec == nullptr) return 0;
    if (!S().temp_db) {
        kslib::Fault("VwTempAddElement: no temporary display database (VwTempDBCreate)");
        return 0;
    }
    // AppendTemp accepts simple elements only and never links them into the drawing, so searches
    // and the drawing's order never see them.
    kslib::Node* n = Db().AppendTemp(*rec);
    if (n == nullptr) {
        kslib::Fault("VwTempAddElement: record refused");
        return 0;
    }
    return kslib::Database::HandleOf(n);
}

std::int32_t VwTempDispOne(std::uint32_t handle, std::int32_t colour) {
    kslib::Node* n = Db().Get(handle);
    // The kTemp flag keeps this call from touching elements of the drawing.
    if (n == nullptr || !(n->flags & kslib::kTemp)) {
        kslib::Fault("VwTempDispOne: unknown temporary handle");
        return 0;
    }
    S().temp_shown[handle] = colour;
    kslib::Record("temporary", {{"element", kslib::L(handle)}, {"colour", colour}, {"record", kslib::Describe(n->rec)}});
    return 1;
}

std::int32_t VwTempDispCol(std::int32_t colour) {
    // Only temporary elements already shown take the new colour; elements added later keep the
    // colour given to them.
    for (auto& [h, c] : S().temp_shown) c = colour;
    kslib::Record("temporary", {{"all", true}, {"colour", colour}});
    return 1;
}

std::int32_t VwTempDelAll() {
    // Unlike VwTempDBDestroy, the database stays open, so new temporary elements may be added at
    // once.
    Db().DeleteTemps();
    S().temp_shown.clear();
    return 1;
}

std::int32_t VwTempDelElement(std::uint32_t handle) {
    kslib::Node* n = Db().Get(handle);
    // An unknown handle, or one in the drawing, returns 0 without a fault.
    if (n == nullptr || !(n->flags & kslib::kTemp)) return 0;
    Db().Delete(n);
    S().temp_shown.erase(handle);
    return 1;
}

std::uint32_t VwTempMakeMark() { return KsMARK_MAKE(); }

// ---------------------------------------------------------------------------------
// Command parameters: <state>/params.json, section → key → value (UTF-8 on disk).

namespace {

std::filesystem::path ParamsPath() { return std::filesystem::path(S().state_dir) / "params.json"; }

void LoadParams() {
    // The store is read once per session. The flag is set first, so a missing or unreadable file
    // is not read again.
    if (S().params_loaded) return;
    S().params_loaded = true;
    S().params = json::object();
    std::ifstream in(ParamsPath());
    if (!in) return;
    try {
        // A file that does not parse, or parses to something other than an object, marks the store
        // broken: reads then see defaults and every save is refused, so the file on disk is never
        // overwritten.
        S().params = json::parse(in);
        if (!S().params.is_object()) throw std::runtime_error("not an object");
    } catch (const std::exception& e) {
        S().params = json::object();
        S().params_broken = true;
        kslib::Fault("parameter store " + ParamsPath().string() + " is unreadable (" + e.what() +
                     "); it is left as it is and nothing is stored");
    }
}

bool SaveParams() {
    if (S().params_broken) return false;
    std::error_code ec;
    std::filesystem::create_directories(S().state_dir, ec);
    // The whole store is written on each save, indented by two spaces.
    const std::string text = S().params.dump(2) + "\n";
    std::string why;
    if (ks::win32::SaveFile(ParamsPath().string(), text.data(), text.size(), &why)) return true;
    // One message: the command's failure, with what was not written and why (not a
    // fault of the session as well, which would say it a second time at the end).
    const std::string what = "parameter store " + ParamsPath().string() + " not written (" + why + "); the old file is kept";
    S().reports.emplace_back(true, what);
    kslib::Record("fault", {{"what", what}});
    if (kslib::EchoMessages()) std::fprintf(stderr, "kshost: the command failed: %s\n", what.c_str());
    return false;
}

}  // namespace

std::int32_t KsCmdParaGet(const char* section, const char* key, const char* def, char* value) {
    if (section == nullptr || key == nullptr || value == nullptr) return 0;
    LoadParams();
    // The default is copied before anything is written to value, since the caller may pass the
    // same buffer for both.
    const std::string d = def == nullptr ? std::string() : std::string(def);  // def may be value
    const std::string s = kslib::Utf8(section), k = kslib::Utf8(key);
    std::string result = d;
    bool found = false;
    // Only string values count as stored; a missing section, a missing key, or a value of another
    // type gives the default and result 0.
    if (S().params.contains(s) && S().params[s].is_object() && S().params[s].contains(k) &&
        S().params[s][k].is_string()) {
        result = Sjis(S().params[s][k].get<std::string>());
        found = true;
    }
    // KS_TEXT_SIZE bounds the copy, so a long value or default is cut short at a character
    // boundary.
    CopyOut(result, value, KS_TEXT_SIZE);
    kslib::Record("KsCmdParaGet", {{"section", s}, {"key", k}, {"value", kslib::Utf8(value)}, {"stored", found}});
    return found ? 1 : 0;
}

std::int32_t KsCmdParaSet(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr || value == nullptr) return 0;
    LoadParams();
    const std::string s = kslib::Utf8(section), k = kslib::Utf8(key), v = kslib::Utf8(value);
    // A section that exists but is not an object is replaced by an empty one, losing what it held.
    if (!S().params.contains(s) || !S().params[s].is_object()) S().params[s] = json::object();
    S().params[s][k] = v;
    // The value stays in memory even when the write fails, so later reads in this session see it
    // while the result is 0.
    const bool ok = SaveParams();
    kslib::Record("KsCmdParaSet", {{"section", s}, {"key", k}, {"value", v}, {"written", ok}});
    return ok ? 1 : 0;
}

std::int32_t KsCmdParaSave() {
    kslib::Record("KsCmdParaSave", {{"result", S().save_parameters ? 1 : 0}});
    // The result is the session's own setting, not a check on whether anything was written.
    return S().save_parameters ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Tolerances, settings, colours

std::int32_t KsGetEPS(double* eps) {
    // A null pointer gives 0, and in that case nothing is written.
    if (eps == nullptr) return 0;
    *eps = S().eps;
    return 1;
}

std::int32_t KsGetEPSANGLE(double* eps_angle) {
    if (eps_angle == nullptr) return 0;
    *eps_angle = S().eps_angle;
    return 1;
}

double KsGetCursorArea() { return S().cursor_area; }

namespace kslib {
std::string InstallDir() {
    // Without a configured install directory, the "install" folder under the state directory
    // stands in for it.
    return S().install_dir.empty() ? (std::filesystem::path(S().state_dir) / "install").string() : S().install_dir;
}
}  // namespace kslib

std::int32_t KsGetSysIni(const char* section, const char* key, char* buf) {
    if (section == nullptr || key == nullptr || buf == nullptr) return 0;
    const std::string s = kslib::Utf8(section), k = kslib::Utf8(key);
    std::string v;
    bool found = false;
    // Values from the system settings win over the built-in ones, but only when they are strings.
    if (S().system.is_object() && S().system.contains(s) && S().system[s].is_object() && S().system[s].contains(k) &&
        S().system[s][k].is_string()) {
        v = S().system[s][k].get<std::string>();
        found = true;
    } else if (s == "SYSTEM" && k == "SYSTEMDIR") {
        v = kslib::InstallDir() + "/";
        found = true;
    } else if (s == "SYSTEM" && k == "ST") {
        // A fixed text that is returned as found; it is converted to Shift-JIS below like every
        // other value.
        v = "ＯＲＶＥＬ";
        found = true;
    } else if (s == "SYSTEM" && k == "ZUMENDIR") {
        v = "";
        found = true;
    }
    // A key that is not found still gets an empty string written into buf.
    CopyOut(Sjis(v), buf, KS_TEXT_SIZE);
    return found ? 1 : 0;
}

std::int32_t KsGetConfigPath(const char* name, char* buf) {
    if (name == nullptr || buf == nullptr) return 0;
    const std::string n = kslib::Utf8(name);
    std::string v;
    // With no string configured for the name, the default path is built from the name: "PEN" gives
    // <install>/CONFIG/PEN.INI. The result is always 1.
    if (S().system.is_object() && S().system.contains("CONFIG") && S().system["CONFIG"].contains(n) &&
        S().system["CONFIG"][n].is_string())
        v = S().system["CONFIG"][n].get<std::string>();
    else
        v = kslib::InstallDir() + "/CONFIG/" + n + ".INI";
    CopyOut(Sjis(v), buf, KS_TEXT_SIZE);
    return 1;
}

// The pointer is into the session's state, so what it shows changes when the colours do.
const std::uint32_t* KsGetSysColor() { return S().colours; }

std::int32_t KsSetZumenFg(std::int32_t flag) {
    S().zumen_flag = flag;
    kslib::Record("KsSetZumenFg", {{"flag", flag}});
    return 1;
}

// ---------------------------------------------------------------------------------
// The host window: message 2665 writes the raster background (raster_tiff.cpp).

std::intptr_t KsSendHostMessage(std::uint32_t hwnd, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
    // Only the session's own window accepts messages; every other message to it is recorded and
    // answered with 0.
    if (hwnd != S().hwnd) {
        kslib::Fault("message " + std::to_string(msg) + " sent to an unknown window");
        return 0;
    }
    if (msg != KS_WM_WRITE_RASTER) {
        kslib::Record("window message", {{"message", msg}, {"wparam", wparam}});
        return 0;
    }
    // For the raster message, lparam carries the address of the file name as a Shift-JIS string.
    const char* name = reinterpret_cast<const char*>(lparam);
    const std::string file = name == nullptr ? std::string() : kslib::Utf8(name);
    bool ok = false;
    // Nothing is written unless the drawing holds a raster and the name is not empty. The raw name
    // goes to HostPath, while the UTF-8 form is used only for the record.
    if (Db().has_raster && !file.empty()) ok = kslib::WriteRasterTiff(ks::win32::HostPath(name), Db().raster);
    kslib::Record("write raster", {{"wparam", wparam}, {"file", file}, {"written", ok}});
    return ok ? 1 : 0;
}
