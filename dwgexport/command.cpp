// The command body of QUARNEX: options and settings, the output name (the StartCmd
// argument, or the save dialog with the settings dialogs), a backup of a file that is
// overwritten, the export, the clean-up after it and the request for the raster
// background as a TIFF file beside the DWG file.
#include <cstdint>
#include <cstring>
#include <string>

#include "cmd_text.h"
#include "context.h"
#include "driver.h"
#include "files.h"
#include "framework/host_interface.h"
#include "framework/plugin.h"
#include "geometry/core.h"
#include "geometry/tolerance.h"
#include "platform_calls.h"
#include "savedialog.h"
#include "settings/store.h"
#include "ui_calls.h"
#include "win32/files.h"

namespace {

using namespace quarnex;

int HostMessageBox(const char* text, const char* caption, unsigned flags) { return ui::Message(text, caption, flags); }

void ShowExportFailure(const char* file_title) {
    ui::Message(ui::Sjis(" DWG 形式でのファイル出力に失敗しました").c_str(), file_title, ks::ui::forms::MB_OK);
}

}  // namespace

void CmdMain() {
    using namespace quarnex;
    SetTextModule(KsModule().module);
    // The export's messages go to the host's message boxes.
    if (platform::TestHooks().message_box == nullptr) platform::TestHooks().message_box = HostMessageBox;

    double tolerances[2] = {0, 0};
    KsGetEPS(&tolerances[0]);
    KsGetEPSANGLE(&tolerances[1]);
    KsCAL_INIT(tolerances);
    ComputeOriginShift();
    ReadDwgOptions();
    std::memset(&Settings().working, 0, sizeof Settings().working);

    SaveDialogRecord& record = SaveRecord();
    const int choice = ChooseOutputFile(record, KsModule().argument);
    if (choice == kChoiceCancelled) return;
    const std::string output = record.file;

    char progress[64] = {};
    GetCmdString(ModuleHandle(), 5001, progress, sizeof progress);
    KsDSP_MSG(progress);

    // An existing file is kept under the backup name until the new one is complete.
    const std::string backup = BackupName(output);
    bool backed_up = false;
    if (choice == kChoiceExistingFile) {
        if (CopyFileA(output.c_str(), backup.c_str(), FALSE) == 0) {
            // Without a backup the old file would be lost if the export failed: stop here.
            ShowExportFailure(record.file_title);
            KsSetZumenFg(0);
            return;
        }
        backed_up = true;
        RemoveHostFile(output.c_str());
    }

    const int ok = ExportDrawing(output.c_str());
    if (ok == 0) ShowExportFailure(record.file_title);
    // A file cut short by a full disk is not left behind.
    if (Ctx().disk_full) RemoveHostFile(Ctx().output_name);
    const bool succeeded = ok == 1 && Ctx().disk_full == 0;
    if (backed_up) {
        if (succeeded) {
            RemoveHostFile(backup.c_str());
        } else {
            // The old file comes back under its name; the backup stays as well.
            RemoveHostFile(output.c_str());
            CopyFileA(backup.c_str(), output.c_str(), FALSE);
        }
    }
    KsSetZumenFg(0);

    if (VwRst_CHKRSTR() != 0) {
        static char raster_name[512];
        std::memset(raster_name, 0, sizeof raster_name);
        std::strncpy(raster_name, RasterName(output).c_str(), sizeof raster_name - 1);
        KsSendHostMessage(KsModule().host_window, KS_WM_WRITE_RASTER, 5, reinterpret_cast<std::intptr_t>(raster_name));
    }
}
