// kshost: the host as a command-line runner. Loads a drawing, loads one command
// plug-in, runs its StartCmd with events from a script, and writes the drawing and the
// transcript of what the command did (prompts, questions, display calls, faults).
// With --window and no script it is the host's main window instead, where a person runs
// the plug-ins given (several PLUGIN arguments, or every *.so of --cmd DIR) one after the
// other from its Commands menu and saves the drawing (File > Save writes -o).
//
// Exit status: 0 the command ran and reported no failure; 2 bad command line, or a dialog
// script that does not fit the dialogs shown (as setup); 3 a drawing or script that cannot
// be used; 4 a plug-in that cannot be run; 5 results that cannot be written (-o, -t); 6 the
// command reported a failure (its cause is printed on stderr).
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
#include <optional>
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
    // The drawing before each command that changed it, and after each one undone.
    std::vector<std::string> undo, redo;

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
        title = "kshost " + std::filesystem::path(path).filename().string();  // the title follows the file
        saved_to.push_back(path);
        saved_hash = Hash();
        NoteChanged();
        window->SetStatus((KsLanguage() == 1 ? "saved to " : "保存しました: ") + path);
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

    // Undo (from = undo) or redo (from = redo) of one whole command.
    void Step(std::vector<std::string>& from, std::vector<std::string>& to, bool undoing) {
        const bool en = KsLanguage() == 1;
        if (from.empty()) {
            window->SetStatus(undoing ? (en ? "nothing to undo" : "元に戻す操作はありません")
                                      : (en ? "nothing to redo" : "やり直す操作はありません"));
            return;
        }
        std::string error;
        std::string now = kshost::DrawingText();
        if (!kshost::LoadDrawingText(from.back(), title, &error)) {
            window->Alert(error);
            return;
        }
        to.push_back(std::move(now));
        from.pop_back();
        window->Refresh();
        NoteChanged();
        window->SetStatus(undoing ? (en ? "undone" : "元に戻しました") : (en ? "redone" : "やり直しました"));
    }

    void Run(std::size_t i) {
        window->CommandStarted(names[i]);
        std::string before = kshost::DrawingText();
        const std::size_t reports = kshost::CommandReports().size();
        std::string error;
        if (!kshost::RunCommand(modules[i], argument, &error)) {
            window->CommandEnded();
            window->Alert(names[i] + ": " + error);
            return;
        }
        run.push_back(names[i]);
        window->CommandEnded();
        if (kshost::DrawingText() != before) {
            undo.push_back(std::move(before));
            redo.clear();
        }
        // The command's own words on how it ended, else its name.
        const bool en = KsLanguage() == 1;
        std::string said = names[i] + (en ? ": done" : ": 終了");
        const auto r = kshost::CommandReports();
        for (std::size_t k = reports; k < r.size(); ++k)
            said = names[i] + (r[k].failed ? (en ? ": failed: " : ": 失敗: ") : ": ") + r[k].text;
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
                case kshost::MainWindow::Choice::kUndo: Step(undo, redo, true); break;
                case kshost::MainWindow::Choice::kRedo: Step(redo, undo, false); break;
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


constexpr const char* kFooter =
    "Several drawings in one call: kshost --export-list [--jobs N] [--state DIR] [--install DIR] [-l en|ja]\n"
    "  PLUGIN OUTDIR DRAWING... (kshost --export-list --help).\n"
    "Exit status: 0 done; 2 bad command line, or a dialog script that does not fit the dialogs shown;\n"
    "3 a drawing or script that cannot be used; 4 a plug-in that cannot be run; 5 results not written\n"
    "(-o, -t, or a save in the window that failed); 6 the command reported a failure.";

// What the command line asks for.
struct Options {
    std::vector<std::string> plugins;
    std::string drawing, script, out, transcript, state = "kshost-state", install, language, argument, cmd_dir;
    bool has_argument = false, no_save = false;
    // Tolerances for a drawing in millimetres that states none of its own.
    double eps = 0.001, eps_angle = 1e-5, aperture = 1.0;
    bool eps_given = false, eps_angle_given = false;
    bool window = false, print_view = false;
    double step_delay = 0.4;
    std::string shots;
    // A person at the main window is the source of events.
    bool Session() const { return window && script.empty(); }
};

// Fills *o; nullopt to go on, else the exit status (0 after --help).
std::optional<int> ParseCommandLine(int argc, char** argv, Options* o) {
    CLI::App app{"kshost: run a command plug-in on a drawing, driven by an event script"};
    app.footer(kFooter);
    app.add_option("plugin", o->plugins,
                   "command plug-in (e.g. build/release/cmd/MIREL.so); with --window and no script, several");
    app.add_option("--cmd", o->cmd_dir, "with --window and no script: every plug-in (*.so) of this folder");
    app.add_option("-d,--drawing", o->drawing, "drawing to open (JSON drawing format); default: an empty drawing");
    app.add_option("-s,--script", o->script, "event script (JSON); default: no events (the command gets KSEV_END)");
    app.add_option("-o,--out", o->out, "where to write the drawing after the command (in the window: where Save writes)");
    app.add_option("-t,--transcript", o->transcript, "where to write the transcript (JSON)");
    app.add_option("--state", o->state, "host state folder: params.json, system.json")->capture_default_str();
    app.add_option("--install", o->install, "installation folder with CONFIG/ (default: <state>/install)");
    app.add_option("-l,--language", o->language, "interface language (the plug-ins' texts and the host's own)")
        ->check(CLI::IsMember({"en", "ja"}));
    auto* arg_opt = app.add_option("-a,--arg", o->argument, "argument text of StartCmd (UTF-8; overrides the script's)");
    auto* eps_opt = app.add_option("--eps", o->eps, "distance tolerance EPS (overrides the drawing's)")->capture_default_str();
    auto* eps_angle_opt =
        app.add_option("--eps-angle", o->eps_angle, "angle tolerance EPSANGLE (overrides the drawing's)")->capture_default_str();
    app.add_option("--aperture", o->aperture, "pick aperture (KsGetCursorArea)")->capture_default_str();
    app.add_flag("--no-save-parameters", o->no_save, "KsCmdParaSave answers 0");
    // The plug-ins' dialogs and message boxes in windows (default: answered from the
    // script's "dialogs" lines without windows).
    app.add_flag("--window", o->window, "the host's main window and the plug-in's dialogs (FLTK); without a script a "
                                        "person runs the commands; with one the window plays it (\"dialogs\" in the "
                                        "script answer the dialogs)");
    app.add_option("--step-delay", o->step_delay, "with --window and a script: seconds each step and window stays")
        ->capture_default_str();
    app.add_option("--shots", o->shots, "with --window and a script: folder for an xwd capture of each window "
                                        "(the main window's steps in its window/ folder)");
    app.add_flag("--print-view", o->print_view, "with --window: print where the drawing stands in the window, once "
                                                "(for programs that drive the window)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int r = app.exit(e);
        return r == 0 ? 0 : 2;
    }
    o->has_argument = arg_opt->count() > 0;
    o->eps_given = eps_opt->count() > 0;
    o->eps_angle_given = eps_angle_opt->count() > 0;
    if (o->has_argument && o->argument.empty()) {
        // An empty text is no file name: leave -a out to run the command without an argument.
        std::cerr << "kshost: -a: the argument text is empty (no file name)\n";
        return 2;
    }
    if (!o->cmd_dir.empty()) {
        if (!o->Session()) {
            std::cerr << "kshost: --cmd: only with --window and no script (a script runs one command)\n";
            return 2;
        }
        std::error_code ec;
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(o->cmd_dir, ec))
            if (e.path().extension() == ".so") found.push_back(e.path().string());
        if (ec) {
            std::cerr << "kshost: --cmd: " << o->cmd_dir << ": " << ec.message() << "\n";
            return 2;
        }
        std::sort(found.begin(), found.end());
        o->plugins.insert(o->plugins.end(), found.begin(), found.end());
    }
    if (o->plugins.empty()) {
        std::cerr << "kshost: no plug-in given\n" << app.help();
        return 2;
    }
    if (o->plugins.size() > 1 && !o->Session()) {
        std::cerr << "kshost: a script runs one command: give one plug-in (several only with --window and no script)\n";
        return 2;
    }
    return std::nullopt;
}

