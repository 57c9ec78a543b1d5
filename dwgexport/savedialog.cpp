/*
 * Builds the export's save dialog and the checks it makes before a name is accepted.
 * ChooseOutputFile loads the settings, fills a save-file request from the shared SaveRecord and
 * the template MakeSaveTemplate builds, then either takes the command argument or runs the system
 * dialog with a SaveDialogHook attached. On OK the hook calls TestTypedName, which places the
 * typed name in the host's temporary folder and probes it with QueryFile and CreateAndRemove. The
 * hook then checks the working copy's layer names and may replace them. Backup and raster names
 * come from the output name by swapping its extension.
 */
#include "savedialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cmd_text.h"
#include "files.h"
#include "host_calls.h"
#include "settings/dialogs.h"
#include "ui_calls.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace quarnex {

using ks::ui::forms::Form;
using ks::ui::forms::IDCANCEL;
using ks::ui::forms::IDOK;
using ks::ui::forms::Kind;
using ks::ui::forms::Notify;
using ks::ui::forms::Template;

namespace {

// Zero-fills the whole buffer first, so the result is always terminated and no old bytes remain
// after it; a text longer than size − 1 bytes is cut, and size must be at least 1.
void CopyText(char* out, std::size_t size, const std::string& text) {
    std::memset(out, 0, size);
    std::strncpy(out, text.c_str(), size - 1);
}

// def_ext receives the four bytes of "dwg" with its terminator, which fills that field exactly;
// file, initial_dir and file_title start empty.
SaveDialogRecord MakeRecord() {
    SaveDialogRecord r{};
    CopyText(r.title, sizeof r.title, ui::Sjis("ファイル名を付けて保存"));
    std::memcpy(r.def_ext, "dwg", 4);
    return r;
}

// The system's standard save dialog with the export's caption and font, its buttons
// moved right and a settings button under them.
Template MakeSaveTemplate() {
    using namespace ks::ui::forms;
    // Starting from the system's standard template keeps every standard control id in place; only
    // the caption, position, width, font size and the x of two buttons change.
    Template t = StandardSaveTemplate();
    t.name = "SAVEDWGDLG";
    t.caption = ui::Sjis("ファイル名を付けて保存");
    t.x = 36;
    t.y = 24;
    t.w = 285;
    t.points = 11;
    for (Control& c : t.controls) {
        if (c.id == kSaveFolderLabel) c.text = ui::Sjis("ディレクトリ(&D):");
        // OK and Cancel move to the column x = 218, which the settings button added below shares
        // at y = 46.
        if (c.id == IDOK || c.id == IDCANCEL) c.x = 218;
    }
    Control settings;
    settings.id = kSettingsButton;
    settings.kind = Kind::Button;
    settings.x = 218;
    settings.y = 46;
    settings.w = 50;
    settings.h = 14;
    settings.text = ui::Sjis("設定(&C)");
    t.controls.push_back(settings);
    return t;
}

// Text in the host's language for a command-text id.
std::string Text(int id) { return CmdText(id).text; }

// Win32 error codes the name test tells apart.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidName = 123;

// Control bytes below 0x20 and the characters Windows names forbid; backslash and slash are not
// listed because they separate path parts, and QueryFile skips the drive prefix so its colon
// passes.
bool BadNameByte(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '*' || c == '?' || c == ':';
}

// Whether a Windows path names an existing file: 0 yes, else the error code.
int QueryFile(const std::string& path) {
    // The drive colon is the only colon a path may hold.
    const std::size_t from = ks::win32::DriveLetterOf(path) != 0 ? 2 : 0;
    // Steps over the trail byte of each double-byte character, so a trail byte equal to a
    // forbidden ASCII value is not judged alone; a pair whose second byte is 0x7C ('|') passes.
    for (std::size_t i = from; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (IsLeadByte(c)) {
            ++i;
            continue;
        }
        if (BadNameByte(c)) return kErrorInvalidName;
    }
    // An empty native form means the Windows path could not be mapped, which is reported as a
    // missing path.
    const std::string native = NativePath(path.c_str());
    if (native.empty()) return kErrorPathNotFound;
    struct stat st {};
    // A folder under that name cannot be saved over, so it reads as access denied.
    if (::stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? kErrorAccessDenied : 0;
    if (errno == ENOTDIR) return kErrorPathNotFound;
    if (errno == ENAMETOOLONG) return 206;
    // The name itself is absent: if its parent folder exists the file is simply not found,
    // otherwise the path is; a bare name checks "." and a file directly under the root checks "/".
    const std::size_t slash = native.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
    return kErrorFileNotFound;
}

// Creates the file and removes it again: 0 it could be made, else the error code.
int CreateAndRemove(const std::string& path) {
    const std::string native = NativePath(path.c_str());
    if (native.empty()) return kErrorPathNotFound;
    // O_EXCL makes the probe fail rather than open a file that appeared after QueryFile; a
    // successful create is removed at once.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        // Too long or invalid names map to the invalid-name code, which TestTypedName hands to the
        // system dialog; EACCES maps to access denied; every other failure maps to one further
        // code, which TestTypedName treats as unusable.
        if (errno == ENAMETOOLONG || errno == EINVAL) return kErrorInvalidName;
        return errno == EACCES ? kErrorAccessDenied : 82;
    }
    ::close(fd);
    ::unlink(native.c_str());
    return 0;
}

// Replaces the extension of the file name (after its last "."), or adds one.
std::string WithExtension(const std::string& path, const char* ext) {
    // A dot counts only if it lies in the last path part: "C:\x\plan.dwg" gives "C:\x\plan.DWK",
    // "plan." gives "plan.DWK", and a name whose last dot sits in a folder part gets ".DWK"
    // appended.
    const std::size_t sep = ks::win32::LastSeparator(path);
    const std::size_t name = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && dot >= name) return path.substr(0, dot + 1) + ext;
    return path + "." + ext;
}

}  // namespace

