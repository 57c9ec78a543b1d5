// What the programs ask of a user interface: a main window with a background picture,
// message boxes and modal dialogs. Two front ends: ScriptFrontend (answers from a script,
// writes a transcript) and FltkFrontend (real windows).
#pragma once
#include <string>

#include "ui/dialog.h"

namespace ks::ui {

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Shows (or updates) the main window: title and background bitmap file, stretched over it.
  virtual void ShowMainWindow(const std::string& title, const std::string& backgroundPath) = 0;
  // IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
  // Runs a modal dialog to its end and returns its result.
  virtual int RunDialog(const DialogTemplate& t, DialogProc& proc) = 0;
  // The main window stays until the user closes it.
  virtual void WaitForMainWindowClose() = 0;
};

}  // namespace ks::ui