// A DWG file given as the drawing is told as such, not as a JSON parse error.
bool IsDwgFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char magic[4] = {};
    return f.read(magic, 4) && magic[0] == 'A' && magic[1] == 'C' && magic[2] >= '0' && magic[2] <= '9' &&
           magic[3] >= '0' && magic[3] <= '9';
}

// A plug-in named without a folder is the file in the current folder (the loader would
// take a bare name as a library name and search its own path).
std::string PluginPath(const std::string& given) {
    return given.find('/') == std::string::npos ? "./" + given : given;
}

// The drawing and the script; 0 when both can be used, else the exit status (3).
int LoadInputs(const Options& o, std::string* script_text) {
    std::string error;
    if (!o.drawing.empty() && std::filesystem::is_regular_file(o.drawing) && IsDwgFile(o.drawing)) {
        std::cerr << "kshost: " << o.drawing << ": this is a DWG file; kshost opens drawings in the JSON drawing "
                     "format (docs/drawing-format.md)\n";
        return 3;
    }
    if (!o.drawing.empty() && !kshost::LoadDrawing(o.drawing, &error)) {
        std::cerr << "kshost: " << error << "\n";
        return 3;
    }
    *script_text = "{\"events\": []}";
    if (!o.script.empty() && !kshost::ReadInputFile(o.script, "script", script_text, &error)) {
        std::cerr << "kshost: " << error << "\n";
        return 3;
    }
    if (!kshost::SetScript(*script_text, o.script.empty() ? "(no script)" : o.script, &error)) {
        std::cerr << "kshost: " << error << "\n";
        return 3;
    }
    return 0;
}