// Built by MakeRecord on the first call; every caller shares this one object.
SaveDialogRecord& SaveRecord() {
    static SaveDialogRecord r = MakeRecord();
    return r;
}

// Built once on first use; ChooseOutputFile stores a pointer to it in the request, so it must
// outlive each dialog run.
const Template& SaveDialogTemplate() {
    static const Template t = MakeSaveTemplate();
    return t;
}

void SaveDialogHook::OnInit(Form& f) {
    using namespace ks::ui::forms;
    // Every label and both buttons take their texts from the host's command texts, replacing the
    // template's fixed texts.
    f.SetCaption(Text(4058));
    f.SetText(kSaveFileNameLabel, Text(4053));
    f.SetText(kSaveFolderLabel, Text(4054));
    f.SetText(kSaveTypeLabel, Text(4055));
    f.SetText(kSaveDriveLabel, Text(4056));
    f.SetText(IDOK, Text(4003));
    f.SetText(IDCANCEL, Text(4004));
    f.SetText(kSettingsButton, Text(4057));
}

// Returning true stops the system dialog's own handling of the click, so an OK answered with true
// leaves the dialog open; false lets it go on and accept the name.
bool SaveDialogHook::OnCommand(Form& f, int id, Notify code) {
    if (code != Notify::Clicked) return false;
    if (id == kSettingsButton) {
        OpenSettingsDialog();
        return true;
    }
    if (id != IDOK) return false;
    std::string typed = f.Text(ks::ui::forms::kSaveFileName);
    // The typed text is cut to 255 bytes before the test; an empty field is left to the system
    // dialog.
    if (typed.size() > 255) typed.resize(255);
    if (typed.empty()) return false;
    const int test = TestTypedName(typed.c_str());
    // An unusable name is reported here with message 5302, and the dialog stays open.
    if (test < 0) {
        ui::Message(Text(5302).c_str(), "error", ks::ui::forms::MB_OK | ks::ui::forms::MB_ICONWARNING);
        return true;
    }
    if (test > 0) return false;  // the system's dialog reports the name its own way
    ExportSettings& working = Settings().working;
    // The check reads the working copy, which the settings button may just have edited; declining
    // the prompt keeps the dialog open, and accepting rewrites the bad names before the save goes
    // on.
    if (HasBadLayerNames(working)) {
        const int answer = ui::Message(Text(5301).c_str(), "DWG OUT",
                                       ks::ui::forms::MB_OKCANCEL | ks::ui::forms::MB_ICONINFORMATION);
        if (answer != IDOK) return true;
        ReplaceBadLayerNames(working);
    }
    return false;
}

// The name is tried inside the TEMP subfolder of the host's SYSTEMDIR setting, with no separator
// inserted between the two. An existing file is usable; any answer except not found makes the name
// unusable; a missing file is created and removed to see whether it could be made.
int TestTypedName(const char* typed) {
    char system_dir[256] = {};
    host::SysIni("SYSTEM", "SYSTEMDIR", system_dir, sizeof system_dir);
    const std::string path = std::string(system_dir) + "TEMP\\" + typed;
    const int query = QueryFile(path);
    if (query == 0) return 0;
    if (query != kErrorFileNotFound) return -1;
    const int made = CreateAndRemove(path);
    if (made == 0) return 0;
    return made == kErrorInvalidName ? 1 : -1;
}

