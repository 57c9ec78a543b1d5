// Session set-up and command runs for the kshost runner and the tests.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "dialogs_internal.h"
#include "host_state.h"
#include "json_limits.h"
#include "progress.h"
#include "kslib/event_source.h"
#include "kslib/host.h"
#include "kslib/result.h"
#include "platform/win32/resource.h"

using kslib::Db;
using kslib::S;
using nlohmann::json;

namespace kshost {

// Only the two folders survive a reset. The raster description is returned to the low arena first,
// because the fresh Session would otherwise drop the last pointer to it. Dialog state is reset
// alongside.
void ResetSession() {
    const std::string state = S().state_dir, install = S().install_dir;
    if (S().raster_desc != nullptr) KsLowFree(S().raster_desc);
    S() = kslib::Session{};
    kslib::ResetDialogs();
    S().state_dir = state;
    S().install_dir = install;
}

void SetFolders(const std::string& state_dir, const std::string& install_dir) {
    S().state_dir = state_dir;
    S().install_dir = install_dir;
    if (install_dir.empty() && !state_dir.empty()) {
        // The stand-in installation has the folders of a real one: the plug-ins keep their
        // settings in CONFIG and try every file name in TEMP first.
        for (const char* sub : {"CONFIG", "TEMP"}) {
            std::error_code ec;
            // Errors come back through ec instead of being thrown. Each folder that cannot be made
            // becomes a fault, and setup carries on.
            std::filesystem::create_directories(std::filesystem::path(state_dir) / "install" / sub, ec);
            if (ec) kslib::Fault("cannot make the installation folder " + std::string(sub) + ": " + ec.message());
        }
    }
    // Marks parameters as neither loaded nor broken for the new folders.
    S().params_loaded = false;
    S().params_broken = false;
    S().system = json::object();
    // system.json is optional. Without the file, the settings stay an empty object. A file that
    // does not parse is recorded as a fault and also leaves an empty object.
    std::ifstream in(std::filesystem::path(state_dir) / "system.json");
    if (in) {
        try {
            S().system = json::parse(in);
        } catch (const std::exception& e) {
            kslib::Fault(std::string("system settings unreadable: ") + e.what());
            S().system = json::object();
        }
    }
}

void SetTolerances(double eps, double eps_angle, double cursor_area) {
    S().eps = eps;
    S().eps_angle = eps_angle;
    S().cursor_area = cursor_area;
}

void PinTolerances(bool eps, bool eps_angle) {
    S().eps_pinned = eps;
    S().eps_angle_pinned = eps_angle;
}

void SetSaveParameters(bool save) { S().save_parameters = save; }

std::uint32_t ElementById(const std::string& id) { return Db().FindLabel(id); }

namespace {
// Kept outside the Session, so ResetSession does not clear it. It holds the Shift-JIS form of the
// argument.
std::string g_argument;
}

// Checks the whole script before anything takes effect. Every failure returns false, with the
// name-prefixed reason in *error. Only a script that passes every check, including the dialog
// part, replaces the steps, the language, the selection, the parameter-saving setting and the
// argument.
bool SetScript(const std::string& text, const std::string& name, std::string* error) {
    json j;
    kslib::ParseOptions options;
    options.capped = "events";
    options.cap = kslib::kMaxScriptEvents;
    if (!kslib::ParseLimited(text, name, &j, error, options)) return false;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = name + ": " + what;
        return false;
    };
    if (!j.is_object()) return fail("expected an object with \"events\"");
    if (!j.contains("events") || !j["events"].is_array()) return fail("\"events\" must be a list of steps");
    // Starts from the current language, so a script without "language" keeps it; "en" gives 1 and
    // "ja" gives 0.
    std::int32_t language = S().language;
    if (j.contains("language")) {
        const std::string l = j["language"].is_string() ? j["language"].get<std::string>() : "";
        if (l != "en" && l != "ja") return fail("\"language\" must be \"en\" or \"ja\"");
        language = l == "en" ? 1 : 0;
    }
    std::string argument;
    if (j.contains("argument")) {
        if (!j["argument"].is_string()) return fail("\"argument\" must be a text");
        // The argument must convert exactly into Shift-JIS, because StartCmd receives it as
        // Shift-JIS bytes.
        if (!KsUtf8ToSjisExact(j["argument"].get<std::string>(), &argument))
            return fail("\"argument\" has characters without a Shift-JIS form");
    }
    std::vector<std::uint32_t> selection;
    if (j.contains("selection")) {
        if (!j["selection"].is_array()) return fail("\"selection\" must be a list of element ids");
        for (const auto& id : j["selection"]) {
            // A non-string id counts as handle 0 and fails like an unknown id. One bad id rejects
            // the whole script, so the selection is all or nothing.
            const std::uint32_t h = id.is_string() ? Db().FindLabel(id.get<std::string>()) : 0;
            if (h == 0) return fail("selection: no element " + id.dump() + " in the drawing");
            selection.push_back(h);
        }
    }
    if (j.contains("save_parameters") && !j["save_parameters"].is_boolean())
        return fail("\"save_parameters\" must be true or false");
    const json& ev = j["events"];
    static const char* kNames[] = {"end", "back", "cancel", "abort", "savepara"};
    static const char* kKeys[] = {"point", "cursor", "pick", "pbox", "menu", "layer", "event", "language", "answer", "select"};
    // Each step is either one of the named strings or a non-empty object with at least one known
    // key. The known keys are then checked one by one, and extra unknown keys beside a known one
    // pass. Example: {"point": [1, 2], "note": 3} passes, while {"note": 3} fails.
    for (std::size_t i = 0; i < ev.size(); ++i) {
        const json& st = ev[i];
        const std::string where = "events[" + std::to_string(i) + "]";
        if (st.is_string()) {
            bool ok = false;
            for (const char* n : kNames) ok = ok || st.get<std::string>() == n;
            if (!ok) return fail(where + ": unknown step \"" + st.get<std::string>() + "\"");
            continue;
        }
        if (!st.is_object() || st.empty()) return fail(where + ": expected a step");
        bool ok = false;
        for (const char* k : kKeys) ok = ok || st.contains(k);
        if (!ok) return fail(where + ": unknown step " + st.dump());
        for (const char* k : {"point", "cursor"})
            if (st.contains(k) && !(st[k].is_array() && st[k].size() == 2 && st[k][0].is_number() && st[k][1].is_number()))
                return fail(where + "." + k + ": expected [x, y]");
        if (st.contains("answer")) {
            const std::string a = st["answer"].is_string() ? st["answer"].get<std::string>() : "";
            if (a != "yes" && a != "no" && a != "cancel") return fail(where + ".answer: expected yes, no or cancel");
        }
        if (st.contains("language")) {
            const std::string l = st["language"].is_string() ? st["language"].get<std::string>() : "";
            if (l != "en" && l != "ja") return fail(where + ".language: expected \"en\" or \"ja\"");
        }
        if (st.contains("pick") && !st["pick"].is_string() &&
            !(st["pick"].is_array() && st["pick"].size() == 2 && st["pick"][0].is_number() && st["pick"][1].is_number()))
            return fail(where + ".pick: expected an element id or [x, y]");
        // A picked id must name an element in the drawing when the script is set, not only when
        // the step runs.
        if (st.contains("pick") && st["pick"].is_string() && Db().FindLabel(st["pick"].get<std::string>()) == 0)
            return fail(where + ".pick: no element \"" + st["pick"].get<std::string>() + "\" in the drawing");
        std::string why;
        if (st.contains("select") && !kslib::SelectionStepValid(st["select"], &why)) return fail(where + ".select: " + why);
        // menu and event accept unsigned integers only, so -1 and 2.5 both fail.
        if (st.contains("menu") && !st["menu"].is_number_unsigned()) return fail(where + ".menu: expected an id");
        if (st.contains("event") && !st["event"].is_number_unsigned()) return fail(where + ".event: expected a code");
        if (st.contains("pbox")) {
            const json& p = st["pbox"];
            if (!p.is_object() || !p.contains("id") || !p["id"].is_number_unsigned() ||
                (p.contains("value") && !p["value"].is_number_unsigned()))
                return fail(where + ".pbox: expected {\"id\": n, \"value\": n}");
        }
    }
    std::string dialog_error;
    if (!kslib::TakeDialogScript(j, &dialog_error)) return fail(dialog_error);
    // Playback starts from the first step, with no end steps delivered yet.
    S().steps = ev;
    S().step = 0;
    S().ends_delivered = 0;
    S().language = language;
    if (j.contains("save_parameters")) S().save_parameters = j["save_parameters"].get<bool>();
    if (j.contains("selection")) Db().selection = selection;
    g_argument = argument;
    return true;
}