// Opens the display for windows; false (with the reason on stderr) when there is none.
bool OpenDisplay(const Options& o) {
    if (!o.shots.empty() && !std::filesystem::is_directory(o.shots)) {
        std::cerr << "kshost: --shots: the folder " << o.shots << " does not exist\n";
        return false;
    }
    if (!ks::ui::forms::InitFltkForms()) {
        std::cerr << "kshost: --window: no display\n";
        return false;
    }
    return true;
}

// The plug-ins' dialogs in windows: answered by the script's "dialogs" lines when it has
// them, else by the person.
std::unique_ptr<ks::ui::forms::FltkFrontend> MakeDialogWindows(const Options& o, const std::string& script_text,
                                                               bool* scripted) {
    ks::ui::forms::FltkOptions options;
    const auto j = nlohmann::json::parse(script_text, nullptr, false);
    *scripted = false;
    if (j.is_object() && j.contains("dialogs") && j["dialogs"].is_array()) {
        options.scripted = true;
        *scripted = true;
        for (const auto& l : j["dialogs"])
            if (l.is_string()) options.script.push_back(l.get<std::string>());
    }
    options.transcript = [](const std::string& line) { kshost::NoteDialogLine(line); };
    options.step_delay = o.step_delay;
    options.shot_folder = o.shots;
    // The stand-in system speaks the language of the run.
    options.system_language =
        KsLanguage() == 1 ? ks::ui::forms::SystemLanguage::English : ks::ui::forms::SystemLanguage::Japanese;
    return std::make_unique<ks::ui::forms::FltkFrontend>(std::move(options));
}

