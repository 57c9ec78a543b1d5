// Message boxes and modal dialogs of the plug-ins, shown by the host: the host owns the
// user interface (windows drawn with FLTK, or answers from the session's script), the
// plug-in brings the dialog template and its procedure (ui/forms/form.h).
//
// In the kshost event script the answers are the list "dialogs" beside "events", in the
// line format of ui/forms/script.h, for example
//   {"events": [], "dialogs": ["dialog SAVEDWGDLG type 1152 plan", "dialog SAVEDWGDLG click 1"]}
// Every box and dialog shown, and every answer, goes to the transcript as "dialog" lines.
#pragma once

#include "framework/export.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ui/forms/form.h"

#if defined(KS_LIB_BUILD)
#define KS_DIALOG_API extern "C" KS_EXPORT
#define KS_DIALOG_HOST_API KS_EXPORT
#else
#define KS_DIALOG_API extern "C"
#define KS_DIALOG_HOST_API
#endif

// Plug-in side. The owner is a host window handle or 0.
// KsMessageBox → IDOK, IDCANCEL, IDYES or IDNO (type: MB_ buttons | MB_ICON).
KS_DIALOG_API std::int32_t KsMessageBox(std::uint32_t owner, const char* text, const char* caption,
                                        std::uint32_t type);
// Runs the dialog modally; returns its result (what EndDialog was given).
KS_DIALOG_API std::int32_t KsDialogBox(std::uint32_t owner, const ks::ui::forms::Template* tmpl,
                                       ks::ui::forms::FormProc* proc);

namespace kshost {

// Host side. The front end of the session's dialogs: nullptr (the default) answers them
// from the script's "dialogs" lines. The front end stays owned by the caller.
KS_DIALOG_HOST_API void SetDialogFrontend(ks::ui::forms::Frontend* frontend);
// Takes the "dialogs" list of an event script (JSON text); no list means no answers.
// False with *error when "dialogs" is there but not a list of texts.
KS_DIALOG_HOST_API bool SetDialogScript(const std::string& script_json, std::string* error);
// What the dialogs showed and what was answered, one line each (UTF-8).
KS_DIALOG_HOST_API std::vector<std::string> DialogTranscript();
// Adds a line to the transcript (front ends set by the host report through this).
KS_DIALOG_HOST_API void NoteDialogLine(const std::string& line);
// True when a script line did not fit the dialog or box on the screen.
KS_DIALOG_HOST_API bool DialogScriptFailed();

}  // namespace kshost