int OpenSettingsDialog() {
    // The dialogs edit the working copy itself, which the save dialog also checks.
    return RunMainSettingsDialog() == 1 ? 1 : 0;
}

// The request borrows the record's title and default extension, and prefers the host's ZUMENDIR
// folder over the record's initial folder whenever that setting is not empty.
int ChooseOutputFile(SaveDialogRecord& record, const char* argument) {
    LoadSettings();
    ks::ui::forms::SaveFileRequest req;
    req.filters = {{"AutoCAD (*.dwg)", "*.dwg"}, {ui::Sjis("すべてのﾌｧｲﾙ (*.*)"), "*.*"}};
    req.filter_index = 1;
    req.file = record.file;
    char drawings[256] = {};
    host::SysIni("SYSTEM", "ZUMENDIR", drawings, sizeof drawings);
    req.initial_dir = drawings[0] != '\0' ? drawings : record.initial_dir;
    req.title = record.title;
    req.flags = 0x8866;
    req.def_ext = record.def_ext;
    SaveDialogHook hook;
    req.hook = &hook;
    req.tmpl = &SaveDialogTemplate();

    int result = 0;
    // A non-empty argument skips the dialog and is taken as a new file, cut to the record's size.
    if (argument != nullptr && argument[0] != '\0') {
        CopyText(record.file, sizeof record.file, argument);
        result = kChoiceNewFile;
    } else {
        result = ks::ui::forms::GetSaveFileName(ui::Ui(), req);
        if (result == 1) {
            // A name of 256 bytes or more cannot fit in record.file with its terminator, so it is
            // refused with message 5302 and the result becomes cancelled.
            if (req.file.size() >= sizeof record.file) {
                // A path the record cannot hold would be cut into another name.
                ui::Message(Text(5302).c_str(), "error", ks::ui::forms::MB_OK | ks::ui::forms::MB_ICONWARNING);
                result = 0;
            } else {
                CopyText(record.file, sizeof record.file, req.file);
                CopyText(record.file_title, sizeof record.file_title, req.file_title);
            }
        }
    }
    // Both routes end here: a name that opens for reading is reported as an existing file, so the
    // caller can tell an overwrite from a new file.
    if (result == kChoiceNewFile) {
        if (std::FILE* f = OpenHostFile(record.file, "rb")) {
            std::fclose(f);
            result = kChoiceExistingFile;
        }
    }
    // Only a cancel clears the file name; any other result keeps it for the next export.
    if (result == kChoiceCancelled) std::memset(record.file, 0, sizeof record.file);
    return result;
}

// Returns 1 at the first byte outside the allowed set, so any double-byte character, such as
// Japanese text, makes a name bad.
int IsBadLayerName(const char* text) {
    if (text == nullptr || text[0] == '\0') return 1;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$' ||
                        c == '-' || c == '_';
        if (!ok) return 1;
    }
    return 0;
}

int HasBadLayerNames(const ExportSettings& record) {
    for (int b = 0; b < kLayerBlocks; ++b)
        for (int l = 0; l < kLayersPerBlock; ++l) {
            char name[kLayerNameSize + 1] = {};
            // Table entries are fixed-size fields that need not be terminated; copying into a
            // buffer one byte longer hands IsBadLayerName a terminated text, and an all-zero entry
            // reads as empty and so bad.
            std::memcpy(name, record.LayerNameTable[b][l], kLayerNameSize);
            if (IsBadLayerName(name)) return 1;
        }
    return 0;
}

void ReplaceBadLayerNames(ExportSettings& record) {
    for (int b = 0; b < kLayerBlocks; ++b)
        for (int l = 0; l < kLayersPerBlock; ++l) {
            char name[kLayerNameSize + 1] = {};
            std::memcpy(name, record.LayerNameTable[b][l], kLayerNameSize);
            if (!IsBadLayerName(name)) continue;
            std::memset(record.LayerNameTable[b][l], 0, kLayerNameSize);
            // The new name numbers the layer as b * 16 + l + 1, so block 1, layer 2 gives
            // "Layer_19"; snprintf keeps it within kLayerNameSize bytes including its terminator.
            std::snprintf(record.LayerNameTable[b][l], kLayerNameSize, "Layer_%d", b * 16 + l + 1);
        }
}

std::string BackupName(const std::string& output) { return WithExtension(output, "DWK"); }
std::string RasterName(const std::string& output) { return WithExtension(output, "tif"); }

}  // namespace quarnex
