// kshost: the host as a command-line runner. Loads a drawing, loads one command
// plug-in, runs its StartCmd with events from a script, and writes the drawing and the
// transcript of what the command did (prompts, questions, display calls, faults).
//
// Exit status: 0 the command ran and reported no failure; 2 bad command line; 3 a drawing or
// script that cannot be used; 4 a plug-in that cannot be run; 5 results that cannot be
// written (-o, -t); 6 the command reported a failure (its cause is printed on stderr).
// Without windows, every message box of the command is printed on stderr as it is shown;
// after a run without failure one line on stdout says what was done.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <iostream>
#include <sstream>
#include <string>

#include "export_list.h"
#include "kslib/dialogs.h"
#include "framework/host_interface.h"
#include "main_window.h"
#include "kslib/host.h"
#include "ui/forms/fltk.h"
#include "kslib/result.h"
#include "platform/win32/resource.h"
#include "win32/fileops.h"

namespace {

// The system's safe save (temporary file, flush, rename): an old file stays whole on failure.
bool WriteText(const std::string& path, const std::string& text, std::string* why) {
    return ks::win32::SaveFile(path, text.data(), text.size(), why);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--export-list") return kshost::RunExportList(argc, argv);
    CLI::App app{"kshost: run a command plug-in on a drawing, driven by an event script"};
    std::string plugin, drawing, script, out, transcript, state = "kshost-state", install, language, argument;
    bool has_argument = false, no_save = false;
    // Tolerances for a drawing in millimetres that states none of its own.
    double eps = 0.001, eps_angle = 1e-5, aperture = 1.0;
    app.add_option("plugin", plugin, "command plug-in (e.g. build/release/cmd/MIREL.so)")->required();
    app.add_option("-d,--drawing", drawing, "drawing to open (JSON drawing format); default: an empty drawing");
    app.add_option("-s,--script", script, "event script (JSON); default: no events (the command gets KSEV_END)");
    app.add_option("-o,--out", out, "where to write the drawing after the command");
    app.add_option("-t,--transcript", transcript, "where to write the transcript (JSON)");
    app.add_option("--state", state, "host state folder: params.json, system.json")->capture_default_str();
    app.add_option("--install", install, "installation folder with CONFIG/ (default: <state>/install)");
    app.add_option("-l,--language", language, "interface language")->check(CLI::IsMember({"en", "ja"}));
    auto* arg_opt = app.add_option("-a,--arg", argument, "argument text of StartCmd (UTF-8; overrides the script's)");
    auto* eps_opt = app.add_option("--eps", eps, "distance tolerance EPS (overrides the drawing's)")->capture_default_str();
    auto* eps_angle_opt =
        app.add_option("--eps-angle", eps_angle, "angle tolerance EPSANGLE (overrides the drawing's)")->capture_default_str();
    app.add_option("--aperture", aperture, "pick aperture (KsGetCursorArea)")->capture_default_str();
    app.add_flag("--no-save-parameters", no_save, "KsCmdParaSave answers 0");
    // The plug-ins' dialogs and message boxes in windows (default: answered from the
    // script's "dialogs" lines without windows).
    bool window = false;
    double step_delay = 0.4;
    std::string shots;
    app.add_flag("--window", window, "show the plug-in's dialogs in windows (FLTK); with \"dialogs\" in the script "
                                     "the windows answer themselves");
    app.add_option("--step-delay", step_delay, "with --window and a script: seconds each window stays")
        ->capture_default_str();
    app.add_option("--shots", shots, "with --window and a script: folder for an xwd capture of each window");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int r = app.exit(e);
        return r == 0 ? 0 : 2;
    }
    has_argument = arg_opt->count() > 0;
    if (has_argument && argument.empty()) {
        // An empty text is no file name: leave -a out to run the command without an argument.
        std::cerr << "kshost: -a: the argument text is empty (no file name)\n";
        return 2;
    }

    kshost::SetFolders(state, install);
    kshost::ResetSession();
    kshost::SetFolders(state, install);
    kshost::SetTolerances(eps, eps_angle, aperture);
    kshost::PinTolerances(eps_opt->count() > 0, eps_angle_opt->count() > 0);
    if (!language.empty()) kshost::SetLanguage(language == "en" ? 1 : 0);
    if (no_save) kshost::SetSaveParameters(false);

