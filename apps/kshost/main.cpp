// kshost: the host as a command-line runner. Loads a drawing, loads one command
// plug-in, runs its StartCmd with events from a script, and writes the drawing and the
// transcript of what the command did (prompts, questions, display calls, faults).
// With --window and no script it is the host's main window instead, where a person runs
// the plug-ins given (several PLUGIN arguments, or every *.so of --cmd DIR) one after the
// other from its Commands menu and saves the drawing (File > Save writes -o).
//
// Exit status: 0 the command ran and reported no failure; 2 bad command line; 3 a drawing or
// script that cannot be used; 4 a plug-in that cannot be run; 5 results that cannot be
// written (-o, -t); 6 the command reported a failure (its cause is printed on stderr).
// Without windows, every message box of the command is printed on stderr as it is shown;
// after a run without failure one line on stdout says what was done. A session in the
// main window exits 0 when the person quits, 5 when a save failed and nothing was saved
// after it (or the display went away with changes not saved), 6 when a command reported a
// failure; its stdout line names the commands run and where the drawing was saved.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <iostream>
#include <sstream>
#include <string>

#include "export_list.h"
#include "kslib/event_source.h"
#include "kslib/dialogs.h"
#include "framework/host_interface.h"
#include "main_window.h"
#include "kslib/host.h"
#include "ui/forms/fltk.h"
#include "ui/forms/save_file.h"
#include "kslib/result.h"
#include "platform/win32/resource.h"
#include "win32/fileops.h"

namespace {

// The system's safe save (temporary file, flush, rename): an old file stays whole on failure.
bool WriteText(const std::string& path, const std::string& text, std::string* why) {
    return ks::win32::SaveFile(path, text.data(), text.size(), why);
}

std::string CommandName(const std::string& plugin) { return std::filesystem::path(plugin).stem().string(); }

// What a person does in the main window: runs commands from the Commands menu, saves the
// drawing, quits.
struct Session {
    kshost::MainWindow* window = nullptr;
    ks::ui::forms::FltkFrontend* dialogs = nullptr;
    std::vector<std::string> names;
    std::vector<std::uint32_t> modules;
    std::string argument;  // Shift-JIS, to every command
    std::string target;    // where File > Save writes; empty: Save asks
    std::string title;
    std::size_t saved_hash = 0;
    bool changed = false;
    bool save_failed = false;  // the last save attempt failed and nothing was saved since
    std::string save_error;
    bool display_lost = false;  // the window went away with nobody left to ask
    std::vector<std::string> run;
    std::vector<std::string> saved_to;

    static std::size_t Hash() { return std::hash<std::string>{}(kshost::DrawingText()); }

    void NoteChanged() {
        changed = Hash() != saved_hash;
        window->SetTitle(title + (changed ? " *" : ""));
    }

    bool SaveTo(const std::string& path) {
        std::string error;
        if (!kshost::SaveDrawing(path, &error)) {
            save_failed = true;
            save_error = error;
            window->SetStatus(error);
            // The reason on a line of its own: paths are long.
            std::string shown = error;
            for (const char* cut : {": cannot", "; "}) {
                const auto at = shown.find(cut);
                if (at != std::string::npos) shown.replace(at, std::strlen(cut), cut[0] == ':' ? ":\ncannot" : "\n");
            }
            window->Alert(shown);
            return false;
        }
        save_failed = false;
        target = path;
        saved_to.push_back(path);
        saved_hash = Hash();
        NoteChanged();
        window->SetStatus("saved to " + path);
        return true;
    }

    bool SaveAs() {
        // The system's save-file dialog, as the plug-ins get it.
        ks::ui::forms::SaveFileRequest r;
        r.filters = {{"Drawing (*.json)", "*.json"}, {"All files (*.*)", "*.*"}};
        r.def_ext = "json";
        r.flags = ks::ui::forms::OFN_OVERWRITEPROMPT | ks::ui::forms::OFN_HIDEREADONLY | ks::ui::forms::OFN_PATHMUSTEXIST;
        if (!target.empty()) {
            const std::filesystem::path t = std::filesystem::absolute(target);
            r.initial_dir = t.parent_path().string();
            r.file = t.filename().string();
        }
        if (ks::ui::forms::GetSaveFileName(*dialogs, r) != 1) return false;
        return SaveTo(KsSjisToUtf8(r.file));
    }

    bool Save() { return target.empty() ? SaveAs() : SaveTo(target); }

    void Run(std::size_t i) {
        window->CommandStarted(names[i]);
        const std::size_t reports = kshost::CommandReports().size();
        std::string error;
        if (!kshost::RunCommand(modules[i], argument, &error)) {
            window->CommandEnded();
            window->Alert(names[i] + ": " + error);
            return;
        }
        run.push_back(names[i]);
        window->CommandEnded();
        // The command's own words on how it ended, else its name.
        std::string said = names[i] + ": done";
        const auto r = kshost::CommandReports();
        for (std::size_t k = reports; k < r.size(); ++k) said = names[i] + (r[k].failed ? ": failed: " : ": ") + r[k].text;
        window->SetStatus(said);
        NoteChanged();
    }

