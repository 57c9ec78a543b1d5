// Runs the dialogs of the export and of the updater on Linux under the script front end
// and writes what they asked of the user interface (recording.h) for the Windows playback:
//   win_dialogs_record <out file> <work folder> <update package folder>
// The drive table (KS_DRIVES) must give the update package a drive and the installation
// folder C:. Exit 0 when every flow ran its script through without a misfit.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "kslib/host.h"
#include "recording.h"
#include "savedialog.h"
#include "settings/dialogs.h"
#include "settings/store.h"
#include "ui/forms/script.h"
#include "ui_calls.h"
#include "updater/app.h"
#include "updater/package.h"
#include "updater/update_run.h"
#include "win32/codepage.h"

namespace {

namespace fs = std::filesystem;
namespace forms = ks::ui::forms;
using windialogs::Call;
using windialogs::Capture;
using windialogs::DialogRecord;
using windialogs::Event;
using windialogs::Flow;

class RecordingFrontend;

// A procedure seen from outside: the Form before and after each call, and what it opened.
class RecordingProc : public forms::FormProc {
public:
    // current_ refers to the front end's own pointer, so moving it here changes where the front
    // end appends the events that follow.
    RecordingProc(forms::FormProc& inner, DialogRecord& record, std::vector<Event>*& current)
        : inner_(inner), record_(record), current_(current) {}

    // The init call keeps Call's default id and code; play.cpp takes a first call with code -1 as
    // the start.
    void OnInit(forms::Form& f) override {
        Call c;
        c.before = Capture(f);
        std::vector<Event>* outer = current_;
        // While the inner procedure runs, the events it triggers go into this call's nested list.
        // The outer list is put back afterwards, so nesting of any depth is recorded as a tree.
        current_ = &c.nested;
        inner_.OnInit(f);
        current_ = outer;
        c.after = Capture(f);
        record_.calls.push_back(std::move(c));
    }

    bool OnCommand(forms::Form& f, int id, forms::Notify code) override {
        Call c;
        c.id = id;
        c.code = static_cast<int>(code);
        c.before = Capture(f);
        std::vector<Event>* outer = current_;
        current_ = &c.nested;
        c.handled = inner_.OnCommand(f, id, code);
        current_ = outer;
        c.after = Capture(f);
        // handled is read before c is moved into the record.
        const bool handled = c.handled;
        record_.calls.push_back(std::move(c));
        return handled;
    }

private:
    forms::FormProc& inner_;
    DialogRecord& record_;
    std::vector<Event>*& current_;
};

// Wraps the script front end. Each request is passed on and also appended as an Event to the list
// current_ points to: the flow's top-level list, or the nested list of the call that is running.
class RecordingFrontend : public forms::Frontend {
public:
    RecordingFrontend(forms::ScriptFrontend& inner, std::vector<Event>& top) : inner_(inner), current_(&top) {}

    void ShowMainWindow(const std::string& title, const std::string& background) override {
        Event e;
        e.kind = Event::Kind::Window;
        e.text = title;
        e.caption = background;
        current_->push_back(e);
        inner_.ShowMainWindow(title, background);
    }
    void WaitForMainWindowClose() override {
        Event e;
        e.kind = Event::Kind::WindowClosed;
        current_->push_back(e);
        inner_.WaitForMainWindowClose();
    }
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
        Event e;
        e.kind = Event::Kind::MsgBox;
        e.text = text;
        e.caption = caption;
        e.type = type;
        // The list is taken before the inner call, and the event is appended once its answer is
        // known.
        std::vector<Event>* list = current_;
        e.answer = inner_.MessageBox(text, caption, type);
        list->push_back(e);
        return e.answer;
    }
    int Run(const forms::Template& t, forms::FormProc& proc) override {
        // The save dialog's own template passes straight through; Save has already wrapped its
        // hook.
        if (save_ != nullptr && t.name == save_->dialog->tmpl.name) {
            // The system's save dialog: only the hook is the program's; it is recorded by
            // the hook's wrapper.
            return inner_.Run(t, proc);
        }
        Event e;
        e.kind = Event::Kind::Dialog;
        // Shared, so the copy pushed after Run returns holds the same record that the wrapper
        // filled while the dialog ran.
        e.dialog = std::make_shared<DialogRecord>();
        e.dialog->tmpl = t;
        std::vector<Event>* list = current_;
        RecordingProc wrapped(proc, *e.dialog, current_);
        e.answer = inner_.Run(t, wrapped);
        list->push_back(e);
        return e.answer;
    }