std::string ScriptArgument() { return g_argument; }

// StartCmd gets the host window and the argument. The walk progress brackets the call, then
// VwCmdSaveFg runs if exported. Anything the command left open, such as marks, property boxes, the
// temporary database or the lock, becomes a fault. Returns false only when the command could not
// start. A failing command still returns true, and CommandFailed reports the failure.
bool RunCommand(std::uint32_t module, const std::string& argument, std::string* error) {
    using Start = std::int32_t (*)(std::uint32_t, const char*);
    using SaveFg = std::int32_t (*)();
    auto start = reinterpret_cast<Start>(ModuleSymbol(module, "StartCmd"));
    if (start == nullptr) {
        if (error != nullptr) *error = "the plug-in exports no StartCmd";
        return false;
    }
    // The length is checked before the call, so the command never sees more than 255 characters
    // plus the terminator.
    if (argument.size() > 255) {
        if (error != nullptr) *error = "the argument is longer than 255 characters";
        return false;
    }
    kslib::Record("StartCmd", {{"argument", kslib::Utf8(argument.c_str())}});
    kslib::BeginWalk();
    const std::int32_t r = start(S().hwnd, argument.c_str());
    // EndWalk runs right after the command returns, so any progress line is finished before the
    // result is recorded.
    kslib::EndWalk();
    kslib::Record("StartCmd returned", {{"result", r}});
    if (auto save = reinterpret_cast<SaveFg>(ModuleSymbol(module, "VwCmdSaveFg")))
        kslib::Record("VwCmdSaveFg", {{"result", save()}});
    if (!S().marks.empty()) kslib::Fault("the command ended with " + std::to_string(S().marks.size()) + " mark(s) not freed");
    if (!S().boxes.empty()) kslib::Fault("the command ended with a property box not deleted");
    if (S().temp_db) kslib::Fault("the command ended with its temporary display database not destroyed");
    if (S().locked) kslib::Fault("the command ended with the database locked");
    return true;
}

