// The save dialog of the export: the system's save-file dialog with the module's own
// template "SAVEDWGDLG", a hook that puts the texts of the host's language on it, opens
// the settings from its "設定" button and checks the typed name and the DWG layer names
// before the dialog takes OK; and the layer-name rules of DWG.
#pragma once

#include <string>

#include "settings/store.h"
#include "ui/forms/form.h"
#include "ui/forms/save_file.h"

namespace quarnex {

inline constexpr int kSettingsButton = 1230;

// The save-dialog description: kept for the life of the module, so that the next export
// offers the last chosen name again.
struct SaveDialogRecord {
    char title[256];
    char file[256];
    char initial_dir[256];
    char file_title[256];
    char def_ext[4];
};
SaveDialogRecord& SaveRecord();

// Choice result.
enum ChooseResult : int { kChoiceCancelled = 0, kChoiceNewFile = 1, kChoiceExistingFile = 2 };

// Loads the settings, then takes the StartCmd argument (when not empty) or asks with the
// save dialog; the chosen name is in record.file.
int ChooseOutputFile(SaveDialogRecord& record, const char* argument);

const ks::ui::forms::Template& SaveDialogTemplate();

// The hook of the save dialog.
class SaveDialogHook : public ks::ui::forms::FormProc {
public:
    void OnInit(ks::ui::forms::Form& f) override;
    bool OnCommand(ks::ui::forms::Form& f, int id, ks::ui::forms::Notify code) override;
};

// The main settings dialog over the working copy; 1 when it ended with 1 (always).
int OpenSettingsDialog();

// The typed-name test in the host's temporary folder: 0 the name can be used, 1 the
// system's dialog shall judge it (invalid name), −1 it cannot be used (message 5302).
int TestTypedName(const char* typed);

// DWG layer names: ASCII letters, digits, "$", "-" and "_", not empty.
int IsBadLayerName(const char* text);
int HasBadLayerNames(const ExportSettings& record);
void ReplaceBadLayerNames(ExportSettings& record);

// The backup name (extension "DWK") and the raster name (extension "tif") of an output
// name; the extension of the file name is replaced, or added when it has none.
std::string BackupName(const std::string& output);
std::string RasterName(const std::string& output);

}  // namespace quarnex