    // The export's save dialog with its hook recorded.
    int Save(forms::SaveFileRequest& r) {
        // The request is recorded without its hook and template pointers, which point to objects
        // of this run only; the template is kept by value in the record instead.
        Event e;
        e.kind = Event::Kind::SaveDialog;
        e.request = r;
        e.request.hook = nullptr;
        e.request.tmpl = nullptr;
        e.dialog = std::make_shared<DialogRecord>();
        e.dialog->tmpl = *r.tmpl;
        // Points at the local event while GetSaveFileName runs, so Run can recognise the save
        // template by its name; it is cleared afterwards.
        save_ = &e;
        std::vector<Event>* list = current_;
        RecordingProc hook(*r.hook, *e.dialog, current_);
        forms::FormProc* original = r.hook;
        // The wrapper stands in for the hook only during the call; the caller's request gets its
        // own hook back afterwards.
        r.hook = &hook;
        e.answer = forms::GetSaveFileName(*this, r);
        r.hook = original;
        save_ = nullptr;
        // play.cpp compares this title with the one chosen on Windows.
        e.chosen_title = r.file_title;
        list->push_back(e);
        return e.answer;
    }

private:
    forms::ScriptFrontend& inner_;
    std::vector<Event>* current_;
    Event* save_ = nullptr;
};

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    std::vector<std::string> out;
    for (const char* l : lines) out.emplace_back(l);
    return out;
}

// Runs `body` with the flow's script; false when the script did not fit.
template <class Body>
bool RunFlow(Flow& flow, Body body) {
    // Each line the script front end writes is added to the flow's transcript.
    forms::ScriptFrontend script(flow.script, [&](const std::string& l) { flow.transcript.push_back(l); });
    RecordingFrontend ui(script, flow.events);
    body(ui);
    // A flow fails if the script front end reported a misfit or script lines were left unused. The
    // transcript is printed to show how far the flow got, and the flow is still written to the
    // output.
    if (script.failed() || script.remaining() != 0) {
        std::cerr << "record: flow " << flow.name << " did not run its script through\n";
        for (const auto& l : flow.transcript) std::cerr << "  | " << l << "\n";
        return false;
    }
    return true;
}

