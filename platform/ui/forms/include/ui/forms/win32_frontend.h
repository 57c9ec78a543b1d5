// The Windows front end: each dialog Template becomes an in-memory dialog template shown
// with DialogBoxIndirectParamW, message boxes are MessageBoxW, and the save-file dialog is
// the system's GetSaveFileNameW with an old-style hook and our template. The dialog
// procedure (FormProc) sees the same Form as under the other front ends: before every
// command the front end reads what the user changed from the controls into the Form, and
// after it writes what the procedure changed back to the controls. Texts stay Shift-JIS in
// the Form and become UTF-16 only when they are handed to a window.
//
// Colour swatches and pictures are owner-drawn with GDI. With script lines (the format of
// ui/forms/script.h) every dialog answers itself: it is shown, held for step_delay_ms,
// captured into shot_folder (as "NN-<name>.bmp") when set, and then the next line is
// carried out on the real controls (a click with BM_CLICK, a selection or a typed text set
// on the control and notified to the dialog as the control would). The transcript gets the
// same lines as the script front end writes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/forms/form.h"
#include "ui/forms/save_file.h"

namespace ks::ui::forms {

struct Win32Options {
    bool scripted = false;
    std::vector<std::string> script;
    std::function<void(const std::string&)> transcript;  // may be empty
    unsigned step_delay_ms = 250;
    std::string shot_folder;  // UTF-8 (Windows path); empty: no screenshots
    void* owner = nullptr;    // HWND of the owner window (the host's), or none
};

class Win32Frontend : public Frontend {
public:
    explicit Win32Frontend(Win32Options options);
    ~Win32Frontend() override;

    // The updater's main window: a borderless window over the whole screen with the
    // background bitmap stretched over it; it owns the dialogs that follow.
    void ShowMainWindow(const std::string& title, const std::string& background) override;
    void WaitForMainWindowClose() override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    int Run(const Template& t, FormProc& proc) override;

    // The system's save dialog (GetSaveFileNameW) with the request's template and hook:
    // the hook sees the Form of the template (texts it sets are shown, the typed name is
    // read from the name field) before the system handles a command; true from the hook
    // keeps the system from handling it. 1 when a name was chosen (request.file and
    // request.file_title, Shift-JIS), 0 when cancelled.
    int SaveFile(SaveFileRequest& request);

    bool failed() const;
    int shots() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The in-memory dialog template (DLGTEMPLATE with DS_SETFONT, then DWORD-aligned
// DLGITEMTEMPLATEs) of a Template; the bytes are WORD-aligned data to be kept in a
// DWORD-aligned buffer.
std::vector<unsigned char> BuildDialogTemplate(const Template& t);

}  // namespace ks::ui::forms