    // Until the person quits (and has answered for unsaved changes).
    void Loop(bool start_first) {
        saved_hash = Hash();
        if (start_first) Run(0);
        while (true) {
            const kshost::MainWindow::Choice c = window->NextChoice();
            switch (c.kind) {
                case kshost::MainWindow::Choice::kRun:
                    if (c.command < modules.size()) Run(c.command);
                    break;
                case kshost::MainWindow::Choice::kSave: Save(); break;
                case kshost::MainWindow::Choice::kSaveAs: SaveAs(); break;
                case kshost::MainWindow::Choice::kQuit: {
                    NoteChanged();
                    if (window->Closed()) {  // no display left to ask on
                        display_lost = true;
                        return;
                    }
                    if (!changed) return;
                    const int a = window->AskSaveChanges(target.empty() ? title : target);
                    if (a == 2) return;             // No
                    if (a == 1 && Save()) return;   // Yes, and saved
                    break;                          // Cancel, or the save failed: stay
                }
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--export-list") return kshost::RunExportList(argc, argv);
    CLI::App app{"kshost: run a command plug-in on a drawing, driven by an event script"};
    std::vector<std::string> plugins;
    std::string drawing, script, out, transcript, state = "kshost-state", install, language, argument, cmd_dir;
    bool has_argument = false, no_save = false;
    // Tolerances for a drawing in millimetres that states none of its own.
    double eps = 0.001, eps_angle = 1e-5, aperture = 1.0;
    app.add_option("plugin", plugins,
                   "command plug-in (e.g. build/release/cmd/MIREL.so); with --window and no script, several");
    app.add_option("--cmd", cmd_dir, "with --window and no script: every plug-in (*.so) of this folder");
    app.add_option("-d,--drawing", drawing, "drawing to open (JSON drawing format); default: an empty drawing");
    app.add_option("-s,--script", script, "event script (JSON); default: no events (the command gets KSEV_END)");
    app.add_option("-o,--out", out, "where to write the drawing after the command (in the window: where Save writes)");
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
    app.add_flag("--window", window, "the host's main window and the plug-in's dialogs (FLTK); without a script a "
                                     "person runs the commands; with one the window plays it (\"dialogs\" in the "
                                     "script answer the dialogs)");
    app.add_option("--step-delay", step_delay, "with --window and a script: seconds each step and window stays")
        ->capture_default_str();
    app.add_option("--shots", shots, "with --window and a script: folder for an xwd capture of each window "
                                     "(the main window's steps in its window/ folder)");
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
    // A person at the main window is the source of events.
    const bool session = window && script.empty();
    if (!cmd_dir.empty()) {
        if (!session) {
            std::cerr << "kshost: --cmd: only with --window and no script (a script runs one command)\n";
            return 2;
        }
        std::error_code ec;
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(cmd_dir, ec))
            if (e.path().extension() == ".so") found.push_back(e.path().string());
        if (ec) {
            std::cerr << "kshost: --cmd: " << cmd_dir << ": " << ec.message() << "\n";
            return 2;
        }
        std::sort(found.begin(), found.end());
        plugins.insert(plugins.end(), found.begin(), found.end());
    }
    if (plugins.empty()) {
        std::cerr << "kshost: no plug-in given\n" << app.help();
        return 2;
    }
    if (plugins.size() > 1 && !session) {
        std::cerr << "kshost: a script runs one command: give one plug-in (several only with --window and no script)\n";
        return 2;
    }
    const std::string plugin = plugins.front();

    kshost::SetFolders(state, install);
    kshost::ResetSession();
    kshost::SetFolders(state, install);
    kshost::SetTolerances(eps, eps_angle, aperture);
    kshost::PinTolerances(eps_opt->count() > 0, eps_angle_opt->count() > 0);
    if (!language.empty()) kshost::SetLanguage(language == "en" ? 1 : 0);
    if (no_save) kshost::SetSaveParameters(false);

    auto open_display = [&] {
        if (!shots.empty() && !std::filesystem::is_directory(shots)) {
            std::cerr << "kshost: --shots: the folder " << shots << " does not exist\n";
            return false;
        }
        if (!ks::ui::forms::InitFltkForms()) {
            std::cerr << "kshost: --window: no display\n";
            return false;
        }
        return true;
    };
    if (session && !open_display()) return 2;
    const std::filesystem::path base = drawing.empty() ? std::filesystem::current_path()
                                                       : std::filesystem::absolute(drawing).parent_path();
    const std::string title = "kshost " + std::filesystem::path(drawing.empty() ? plugin : drawing).filename().string();
    std::vector<std::string> names;
    for (const auto& p : plugins) names.push_back(CommandName(p));
    // The main window comes first in a session, so that loading a large drawing shows
    // its progress there.
    std::unique_ptr<kshost::MainWindow> main_window;
    if (session) {
        main_window = std::make_unique<kshost::MainWindow>(title, base.string(), names);
        kshost::SetProgressSink(
            [w = main_window.get()](const std::string& what, int percent) { w->ShowProgress(what, percent); });
    }

    std::string error;
    if (!drawing.empty() && !kshost::LoadDrawing(drawing, &error)) {
        std::cerr << "kshost: " << error << "\n";
        kshost::SetProgressSink(nullptr);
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
        if (!session && !open_display()) return 2;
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
    std::string arg_sjis = kshost::ScriptArgument();
    if (has_argument && !KsUtf8ToSjisExact(argument, &arg_sjis)) {
        std::cerr << "kshost: the argument has characters without a Shift-JIS form\n";
        return 2;
    }

    std::vector<std::uint32_t> modules;
    auto unload = [&modules] {
        for (auto m : modules) kshost::UnloadModule(m);
        modules.clear();
    };
    for (const auto& p : plugins) {
        const std::uint32_t module = kshost::LoadModule(p, &error);
        if (module == 0 || (session && kshost::ModuleSymbol(module, "StartCmd") == nullptr)) {
            std::cerr << "kshost: " << p << ": " << (module == 0 ? error : "the plug-in exports no StartCmd") << "\n";
            if (module != 0) kshost::UnloadModule(module);
            unload();
            return 4;
        }
        modules.push_back(module);
    }
    const auto started = std::chrono::steady_clock::now();
    bool main_shots_failed = false;
    Session person;
    if (session) {
        main_window->ZoomToFit();
        main_window->SetStatus("");  // the loading's progress is over
        main_window->TellView();
        kshost::SetEventSource(main_window.get());
        person.window = main_window.get();
        person.dialogs = windows.get();
        person.names = names;
        person.modules = modules;
        person.argument = arg_sjis;
        person.target = out;
        person.title = title;
        // One plug-in given: its command starts at once, as the host starts a command named
        // on its command line.
        person.Loop(plugins.size() == 1 && cmd_dir.empty());
    } else {
        // With a window, the script is played there: each step shown (and captured) before
        // the command gets it.
        std::string shot_dir;
        int shot_number = 0;
        auto shot = [&](const std::string& what) {
            if (shot_dir.empty() || main_shots_failed) return;
            char name[32];
            std::snprintf(name, sizeof name, "/%02d-", ++shot_number);
            if (!main_window->Shot(shot_dir + name + what + ".xwd")) main_shots_failed = true;
        };
        std::size_t step = 0;
        if (window) {
            main_window = std::make_unique<kshost::MainWindow>(title, base.string(), names);
            kshost::SetProgressSink(
                [w = main_window.get()](const std::string& what, int percent) { w->ShowProgress(what, percent); });
            if (!shots.empty()) {
                shot_dir = (std::filesystem::path(shots) / "window").string();
                std::error_code ec;
                std::filesystem::create_directories(shot_dir, ec);
                if (ec) main_shots_failed = true;
            }
            main_window->CommandStarted(names.front());
            kshost::SetStepObserver([&](const kshost::EventWait&, const nlohmann::json& st) {
                main_window->Refresh();
                main_window->SetStatus("step " + std::to_string(++step) + ": " + st.dump());
                main_window->Hold(step_delay);
                shot("step" + std::to_string(step));
            });
            main_window->Hold(step_delay);
            shot("start");
        }
        if (!kshost::RunCommand(modules.front(), arg_sjis, &error)) {
            std::cerr << "kshost: " << plugin << ": " << error << "\n";
            kshost::SetStepObserver(nullptr);
            kshost::SetProgressSink(nullptr);
            unload();
            return 4;
        }
        if (main_window) {
            kshost::SetStepObserver(nullptr);
            main_window->CommandEnded();
            main_window->SetStatus(names.front() + ": ended");
            main_window->Hold(step_delay);
            if (!shots.empty() && !main_shots_failed &&
                !main_window->Shot((std::filesystem::path(shots) / "window" / "end.xwd").string()))
                main_shots_failed = true;
        }
    }
    unload();
    kshost::SetEventSource(nullptr);
    kshost::SetProgressSink(nullptr);
    main_window.reset();
    kshost::SetDialogFrontend(nullptr);
    if (windows && windows->failed())
        std::cerr << "kshost: the dialog script does not fit the windows shown, or a screenshot could not be written "
                     "(the transcript says which)\n";
    if (main_shots_failed) std::cerr << "kshost: a screenshot of the main window could not be written\n";

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int status = 0;
    if (session) {
        if (person.save_failed) {
            std::cerr << "kshost: the drawing was not saved: " << person.save_error << "\n";
            status = 5;
        } else if (person.display_lost && person.changed) {
            std::cerr << "kshost: the window went away with changes to the drawing not saved\n";
            status = 5;
        }
    } else if (!out.empty() && !kshost::SaveDrawing(out, &error)) {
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
    if (session) {
        // What the person did, in one line.
        std::string done = "kshost: " + std::to_string(person.run.size()) + " command(s) run";
        for (std::size_t i = 0; i < person.run.size(); ++i) done += (i == 0 ? " (" : ", ") + person.run[i];
        if (!person.run.empty()) done += ")";
        done += person.saved_to.empty() ? "; drawing not saved" : "; drawing saved to " + person.saved_to.back();
        if (person.changed) done += " (later changes not saved)";
        std::cout << done << std::endl;
        return 0;
    }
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
