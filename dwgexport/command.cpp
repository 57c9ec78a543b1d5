// The command body of QUARNEX: options and settings, the output name (the StartCmd
// argument, or the save dialog with the settings dialogs), a backup of a file that is
// overwritten, the export, the clean-up after it and the request for the raster
// background as a TIFF file beside the DWG file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmd_text.h"
#include "context.h"
#include "database.h"
#include "driver.h"
#include "dwg_calls.h"
#include "files.h"
#include "framework/host_interface.h"
#include "framework/plugin.h"
#include "geometry/core.h"
#include "geometry/tolerance.h"
#include "platform_calls.h"
#include "savedialog.h"
#include "settings/store.h"
#include "system.h"
#include "ui_calls.h"
#include "kslib/result.h"
#include "win32/fileops.h"
#include "win32/files.h"

namespace {

using namespace quarnex;

int HostMessageBox(const char* text, const char* caption, unsigned flags) { return ui::Message(text, caption, flags); }

void ShowExportFailure(const char* file_title) {
    ui::Message(ui::Sjis(" DWG 形式でのファイル出力に失敗しました").c_str(), file_title, ks::ui::forms::MB_OK);
}

// The host learns the outcome and its cause beside the message boxes (Shift-JIS texts;
// the paths are the host's own texts).
void ReportFailure(const std::string& cause) { KsCmdReportIfHosted(KS_CMD_FAILED, cause.c_str()); }

// Entities the library took during this export.
std::int64_t g_entities = 0;
decltype(&CDBEntityAdd) g_entity_add = nullptr;
std::int16_t CountingEntityAdd(std::int16_t db, std::int16_t block, const TxEntity* rec) {
    const std::int16_t r = g_entity_add(db, block, rec);
    if (r != 0) ++g_entities;
    return r;
}

// Why the output cannot be written at all, before anything is exported: a name without a
// file part, a folder that does not exist or does not take new files. "" when it can.
std::string OutputProblem(const std::string& output) {
    const std::string native = NativePath(output.c_str());
    if (native.empty()) return output + ": the drive is not known";
    if (native.back() == '/') return output + ": no file name";
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return output + ": is a folder, not a file name";
    const std::size_t slash = native.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return output + ": the folder " + dir + " does not exist";
    // The folder must take a new file: the save writes its temporary file there.
    if (const int error = sys::ProbeNewFile(dir); error != 0)
        return output + ": no new file can be made in " + dir + " (" + std::strerror(error) + ")";
    return "";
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

    // A name that cannot be written is said as such (not as a missing template).
    if (const std::string problem = OutputProblem(output); !problem.empty()) {
        ShowExportFailure(record.file_title);
        ReportFailure(problem);
        KsSetZumenFg(0);
        return;
    }

    // The old file stays under its own name until the new one is complete: the backup is a
    // copy, the save replaces the file only by its final rename, and the backup goes only
    // after that.
    const std::string backup = BackupName(output);
    bool backed_up = false;
    if (choice == kChoiceExistingFile) {
        if (CopyFileA(output.c_str(), backup.c_str(), FALSE) == 0) {
            const std::string why = std::strerror(errno != 0 ? errno : EIO);
            ShowExportFailure(record.file_title);
            ReportFailure(backup + ": the backup could not be made (" + why + ")");
            KsSetZumenFg(0);
            return;
        }
        backed_up = true;
    }

    const auto started = std::chrono::steady_clock::now();
    g_entities = 0;
    g_entity_add = Cdb().EntityAdd;
    Cdb().EntityAdd = CountingEntityAdd;
    const ExportOutcome outcome = ExportDrawing(output.c_str());
    Cdb().EntityAdd = g_entity_add;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // A full disk and a failed save were told while they happened; a drawing that could not
    // start, or was saved without what the library refused, is told here.
    if (outcome.end == ExportEnd::kNotStarted || outcome.end == ExportEnd::kIncomplete)
        ShowExportFailure(record.file_title);
    if (!outcome.Written())
        ReportFailure(outcome.end == ExportEnd::kNotSaved ? outcome.cause : output + ": " + outcome.cause);
    const bool succeeded = outcome.Written();
    // Only a complete new file replaced the old one, by its final rename; after any failure
    // the old file is still there under its name. Either way the copy is not needed any
    // more once a file stands under the name: it goes, whatever the outcome.
    const auto standing = ks::win32::GetFileStatus(output);
    if (backed_up && standing && !RemoveHostFile(backup.c_str()))
        ReportFailure(backup + ": the backup could not be removed (" + std::strerror(errno) + ")");
    if (succeeded) {
        const auto status = ks::win32::GetFileStatus(output);
        char done[900];
        std::snprintf(done, sizeof done, "%s: %lld entities, %llu bytes, %.2f s", output.c_str(),
                      static_cast<long long>(g_entities),
                      static_cast<unsigned long long>(status ? status->size : 0), seconds);
        std::string line = done;
        if (!LeftOutOfTemplate().empty()) line += "; left out of the template: " + LeftOutOfTemplate();
        KsCmdReportIfHosted(KS_CMD_DONE, line.c_str());
    }
    KsSetZumenFg(0);

    // The raster's TIFF belongs beside a DWG file this export wrote, not beside a failure.
    if (succeeded && VwRst_CHKRSTR() != 0) {
        static char raster_name[512];
        std::memset(raster_name, 0, sizeof raster_name);
        std::strncpy(raster_name, RasterName(output).c_str(), sizeof raster_name - 1);
        KsSendHostMessage(KsModule().host_window, KS_WM_WRITE_RASTER, 5, reinterpret_cast<std::intptr_t>(raster_name));
    }
}