// A script run (played in the main window with --window); false when the command could
// not be run (its reason in *error). *shots_failed: a capture of the main window failed.
bool RunScript(const Options& o, kshost::MainWindow* window, std::uint32_t module, const std::string& name,
               const std::string& arg_sjis, bool* shots_failed, std::string* error) {
    // With a window, the script is played there: each step shown (and captured) before
    // the command gets it.
    std::string shot_dir;
    int shot_number = 0;
    auto shot = [&](const std::string& what) {
        if (shot_dir.empty() || *shots_failed) return;
        char file[32];
        std::snprintf(file, sizeof file, "/%02d-", ++shot_number);
        if (!window->Shot(shot_dir + file + what + ".xwd")) *shots_failed = true;
    };
    std::size_t step = 0;
    if (window != nullptr) {
        if (!o.shots.empty()) {
            shot_dir = (std::filesystem::path(o.shots) / "window").string();
            std::error_code ec;
            std::filesystem::create_directories(shot_dir, ec);
            if (ec) *shots_failed = true;
        }
        window->CommandStarted(name);
        kshost::SetStepObserver([&](const kshost::EventWait&, const nlohmann::json& st) {
            window->Refresh();
            window->SetStatus((KsLanguage() == 1 ? "step " : "手順 ") + std::to_string(++step) + ": " + st.dump());
            window->Hold(o.step_delay);
            shot("step" + std::to_string(step));
        });
        window->Hold(o.step_delay);
        shot("start");
    }
    const bool ran = kshost::RunCommand(module, arg_sjis, error);
    kshost::SetStepObserver(nullptr);
    if (!ran) return false;
    if (window != nullptr) {
        window->CommandEnded();
        window->SetStatus(name + (KsLanguage() == 1 ? ": ended" : ": 終了"));
        window->Hold(o.step_delay);
        if (!o.shots.empty() && !*shots_failed &&
            !window->Shot((std::filesystem::path(o.shots) / "window" / "end.xwd").string()))
            *shots_failed = true;
    }
    return true;
}

// What the person did, in one line.
std::string SessionLine(const Session& person) {
    std::string done = "kshost: " + std::to_string(person.run.size()) + " command(s) run";
    for (std::size_t i = 0; i < person.run.size(); ++i) done += (i == 0 ? " (" : ", ") + person.run[i];
    if (!person.run.empty()) done += ")";
    done += person.saved_to.empty() ? "; drawing not saved" : "; drawing saved to " + person.saved_to.back();
    if (person.changed) done += " (later changes not saved)";
    return done;
}