std::string TranscriptText() {
    // One entry a line, so that transcripts read and compare line by line.
    return S().transcript.Text();
}

std::vector<std::string> Faults() { return S().errors; }

// Copies the reports in order. Each pair holds whether the report was a failure, and its UTF-8
// text.
std::vector<CommandReport> CommandReports() {
    std::vector<CommandReport> r;
    for (const auto& [failed, text] : S().reports) r.push_back({failed, text});
    return r;
}

// One failing report among many marks the whole run as failed.
bool CommandFailed() {
    for (const auto& rep : S().reports)
        if (rep.first) return true;
    return false;
}

void SetEchoMessages(bool echo) { kslib::EchoMessages() = echo; }

}  // namespace kshost

namespace kslib {

// A function-local static, so the flag survives ResetSession and stays off until SetEchoMessages
// turns it on.
bool& EchoMessages() {
    static bool echo = false;
    return echo;
}

}  // namespace kslib

// Every kind other than KS_CMD_DONE counts as a failure. The report is stored and recorded, and a
// failure is also written to standard error when echo is on.
void KsCmdReport(std::int32_t kind, const char* text) {
    const bool failed = kind != KS_CMD_DONE;
    const std::string t = kslib::Utf8(text);
    S().reports.emplace_back(failed, t);
    kslib::Record("KsCmdReport", {{"failed", failed}, {"text", t}});
    if (failed && kslib::EchoMessages()) std::fprintf(stderr, "kshost: the command failed: %s\n", t.c_str());
}
