// Plays the recorded dialogs (recording.h) in real windows through the Win32 front end,
// answered by the same script lines, and checks them:
//   play.exe <recording> <output folder> <save folder> [flow name]
// For each flow: screenshots in <output folder>\<flow>\NN-<dialog>.bmp, the transcript in
// <flow>.txt, the Linux transcript in <flow>.expected.txt. Reports on stderr (UTF-8) and
// exits non-zero when a transcript differs, the procedure was called otherwise than
// recorded, a dialog could not be shown or a screenshot could not be written.
// Also checks that the dialog fonts draw Japanese as glyphs, not as boxes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "recording.h"
#include "ui/forms/script.h"
#include "ui/forms/win32_frontend.h"
#include "win32/codepage.h"

// The system's headers last (their A/W macros).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef MessageBox

namespace {

namespace forms = ks::ui::forms;
using windialogs::Call;
using windialogs::DialogRecord;
using windialogs::Event;
using windialogs::Flow;
using windialogs::FormState;

// On a conversion failure (no value from Utf8ToUtf16Strict) this returns an empty wide string, so
// the file operation that follows gets an empty name.
std::wstring Wide(const std::string& utf8) {
    const auto u = ks::win32::Utf8ToUtf16Strict(utf8);
    return u ? std::wstring(u->begin(), u->end()) : std::wstring();
}

// Gives the one-line picture of a control that fault messages print for both the shown and the
// recorded side. Flags appear only when they differ from the common case, so an enabled, visible,
// unchecked control with 3 items and selection 1 reads as the quoted text, then "sel 1 of 3".
std::string Describe(const forms::ControlState& c) {
    std::string s = "text " + forms::Quote(c.text) + " sel " + std::to_string(c.selection) + " of " +
                    std::to_string(c.items.size()) + (c.checked ? " checked" : "") + (c.enabled ? "" : " disabled") +
                    (c.visible ? "" : " hidden");
    // A colour is printed only when the control has one.
    if (c.colour) s += " colour " + std::to_string(*c.colour);
    return s;
}

// Plays one flow's events against the Win32 front end. It collects each mismatch in faults instead
// of stopping, so one run reports all the differences of a flow. ReplayProc adds its faults here
// through Fail, also for events nested inside dialog calls.
class Player {
public:
    Player(forms::Win32Frontend& ui, std::string save_folder) : ui_(ui), save_folder_(std::move(save_folder)) {}

    // Empty after Play means the flow matched the recording; main prints each entry with the
    // flow's name.
    std::vector<std::string> faults;

    void Fail(const std::string& what) { faults.push_back(what); }

    // Re-entered from ReplayProc for the events recorded inside a dialog call, so the recursion
    // follows the recording's nesting.
    void Play(const std::vector<Event>& events);

    forms::Win32Frontend& ui() { return ui_; }

private:
    // Held by reference: main creates the front end before the Player for each flow, and it
    // outlives the Player.
    forms::Win32Frontend& ui_;
    // Replaces the recorded starting folder of each save dialog; the file the user chooses must
    // lie under it.
    std::string save_folder_;
};

// The recorded procedure: checks what it is shown and makes the recorded changes.
class ReplayProc : public forms::FormProc {
public:
    // hook: the save dialog's hook, which sees the system's commands too and a Form whose
    // lists the system keeps.
    ReplayProc(const DialogRecord& record, Player& player, bool hook)
        : record_(record), player_(player), hook_(hook) {}

    // The recorder stores the init call first, with code -1. Without it nothing is played, and
    // next_ stays 0, so unplayed() counts every recorded call.
    void OnInit(forms::Form& f) override {
        if (record_.calls.empty() || record_.calls[0].code != -1) {
            player_.Fail("dialog " + record_.tmpl.name + ": no start recorded");
            return;
        }
        Play(f, record_.calls[0], "start");
        // The next command is matched against calls[1].
        next_ = 1;
    }

    // Commands must come in the recorded order, with the same id and notify code. A command that
    // does not match is not played and is reported as not handled.
    bool OnCommand(forms::Form& f, int id, forms::Notify code) override {
        const std::string what = "command " + std::to_string(id) + "/" + std::to_string(static_cast<int>(code));
        if (next_ >= record_.calls.size() || record_.calls[next_].id != id ||
            record_.calls[next_].code != static_cast<int>(code)) {
            // The system's own dialog sends commands of its lists that the model does not.
            if (!hook_) player_.Fail("dialog " + record_.tmpl.name + ": unexpected " + what);
            return false;
        }
        // next_ moves on before the call is played, so a command raised while this call's changes
        // are applied is matched against the following recorded call.
        const Call& c = record_.calls[next_++];
        Play(f, c, what);
        // Returns the handled flag recorded on Linux, so the front end acts on the command as the
        // script front end did.
        return c.handled;
    }

