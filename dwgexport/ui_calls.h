// The user interface of the export: message boxes and modal dialogs go to the host's
// front end (KS_LIB), or to the front end a test installs.
#pragma once

#include <string>

#include "ui/forms/form.h"

namespace quarnex::ui {

using ks::ui::forms::Frontend;

// The front end in force.
Frontend& Ui();
// Installs a front end for the calls that follow (tests); nullptr goes back to the host's.
void SetUi(Frontend* frontend);

// A message box (texts Shift-JIS); IDOK, IDCANCEL, IDYES or IDNO.
int Message(const char* text, const char* caption, unsigned type);

// A text of this system given in UTF-8 in the source, as Shift-JIS.
std::string Sjis(const char* utf8);

}  // namespace quarnex::ui