// Gives each flow the same start. It recreates the install folder with CONFIG and TEMP, resets the
// session and the folders, installs the hooks for the language (0 for the Japanese flows, 1 for
// the English ones) and resets the settings to their defaults, with the working copy equal to the
// stored one.
void FreshSettings(const fs::path& work, int language) {
    fs::remove_all(work / "install");
    fs::create_directories(work / "install" / "CONFIG");
    fs::create_directories(work / "install" / "TEMP");
    fs::create_directories(work / "state");
    kshost::ResetSession();
    kshost::SetFolders((work / "state").string(), (work / "install").string());
    qtest::InstallHooks(language);
    quarnex::SettingsState& s = quarnex::Settings();
    quarnex::DefaultSettings(s.stored, quarnex::kGroupAll);
    s.working = s.stored;
    s.options = quarnex::DwgOptions{};
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 is for usage errors, and 1 is for a write failure or a flow that did not run its
    // script through.
    if (argc != 4) {
        std::cerr << "usage: win_dialogs_record <out file> <work folder> <update package folder>\n";
        return 2;
    }
    const fs::path work = argv[2];
    const std::string package = argv[3];
    std::vector<Flow> flows;
    bool ok = true;

    // The settings dialogs, every one of them, with a refused value and its message.
    for (const auto& [suffix, language] : {std::pair{"ja", 0}, std::pair{"en", 1}}) {
        Flow f;
        f.name = std::string("export-settings-") + suffix;
        f.script = Lines({
            "dialog DIALOGBOX_2 click 1017",
            "dialog DIALOGBOX_2 click 1000",
            "dialog DIALOGBOX21 select 1040 100",
            "dialog DIALOGBOX21 type 1037 300",
            "dialog DIALOGBOX21 click 1",
            "msgbox ok",
            "dialog DIALOGBOX21 type 1037 12",
            "dialog DIALOGBOX21 click 1",
            "dialog DIALOGBOX_2 click 1001",
            "dialog DIALOGBOX22 click 1",
            "dialog DIALOGBOX_2 click 1003",
            "dialog DIALOGBOX24 select 1036 上付き線",
            "dialog DIALOGBOX24 type 1020 8",
            "dialog DIALOGBOX24 click 1",
            "dialog DIALOGBOX_2 click 1108",
            "dialog DIALOGBOX_2 click 1",
        });
        FreshSettings(work, language);
        // RunFlow comes before "&& ok", so every flow runs even after an earlier one has failed.
        ok = RunFlow(f, [](RecordingFrontend& ui) {
                 // The recording front end is installed only while the body runs.
                 quarnex::ui::SetUi(&ui);
                 quarnex::RunMainSettingsDialog();
                 quarnex::ui::SetUi(nullptr);
             }) && ok;
        flows.push_back(std::move(f));
    }

    // The save dialog: the hook's texts, the settings from its button, the layer-name
    // question on OK.
    for (const auto& [suffix, language] : {std::pair{"ja", 0}, std::pair{"en", 1}}) {
        Flow f;
        f.name = std::string("export-save-") + suffix;
        f.compare_transcript = false;  // the system fills its own lists on Windows
        f.script = Lines({
            "dialog SAVEDWGDLG type 1152 plan.dwg",
            "dialog SAVEDWGDLG click 1230",
            "dialog DIALOGBOX_2 click 1016",
            "dialog DIALOGBOX_2 click 1",
            "dialog SAVEDWGDLG click 1",
            "msgbox ok",
        });
        FreshSettings(work, language);
        fs::create_directories(work / "drawings");
        std::strcpy(quarnex::Settings().working.LayerNameTable[0][3], ks::win32::Utf8ToSjis("壁").c_str());
        ok = RunFlow(f, [&](RecordingFrontend& ui) {
                 quarnex::ui::SetUi(&ui);
                 forms::SaveFileRequest req;
                 req.filters = {{"AutoCAD (*.dwg)", "*.dwg"}, {ks::win32::Utf8ToSjis("すべてのﾌｧｲﾙ (*.*)"), "*.*"}};
                 req.initial_dir = (work / "drawings").string();
                 req.title = quarnex::SaveRecord().title;
                 req.flags = 0x8866;
                 req.def_ext = "dwg";
                 quarnex::SaveDialogHook hook;
                 req.hook = &hook;
                 req.tmpl = &quarnex::SaveDialogTemplate();
                 // This calls ui.Save rather than the save dialog directly, so the hook is wrapped
                 // and recorded.
                 ui.Save(req);
                 quarnex::ui::SetUi(nullptr);
             }) && ok;
        flows.push_back(std::move(f));
    }

    // The updater: main window, notes, folder (walked through), confirmation, the run and
    // its closing message.
    {
        // This flow names its dialogs by number rather than by name, as the script lines show.
        Flow f;
        f.name = "updater";
        f.script = Lines({
            "dialog 132 click 1",
            "dialog 130 select 1002 [-c-]",
            "dialog 130 select 1003 [ORVEL]",
            "dialog 130 select 1003 ..",
            "dialog 130 type 1005 C:\\ORVEL\\",
            "dialog 130 click 1",
            "dialog 133 click 1",
            "msgbox ok",
        });
        ok = RunFlow(f, [&](RecordingFrontend& ui) {
                 // The updater is given the recording front end directly instead of through SetUi.
                 ks::updater::UpdaterApp app(ui, ks::updater::BindArchiveLibrary(),
                                             ks::updater::SourceFolderFor(package));
                 app.Run();
             }) && ok;
        flows.push_back(std::move(f));
    }

    // The file is written even when a flow failed, and the exit code is then 1.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    windialogs::Write(out, flows);
    out.flush();
    // The stream is checked after the flush, so a failed write is caught.
    if (!out) {
        std::cerr << "record: cannot write " << argv[1] << "\n";
        return 1;
    }
    return ok ? 0 : 1;
}