// After the run: the drawing and transcript written, the exit status chosen, one line on
// stdout when all went well.
int Output(const Options& o, const Session* person, bool dialogs_failed, double seconds) {
    std::string error;
    int status = 0;
    if (person != nullptr) {
        if (person->save_failed) {
            std::cerr << "kshost: the drawing was not saved: " << person->save_error << "\n";
            status = 5;
        } else if (person->display_lost && person->changed) {
            std::cerr << "kshost: the window went away with changes to the drawing not saved\n";
            status = 5;
        }
    } else if (!o.out.empty() && !kshost::SaveDrawing(o.out, &error)) {
        std::cerr << "kshost: " << error << "\n";
        status = 5;
    }
    std::string why;
    if (!o.transcript.empty() && !WriteText(o.transcript, kshost::TranscriptText(), &why)) {
        std::cerr << "kshost: " << o.transcript << ": cannot write the transcript (" << why << ")\n";
        status = 5;
    }
    for (const std::string& f : kshost::Faults()) std::cerr << "kshost: note: " << f << "\n";
    if (kshost::CommandFailed()) return status == 0 ? 6 : status;
    if (status != 0) return status;
    if (dialogs_failed) return 2;  // as setup does for a script that does not fit
    if (person != nullptr) {
        std::cout << SessionLine(*person) << std::endl;
        return 0;
    }
    // One line on what was done: the command's own words when it gave them.
    std::string done;
    for (const auto& r : kshost::CommandReports())
        if (!r.failed) done = r.text;
    if (done.empty()) {
        char took[32];
        std::snprintf(took, sizeof took, "%.2f s", seconds);
        done = o.plugins.front() + ": done in " + took;
        if (!o.out.empty()) done += ", drawing written to " + o.out;
    }
    std::cout << done << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--export-list") return kshost::RunExportList(argc, argv);
    Options o;
    if (const auto exit = ParseCommandLine(argc, argv, &o)) return *exit;
    const bool session = o.Session();
    const std::string& plugin = o.plugins.front();

    kshost::SetFolders(o.state, o.install);
    kshost::ResetSession();
    kshost::SetFolders(o.state, o.install);
    kshost::SetTolerances(o.eps, o.eps_angle, o.aperture);
    kshost::PinTolerances(o.eps_given, o.eps_angle_given);
    if (!o.language.empty()) kshost::SetLanguage(o.language == "en" ? 1 : 0);
    if (o.no_save) kshost::SetSaveParameters(false);

    if (session && !OpenDisplay(o)) return 2;
    const std::filesystem::path base = o.drawing.empty() ? std::filesystem::current_path()
                                                         : std::filesystem::absolute(o.drawing).parent_path();
    const std::string title = "kshost " + std::filesystem::path(o.drawing.empty() ? plugin : o.drawing).filename().string();
    std::vector<std::string> names;
    for (const auto& p : o.plugins) names.push_back(CommandName(p));
    // The main window comes first in a session, so that loading a large drawing shows
    // its progress there.
    std::unique_ptr<kshost::MainWindow> main_window;
    auto open_main_window = [&] {
        main_window = std::make_unique<kshost::MainWindow>(title, base.string(), names);
        kshost::SetProgressSink(
            [w = main_window.get()](const std::string& what, int percent) { w->ShowProgress(what, percent); });
    };
    if (session) open_main_window();

    std::string script_text;
    if (const int bad = LoadInputs(o, &script_text); bad != 0) {
        kshost::SetProgressSink(nullptr);
        return bad;
    }
    if (!o.language.empty() && o.script.empty()) kshost::SetLanguage(o.language == "en" ? 1 : 0);
    std::unique_ptr<ks::ui::forms::FltkFrontend> windows;
    bool scripted_windows = false;
    if (o.window) {
        if (!session && !OpenDisplay(o)) return 2;
        windows = MakeDialogWindows(o, script_text, &scripted_windows);
        kshost::SetDialogFrontend(windows.get());
    }
    // Nobody sees the boxes of a run without windows, or of one answered from a script.
    kshost::SetEchoMessages(!(o.window && !scripted_windows));
    std::string arg_sjis = kshost::ScriptArgument();
    if (o.has_argument && !KsUtf8ToSjisExact(o.argument, &arg_sjis)) {
        std::cerr << "kshost: the argument has characters without a Shift-JIS form\n";
        return 2;
    }

    std::string error;
    std::vector<std::uint32_t> modules;
    auto unload = [&modules] {
        for (auto m : modules) kshost::UnloadModule(m);
        modules.clear();
    };
    for (const auto& p : o.plugins) {
        const std::uint32_t module = kshost::LoadModule(PluginPath(p), &error);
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
        if (o.print_view) main_window->TellView();
        main_window->SetDialogs(windows.get());
        kshost::SetEventSource(main_window.get());
        person.window = main_window.get();
        person.dialogs = windows.get();
        person.names = names;
        person.modules = modules;
        person.argument = arg_sjis;
        person.target = o.out;
        person.title = title;
        // One plug-in given: its command starts at once, as the host starts a command named
        // on its command line.
        person.Loop(o.plugins.size() == 1 && o.cmd_dir.empty());
    } else {
        if (o.window) {
            open_main_window();
            main_window->SetDialogs(windows.get());
        }
        if (!RunScript(o, main_window.get(), modules.front(), names.front(), arg_sjis, &main_shots_failed, &error)) {
            std::cerr << "kshost: " << plugin << ": " << error << "\n";
            kshost::SetProgressSink(nullptr);
            unload();
            return 4;
        }
    }
    unload();
    kshost::SetEventSource(nullptr);
    kshost::SetProgressSink(nullptr);
    main_window.reset();
    kshost::SetDialogFrontend(nullptr);
    // The script's "dialogs" lines, answered in windows or without them.
    const bool dialogs_failed = (windows && windows->failed()) || kshost::DialogScriptFailed();
    if (dialogs_failed)
        std::cerr << "kshost: the dialog script does not fit the windows shown, or a screenshot could not be written "
                     "(the transcript says which)\n";
    if (main_shots_failed) std::cerr << "kshost: a screenshot of the main window could not be written\n";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return Output(o, session ? &person : nullptr, dialogs_failed || main_shots_failed, seconds);
}
