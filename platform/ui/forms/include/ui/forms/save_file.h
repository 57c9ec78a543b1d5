// The system's save-file dialog (the common dialog) over a Frontend: a dialog template of
// the caller with the standard control ids, an optional hook procedure that sees every
// command first, the file, folder, file-type and drive lists filled by the system, and the
// system's own checks when OK gets through the hook (name, default extension, folder,
// overwrite question). Paths are Windows paths (drive letters through the drive table of
// win32/paths.h) or Linux paths; texts are Shift-JIS.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/forms/form.h"

namespace ks::ui::forms {

// Flags of the request (the values of the Windows API).
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_ENABLEHOOK = 0x20;
inline constexpr unsigned OFN_ENABLETEMPLATE = 0x40;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_NOREADONLYRETURN = 0x8000;

// Standard control ids of the dialog.
inline constexpr int kSaveFileNameLabel = 1090;
inline constexpr int kSaveFileName = 1152;
inline constexpr int kSaveFileList = 1120;
inline constexpr int kSaveFolderLabel = 1073;
inline constexpr int kSaveCurrentFolder = 1088;
inline constexpr int kSaveFolderList = 1121;
inline constexpr int kSaveTypeLabel = 1089;
inline constexpr int kSaveTypeList = 1136;
inline constexpr int kSaveDriveLabel = 1091;
inline constexpr int kSaveDriveList = 1137;

struct SaveFileRequest {
    std::vector<std::pair<std::string, std::string>> filters;  // (description, pattern)
    int filter_index = 1;                                       // 1-based
    std::string file;         // in: the name offered; out: the chosen full path
    std::string file_title;   // out: the chosen name without its folder
    std::string initial_dir;  // empty: the working folder
    std::string title;
    unsigned flags = 0;
    std::string def_ext;          // without the dot
    FormProc* hook = nullptr;     // with OFN_ENABLEHOOK
    const Template* tmpl = nullptr;  // with OFN_ENABLETEMPLATE; else the standard one
};

// 1 when the user confirmed a name (in request.file and request.file_title), 0 when the
// dialog was cancelled.
int GetSaveFileName(Frontend& ui, SaveFileRequest& request);

// The standard template (used without OFN_ENABLETEMPLATE).
const Template& StandardSaveTemplate();

}  // namespace ks::ui::forms
