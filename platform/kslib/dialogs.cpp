// Dialogs and message boxes of the plug-ins: routed to the session's front end.
#include "kslib/dialogs.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "dialogs_internal.h"
#include "host_state.h"
#include "ui/forms/script.h"

namespace {

using ks::ui::forms::Frontend;
using ks::ui::forms::ScriptFrontend;

// Process-wide dialog state. A front end set by the host takes precedence over the scripted one,
// which is built lazily from lines. transcript collects every noted line, and script_failed
// latches the first mismatch so that it is reported only once.
struct DialogSession {
    Frontend* external = nullptr;
    std::vector<std::string> lines;
    std::vector<std::string> transcript;
    std::unique_ptr<ScriptFrontend> script;
    bool script_failed = false;
};

// Function-local static, so the session is created on first use and shared by every caller.
DialogSession& D() {
    static DialogSession d;
    return d;
}

// Each line goes both to the transcript returned by DialogTranscript and to the record under
// "dialog".
void Note(const std::string& line) {
    D().transcript.push_back(line);
    kslib::Record("dialog", {{"line", line}});
}

Frontend& Ui() {
    if (D().external != nullptr) return *D().external;
    // Built on first use from the current lines; TakeDialogScript resets it so that new answers
    // apply from the next dialog.
    if (!D().script) D().script = std::make_unique<ScriptFrontend>(D().lines, Note);
    return *D().script;
}

void AfterUse() {
    // The fault is raised once per script: the flag stays set until TakeDialogScript or
    // ResetDialogs clears it.
    if (D().script && D().script->failed() && !D().script_failed) {
        D().script_failed = true;
        kslib::Fault("the dialog script does not fit what was shown");
    }
}

}  // namespace

std::int32_t KsMessageBox(std::uint32_t, const char* text, const char* caption, std::uint32_t type) {
    if (kslib::EchoMessages())
        std::fprintf(stderr, "kshost: message box [%s] %s\n", kslib::Utf8(caption).c_str(), kslib::Utf8(text).c_str());
    // A null text or caption reaches the front end as an empty string.
    const int r = Ui().MessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "", type);
    AfterUse();
    return r;
}

std::int32_t KsDialogBox(std::uint32_t, const ks::ui::forms::Template* tmpl, ks::ui::forms::FormProc* proc) {
    // Returns -1 without touching the front end, so AfterUse does not run either.
    if (tmpl == nullptr || proc == nullptr) return -1;
    const int r = Ui().Run(*tmpl, *proc);
    AfterUse();
    return r;
}

namespace kshost {

void SetDialogFrontend(ks::ui::forms::Frontend* frontend) { D().external = frontend; }

bool SetDialogScript(const std::string& script_json, std::string* error) {
    try {
        // A parse error lands in the catch below, with its message stored in error.
        return kslib::TakeDialogScript(nlohmann::json::parse(script_json), error);
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

std::vector<std::string> DialogTranscript() { return D().transcript; }

void NoteDialogLine(const std::string& line) { Note(line); }

// Also true for a mismatch that AfterUse has not latched yet.
bool DialogScriptFailed() { return D().script_failed || (D().script && D().script->failed()); }

}  // namespace kshost

namespace kslib {

// A script that is not an object, or has no "dialogs" key, is accepted with no answers. A
// malformed list leaves the session unchanged; success replaces the lines and restarts the script
// front end, transcript and failure flag.
bool TakeDialogScript(const nlohmann::json& j, std::string* error) {
    std::vector<std::string> lines;
    try {
        if (j.is_object() && j.contains("dialogs")) {
            if (!j["dialogs"].is_array()) throw std::runtime_error("\"dialogs\" must be a list of texts");
            for (const auto& l : j["dialogs"]) {
                if (!l.is_string()) throw std::runtime_error("\"dialogs\" must be a list of texts");
                lines.push_back(l.get<std::string>());
            }
        }
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
    D().lines = std::move(lines);
    D().script.reset();
    D().transcript.clear();
    D().script_failed = false;
    return true;
}

void ResetDialogs() {
    // Saved so that the host's front end survives assigning a fresh DialogSession, which would
    // clear it.
    Frontend* external = D().external;
    D() = DialogSession{};
    D().external = external;
}

}  // namespace kslib