    // The recorded calls that were never reached. Player checks this after the dialog has ended.
    std::size_t unplayed() const { return record_.calls.size() - next_; }

private:
    // The same order as on Linux: first compare what the procedure is shown, then play the message
    // boxes or dialogs the call opened, then make the call's recorded changes.
    void Play(forms::Form& f, const Call& c, const std::string& what) {
        // The system's dialog puts the file type's pattern into the name field at its
        // start, where the model leaves it empty; from then on the field is the user's.
        if (!(hook_ && c.code == -1)) Check(f, c.before, what);
        player_.Play(c.nested);
        Apply(f, c.before, c.after);
    }

    // What the procedure was shown on Linux must be what the real controls gave.
    void Check(const forms::Form& f, const FormState& want, const std::string& what) {
        // Controls are compared by index, up to the shorter of the two lists; extra controls on
        // either side are not compared.
        const auto& now = f.controls();
        // In hook mode the caption is not compared, because the title belongs to the system's
        // dialog.
        if (!hook_ && f.caption() != want.caption)
            player_.Fail("dialog " + record_.tmpl.name + " " + what + ": caption " + forms::Quote(f.caption()) +
                         ", recorded " + forms::Quote(want.caption));
        for (std::size_t i = 0; i < now.size() && i < want.controls.size(); ++i) {
            const auto& a = now[i];
            const auto& b = want.controls[i];
            // In hook mode only the text of Edit controls counts; every other kind is taken as
            // matching.
            bool same = a.text == b.text;
            if (!hook_)
                same = same && a.items == b.items && a.selection == b.selection && a.checked == b.checked &&
                       a.enabled == b.enabled && a.visible == b.visible && a.colour == b.colour &&
                       a.picture == b.picture;
            else if (a.tmpl.kind != forms::Kind::Edit)
                same = true;  // the system keeps the rest
            if (!same)
                player_.Fail("dialog " + record_.tmpl.name + " " + what + ": control " + std::to_string(a.tmpl.id) +
                             " shows " + Describe(a) + ", recorded " + Describe(b));
        }
    }

    // The changes the procedure made, through the Form as a procedure makes them.
    static void Apply(forms::Form& f, const FormState& before, const FormState& after) {
        // Only the differences between before and after are applied, so a control the procedure
        // left alone keeps what the window shows.
        if (after.caption != before.caption) f.SetCaption(after.caption);
        if (after.focus != before.focus) f.SetFocus(after.focus);
        for (std::size_t i = 0; i < after.controls.size() && i < before.controls.size(); ++i) {
            const auto& a = after.controls[i];
            const auto& b = before.controls[i];
            const int id = a.tmpl.id;
            // Static controls share one id, so it cannot address any one of them.
            if (id == forms::IDC_STATIC) continue;
            // A changed list is replaced as a whole: the content is reset, then each item is added
            // in order.
            if (a.items != b.items) {
                f.ResetContent(id);
                for (const auto& item : a.items) f.AddItem(id, item);
            }
            // The selection is set again whenever the items changed, because resetting the list
            // clears it. For example, new items with the selection still at 2 still call
            // Select(id, 2).
            const bool chosen = a.items != b.items || a.selection != b.selection;
            if (chosen) f.Select(id, a.selection);
            // The text is set only when the window does not already show it, so a text that the
            // selection already put in place is not set a second time.
            if ((chosen || a.text != b.text) && a.text != f.Text(id)) f.SetText(id, a.text);
            if (a.checked != b.checked) f.Check(id, a.checked);
            if (a.enabled != b.enabled) f.Enable(id, a.enabled);
            if (a.visible != b.visible) f.Show(id, a.visible);
            // Only a colour that is present is applied; removing a colour is not played back.
            if (a.colour != b.colour && a.colour) f.SetSwatch(id, *a.colour);
            if (a.picture != b.picture) f.SetPicture(id, a.picture);
        }
        // The dialog is ended only when it changes to ended, with the result from the after state.
        if (after.ended && !before.ended) f.EndDialog(after.result);
    }

