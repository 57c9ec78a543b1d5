// The export settings dialogs: the main settings dialog and its colour, line-type and
// line-end dialogs. They edit the working copy (OK: this export only) and the stored
// copy ("保存": written to the settings file at once) of the settings record, and the
// TERM option values. Templates are Japanese; every visible text is replaced from the
// module's string table in the host's language when a dialog opens.
#pragma once

#include <string>

#include "settings/store.h"
#include "ui/forms/form.h"

namespace quarnex {

// Dialog and control ids.
namespace dlg {
inline constexpr int kProductLabel = 1230;
// Main dialog.
inline constexpr int kColorButton = 1000, kLineTypeButton = 1001, kLineEndButton = 1003;
inline constexpr int kGroupExplode = 1016, kGroupBlock = 1017, kGroupGroup = 1018;
inline constexpr int kDimSingle = 1107, kDimFigure = 1108;
inline constexpr int kMainDefault = 1004;
// Sub-dialogs.
inline constexpr int kSave = 1019, kDefault = 1001;
inline constexpr int kFirstCombo = 1036;   // + row (colour 1..15, line type 0..8, line end 0)
inline constexpr int kFirstSwatch = 1055;  // + row (colour 1..15)
inline constexpr int kFirstLineLabel = 1073;
inline constexpr int kEdit1 = 1020, kEdit2 = 1021, kLabel1 = 1071, kLabel2 = 1072, kTypeLabel = 1073;
}  // namespace dlg

// The templates, as the module keeps them.
const ks::ui::forms::Template& MainSettingsTemplate();
const ks::ui::forms::Template& ColorDialogTemplate();
const ks::ui::forms::Template& LineTypeDialogTemplate();
const ks::ui::forms::Template& LineEndDialogTemplate();

// The host's product name for the column heading: system setting "SYSTEM" "ST" with
// every double-byte character that has a single-byte form replaced by it.
std::string ProductLabel();
// Shift-JIS text with full-width letters, digits, signs and katakana made single-byte.
std::string ToSingleByte(const std::string& sjis);

// Shows the main settings dialog (which opens the others); returns its result, 1.
int RunMainSettingsDialog();
int RunColorDialog();
int RunLineTypeDialog();
int RunLineEndDialog();

// The number format of the line-end dialog's fields ("%-14.4lf").
std::string FormatSize(double v);

}  // namespace quarnex