    std::string error;
    if (!drawing.empty() && !kshost::LoadDrawing(drawing, &error)) {
        std::cerr << "kshost: " << error << "\n";
        return 3;
    }
    std::string script_text = "{\"events\": []}";
    if (!script.empty() && !kshost::ReadInputFile(script, "script", &script_text, &error)) {
        std::cerr << "kshost: " << error << "\n";
        return 3;
    }
    if (!kshost::SetScript(script_text, script.empty() ? "(no script)" : script, &error)) {
        std::cerr << "kshost: " << error << "\n";
        return 3;
    }
    if (!language.empty() && script.empty()) kshost::SetLanguage(language == "en" ? 1 : 0);
    std::unique_ptr<ks::ui::forms::FltkFrontend> windows;
    bool scripted_windows = false;
    if (window) {
        if (!shots.empty() && !std::filesystem::is_directory(shots)) {
            std::cerr << "kshost: --shots: the folder " << shots << " does not exist\n";
            return 2;
        }
        if (!ks::ui::forms::InitFltkForms()) {
            std::cerr << "kshost: --window: no display\n";
            return 2;
        }
        ks::ui::forms::FltkOptions options;
        const auto j = nlohmann::json::parse(script_text, nullptr, false);
        if (j.is_object() && j.contains("dialogs") && j["dialogs"].is_array()) {
            options.scripted = true;
            scripted_windows = true;
            for (const auto& l : j["dialogs"])
                if (l.is_string()) options.script.push_back(l.get<std::string>());
        }
        options.transcript = [](const std::string& line) { kshost::NoteDialogLine(line); };
        options.step_delay = step_delay;
        options.shot_folder = shots;
        // The stand-in system speaks the language of the run.
        options.system_language = KsLanguage() == 1 ? ks::ui::forms::SystemLanguage::English
                                                    : ks::ui::forms::SystemLanguage::Japanese;
        windows = std::make_unique<ks::ui::forms::FltkFrontend>(std::move(options));
        kshost::SetDialogFrontend(windows.get());
    }
    // Nobody sees the boxes of a run without windows, or of one answered from a script.
    const bool interactive = window && !scripted_windows;
    kshost::SetEchoMessages(!interactive);
    // --window without a script: the person at the main window is the source of events.
    std::unique_ptr<kshost::MainWindow> main_window;
    if (window && script.empty()) {
        const std::filesystem::path base = drawing.empty() ? std::filesystem::current_path()
                                                           : std::filesystem::absolute(drawing).parent_path();
        main_window = std::make_unique<kshost::MainWindow>(
            "kshost " + std::filesystem::path(drawing.empty() ? plugin : drawing).filename().string(), base.string());
        kshost::SetEventSource(main_window.get());
    }
    std::string arg_sjis = kshost::ScriptArgument();
    if (has_argument && !KsUtf8ToSjisExact(argument, &arg_sjis)) {
        std::cerr << "kshost: the argument has characters without a Shift-JIS form\n";
        return 2;
    }

    const std::uint32_t module = kshost::LoadModule(plugin, &error);
    if (module == 0) {
        std::cerr << "kshost: " << plugin << ": " << error << "\n";
        return 4;
    }
    const auto started = std::chrono::steady_clock::now();
    if (!kshost::RunCommand(module, arg_sjis, &error)) {
        std::cerr << "kshost: " << plugin << ": " << error << "\n";
        kshost::UnloadModule(module);
        return 4;
    }
    kshost::UnloadModule(module);
    kshost::SetEventSource(nullptr);
    main_window.reset();
    kshost::SetDialogFrontend(nullptr);
    if (windows && windows->failed())
        std::cerr << "kshost: the dialog script does not fit the windows shown, or a screenshot could not be written "
                     "(the transcript says which)\n";

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int status = 0;
    if (!out.empty() && !kshost::SaveDrawing(out, &error)) {
        std::cerr << "kshost: " << error << "\n";
        status = 5;
    }
    std::string why;
    if (!transcript.empty() && !WriteText(transcript, kshost::TranscriptText(), &why)) {
        std::cerr << "kshost: " << transcript << ": cannot write the transcript (" << why << ")\n";
        status = 5;
    }
    for (const std::string& f : kshost::Faults()) std::cerr << "kshost: note: " << f << "\n";
    if (kshost::CommandFailed()) {
        if (status == 0) status = 6;
        return status;
    }
    if (status != 0) return status;
    // One line on what was done: the command's own words when it gave them.
    std::string done;
    for (const auto& r : kshost::CommandReports())
        if (!r.failed) done = r.text;
    if (done.empty()) {
        char took[32];
        std::snprintf(took, sizeof took, "%.2f s", seconds);
        done = plugin + ": done in " + took;
        if (!out.empty()) done += ", drawing written to " + out;
    }
    std::cout << done << std::endl;
    return status;
}