    const DialogRecord& record_;
    Player& player_;
    bool hook_;
    std::size_t next_ = 0;
};

// Handles each event kind in turn. A message box is answered by the script and its answer compared
// with the recorded one. A dialog runs under a ReplayProc and is checked for its result and for
// calls left unplayed. Window events show the main window or wait for it to close.
void Player::Play(const std::vector<Event>& events) {
    for (const Event& e : events) {
        switch (e.kind) {
            case Event::Kind::MsgBox: {
                const int r = ui_.MessageBox(e.text, e.caption, e.type);
                if (r != e.answer)
                    Fail("msgbox " + forms::Quote(e.caption) + " answered " + forms::AnswerName(r) + ", recorded " +
                         forms::AnswerName(e.answer));
                break;
            }
            case Event::Kind::Dialog: {
                ReplayProc proc(*e.dialog, *this, false);
                // Run blocks until the dialog ends, so proc, which lives on the stack, lasts as
                // long as the dialog.
                const int r = ui_.Run(e.dialog->tmpl, proc);
                if (r != e.answer)
                    Fail("dialog " + e.dialog->tmpl.name + " ended with " + std::to_string(r) + ", recorded " +
                         std::to_string(e.answer));
                if (proc.unplayed() != 0)
                    Fail("dialog " + e.dialog->tmpl.name + ": " + std::to_string(proc.unplayed()) +
                         " recorded calls not made");
                break;
            }
            case Event::Kind::Window: ui_.ShowMainWindow(e.text, e.caption); break;
            case Event::Kind::WindowClosed: ui_.WaitForMainWindowClose(); break;
            case Event::Kind::SaveDialog: {
                ReplayProc hook(*e.dialog, *this, true);
                // A copy of the recorded request. The recorder stored it without hook and template
                // pointers, so both are pointed here at the replay hook and the recorded template.
                // The file is cleared so the system's dialog starts without one.
                forms::SaveFileRequest r = e.request;
                r.initial_dir = save_folder_;
                r.file.clear();
                r.hook = &hook;
                r.tmpl = &e.dialog->tmpl;
                const int got = ui_.SaveFile(r);
                if (got != e.answer) Fail("save dialog gave " + std::to_string(got) + ", recorded " + std::to_string(e.answer));
                // Checked only when the dialog returned 1. The titles are compared after
                // SjisUpper, so a difference only in letter case still matches.
                if (got == 1 && ks::win32::SjisUpper(r.file_title) != ks::win32::SjisUpper(e.chosen_title))
                    Fail("save dialog chose " + forms::Quote(r.file_title) + ", recorded " + forms::Quote(e.chosen_title));
                // rfind(prefix, 0) == 0 tests whether the path begins with the prefix. For
                // example, save folder C:\s and chosen file C:\s\plan.dwg pass, while D:\plan.dwg
                // fails.
                if (got == 1 && r.file.rfind(ks::win32::Utf8ToSjis(save_folder_), 0) != 0)
                    Fail("save dialog chose " + forms::Quote(r.file) + ", not in " + save_folder_);
                if (hook.unplayed() != 0)
                    Fail("save dialog: " + std::to_string(hook.unplayed()) + " recorded hook calls not made");
                // Printed for every save dialog, whether the user chose a file or cancelled.
                std::cout << "save dialog chose " << ks::win32::SjisToUtf8(r.file) << "\n";
                break;
            }
        }
    }
}

// Returning TRUE for WM_INITDIALOG and FALSE for every other message leaves the dialog to the
// system's default handling; the font check only needs the window to exist.
INT_PTR CALLBACK QuietDialog(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// Whether the font a dialog gets for a template face draws two different Japanese
// characters differently and as more than an empty cell: where the font has no such
// glyphs, both come out as the same box (or blank).
bool DrawsJapanese(const std::string& face_sjis, int points, std::string& why) {
    // A template with one static control and the given face and size, built as the front end
    // builds its templates, so the system picks the font that a real dialog would get.
    forms::TemplateBuilder b("FONTCHECK", "", 0, 0, 100, 40, "", points);
    b.t.font = face_sjis;
    b.Add(100, forms::Kind::Static, 5, 5, 90, 20, "x");
    const auto bytes = forms::BuildDialogTemplate(b.t);
    // The bytes are copied into DWORDs because dialog templates must be DWORD-aligned. The count
    // rounds up: 37 bytes take 10 DWORDs, and the extra bytes are zero.
    std::vector<DWORD> aligned((bytes.size() + 3) / 4);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    HWND dlg = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()),
                                          nullptr, QuietDialog, 0);
    if (dlg == nullptr) {
        why = "the test dialog could not be made";
        return false;
    }
    // The font the dialog created from the template's face. The dialog owns it, so it is not
    // deleted here.
    auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // The face the DC actually uses, which the report prints.
    wchar_t actual[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, actual);
    // Draws one character in black on a white 32x32 bitmap and returns all 1024 pixel colours.
    auto render = [&](const wchar_t* ch) {
        RECT r{0, 0, 32, 32};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 2, 2, ch, 1);
        std::vector<COLORREF> px;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) px.push_back(GetPixel(dc, x, y));
        return px;
    };
    // Two different kanji. A font without such glyphs draws the same placeholder for both, so the
    // two pixel vectors come out equal.
    const auto a = render(L"\u8a2d");  // 設
    const auto c = render(L"\u8272");  // 色
    std::size_t ink = 0;
    // Dark pixels are counted in the first character only.
    for (COLORREF p : a) ink += p != RGB(255, 255, 255);
    // The old objects are selected back before the bitmap and DC are deleted, because GDI objects
    // should not be deleted while they are selected into a DC.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    DestroyWindow(dlg);
    why = "the dialog's font is \"" +
          ks::win32::SjisToUtf8(ks::win32::Utf16ToSjis(std::u16string_view(reinterpret_cast<const char16_t*>(actual)))) +
          "\", " + std::to_string(ink) + " dark pixels";
    // To pass, the two drawings must differ and the first must have more than 10 dark pixels; this
    // rules out both identical boxes and blank cells.
    return a != c && ink > 10;
}

// The file is opened in binary mode, so each line ends in a bare "\n", as in the Linux transcript.
// An existing file is truncated.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(Wide(path).c_str(), std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 is for usage, reading and missing-flow errors, 1 is for failed checks, and 0
    // means everything matched.
    if (argc < 4) {
        std::cerr << "usage: play.exe <recording> <output folder> <save folder> [flow]\n";
        return 2;
    }
    std::ifstream in(Wide(argv[1]).c_str(), std::ios::binary);
    std::string error;
    const auto flows = windialogs::Read(in, &error);
    if (!flows) {
        std::cerr << "play: " << argv[1] << ": " << error << "\n";
        return 2;
    }
    const std::string out = argv[2];
    const std::string only = argc > 4 ? argv[4] : "";
    bool ok = true;

    // The faces the templates name, and the system's dialog face.
    for (const char* face : {"ＭＳ Ｐゴシック", "ＭＳ 明朝", "MS Shell Dlg"}) {
        std::string why;
        const bool drawn = DrawsJapanese(ks::win32::Utf8ToSjis(face), 9, why);
        std::cout << "font " << face << ": " << (drawn ? "Japanese drawn" : "Japanese NOT drawn") << " (" << why
                  << ")\n";
        ok = ok && drawn;
    }

    int played = 0;
    for (const Flow& flow : *flows) {
        // An optional fourth argument plays only that flow. played counts the flows that ran, and
        // zero means no flow had the name.
        if (!only.empty() && flow.name != only) continue;
        ++played;
        const std::string folder = out + "\\" + flow.name;
        // The result is not checked; if the folder is left over from an earlier run, it is used as
        // it is.
        CreateDirectoryW(Wide(folder).c_str(), nullptr);
        std::vector<std::string> transcript;
        forms::Win32Options options;
        // The scripted front end answers from the flow's script lines, collects its transcript and
        // saves screenshots into the flow's folder.
        options.scripted = true;
        options.script = flow.script;
        options.transcript = [&](const std::string& l) { transcript.push_back(l); };
        options.shot_folder = folder;
        forms::Win32Frontend ui(options);
        Player player(ui, argc > 3 ? argv[3] : "C:\\");
        player.Play(flow.events);
        // Both transcripts are written even when the flow fails, so they can be compared side by
        // side.
        WriteLines(out + "\\" + flow.name + ".txt", transcript);
        WriteLines(out + "\\" + flow.name + ".expected.txt", flow.transcript);
        bool flow_ok = player.faults.empty() && !ui.failed();
        for (const auto& f : player.faults) std::cerr << flow.name << ": " << f << "\n";
        if (ui.failed()) std::cerr << flow.name << ": the front end reported a misfit or a screenshot failure\n";
        // Flows whose compare_transcript is false, such as the save-dialog flows, are judged only
        // by their faults and the front end.
        if (flow.compare_transcript && transcript != flow.transcript) {
            flow_ok = false;
            std::cerr << flow.name << ": the transcript differs from the script front end's\n";
            const std::size_t n = std::max(transcript.size(), flow.transcript.size());
            int shown = 0;
            // At most 8 differing lines are shown, numbered from 1. A line that one side lacks
            // shows as "(none)".
            for (std::size_t i = 0; i < n && shown < 8; ++i) {
                const std::string a = i < transcript.size() ? transcript[i] : "(none)";
                const std::string b = i < flow.transcript.size() ? flow.transcript[i] : "(none)";
                if (a == b) continue;
                std::cerr << "  line " << i + 1 << ":\n    windows: " << a << "\n    linux:   " << b << "\n";
                ++shown;
            }
        }
        std::cout << flow.name << ": " << (flow_ok ? "ok" : "FAILED") << ", " << ui.shots() << " screenshots\n";
        ok = ok && flow_ok;
    }
    if (played == 0) {
        std::cerr << "play: no flow " << only << "\n";
        return 2;
    }
    return ok ? 0 : 1;
}
