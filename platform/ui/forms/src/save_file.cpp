/*
 * Runs a modal save-file dialog on top of the Form model. GetSaveFileName uses the caller's
 * template when OFN_ENABLETEMPLATE is set and a template is given, and otherwise a standard
 * template built once. It runs that template through the Frontend with a SystemProc. SystemProc
 * keeps the current folder, the selected filter and an optional typed pattern, and Refill rebuilds
 * the folder label and the file and folder lists whenever one of these changes. When
 * OFN_ENABLEHOOK is set, the caller's hook sees every command first. OK goes through Ok, which
 * writes file and file_title back to the request only if every check passes.
 */
#include "ui/forms/save_file.h"


#include <algorithm>
#include <climits>

#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::ui::forms {

namespace {

// The system's own texts (Japanese system), converted once.
std::string Sys(const char* utf8) { return win32::Utf8ToSjis(utf8); }

// A folder counts as backslash-style if it holds a backslash or DriveLetterOf finds a drive; Join
// then separates with '\' instead of '/'.
bool UsesBackslash(const std::string& folder) {
    return folder.find('\\') != std::string::npos || win32::DriveLetterOf(folder) != 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char sep = UsesBackslash(folder) ? '\\' : '/';
    const char last = folder.back();
    // No separator is added when the folder already ends in one, so a folder of "C:\" joined with
    // "a.txt" gives "C:\a.txt".
    if (last == '\\' || last == '/') return folder + name;
    return folder + sep + name;
}

bool IsAbsolute(const std::string& name) {
    return (!name.empty() && (name[0] == '/' || name[0] == '\\')) || win32::DriveLetterOf(name) != 0;
}

// Keeps roots intact: "/x" gives "/", and a drive path such as "C:\x" or "C:x" gives "C:\". A bare
// name gives ".", and anything else gives everything before the last separator.
std::string Parent(const std::string& path) {
    const std::size_t s = win32::LastSeparator(path);
    if (s == std::string::npos) {
        if (win32::DriveLetterOf(path) != 0) return path.substr(0, 2) + "\\";
        return ".";
    }
    if (s == 0) return path.substr(0, 1);
    if (s == 2 && win32::DriveLetterOf(path) != 0) return path.substr(0, 3);
    return path.substr(0, s);
}

std::string WorkingFolder() { return win32::CurrentFolder(); }

// Characters a Windows file name may not hold (the drive colon is allowed).
bool BadNameChar(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '*' || c == '?' || c == ':';
}

// Rejects empty names, control bytes and reserved characters. After a byte that IsSjisLead
// accepts, the next byte is skipped, so a second byte equal to a reserved character is not
// rejected.
bool ValidFileName(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (win32::IsSjisLead(c)) {
            ++i;  // a double-byte character
            continue;
        }
        if (BadNameChar(c)) return false;
    }
    // A name made only of spaces and dots, such as "..." or "  ", fails, while "a." passes.
    return name.find_last_not_of(" .") != std::string_view::npos;
}

bool ValidPath(const std::string& path) {
    // The drive prefix is dropped so that its colon, which BadNameChar rejects, is never checked.
    std::size_t start = win32::DriveLetterOf(path) != 0 ? 2 : 0;
    std::string_view rest(path);
    rest.remove_prefix(start);
    // Every component but the empty ones of leading or doubled separators.
    std::size_t i = 0;
    // Using `<=` lets the part after the final separator be checked too. Stepping by SjisCharBytes
    // keeps a double-byte character's second byte from counting as a separator. For example,
    // "dir/a?b" fails on "a?b", and "a//b" skips its empty middle part.
    while (i <= rest.size()) {
        std::size_t j = i;
        while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') j += win32::SjisCharBytes(rest, j);
        // min keeps the length in range if SjisCharBytes steps past the end.
        const std::string_view part = rest.substr(i, std::min(j, rest.size()) - i);
        if (!part.empty() && part != "." && part != ".." && !ValidFileName(part)) return false;
        i = j + 1;
    }
    return true;
}

class SystemProc : public FormProc {
public:
    SystemProc(Frontend& ui, SaveFileRequest& r) : ui_(ui), r_(r) {
        // filter_index is 1-based; an out-of-range value leaves filter_ at 0.
        folder_ = r.initial_dir.empty() ? WorkingFolder() : r.initial_dir;
        if (r.filter_index >= 1 && r.filter_index <= static_cast<int>(r.filters.size()))
            filter_ = static_cast<std::size_t>(r.filter_index - 1);
    }

    void OnInit(Form& f) override {
        if (!r_.title.empty()) f.SetCaption(r_.title);
        std::string offered = r_.file;
        // A path in the offered name moves the start folder to its parent only if that folder
        // exists, but the field always gets just the last component.
        if (IsAbsolute(offered) || win32::LastSeparator(offered) != std::string::npos) {
            const std::string parent = Parent(offered);
            if (win32::IsDirectory(win32::HostPath(parent))) folder_ = parent;
            offered = std::string(win32::FileNamePart(offered));
        }
        f.SetText(kSaveFileName, offered);
        f.ResetContent(kSaveTypeList);
        for (const auto& [description, pattern] : r_.filters) f.AddItem(kSaveTypeList, description);
        f.Select(kSaveTypeList, static_cast<int>(filter_));
        f.ResetContent(kSaveDriveList);
        for (const auto& d : win32::DriveTable()) f.AddItem(kSaveDriveList, std::string(1, static_cast<char>(d.letter + 32)) + ":");
        Refill(f);
        f.SetFocus(kSaveFileName);
        // The hook's OnInit runs after the default setup, so it can override any of it.
        if (hook() != nullptr) hook()->OnInit(f);
    }

    bool OnCommand(Form& f, int id, Notify code) override {
        // A hook returning true suppresses all default handling below, including OK and Cancel.
        if (hook() != nullptr && hook()->OnCommand(f, id, code)) return true;
        if (id == IDCANCEL && code == Notify::Clicked) {
            f.EndDialog(IDCANCEL);
            return true;
        }
        if (id == IDOK && code == Notify::Clicked) {
            Ok(f);
            return true;
        }
        if (id == kSaveFileList && code == Notify::SelChange) {
            const int s = f.Selection(kSaveFileList);
            if (s >= 0) {
                f.SetText(kSaveFileName, Item(f, kSaveFileList, s));
            }
            return true;
        }
        // A plain selection change also enters the folder, not only a double click.
        if (id == kSaveFolderList && (code == Notify::SelChange || code == Notify::DblClick)) {
            const int s = f.Selection(kSaveFolderList);
            if (s >= 0) Enter(f, Item(f, kSaveFolderList, s));
            return true;
        }
        if (id == kSaveTypeList && code == Notify::SelChange) {
            const int s = f.Selection(kSaveTypeList);
            if (s >= 0 && static_cast<std::size_t>(s) < r_.filters.size()) {
                filter_ = static_cast<std::size_t>(s);
                // Choosing a file type discards any pattern typed into the name field.
                pattern_.clear();
                Refill(f);
            }
            return true;
        }
        if (id == kSaveDriveList && code == Notify::SelChange) {
            const int s = f.Selection(kSaveDriveList);
            if (s >= 0) {
                // Each drive item ends in ':', so appending a backslash makes that drive's root
                // the folder.
                folder_ = Item(f, kSaveDriveList, s) + "\\";
                Refill(f);
            }
            return true;
        }
        return false;
    }

private:
    FormProc* hook() const { return (r_.flags & OFN_ENABLEHOOK) != 0 ? r_.hook : nullptr; }

    static std::string Item(const Form& f, int id, int index) {
        const auto* c = f.Control(id);
        return c != nullptr && index >= 0 && static_cast<std::size_t>(index) < c->items.size()
                   ? c->items[static_cast<std::size_t>(index)]
                   : std::string();
    }

    std::string Pattern() const {
        if (!pattern_.empty()) return pattern_;
        // A typed pattern takes precedence over the selected filter. Without filters the pattern
        // is "*.*", which Refill treats as matching every file.
        return filter_ < r_.filters.size() ? r_.filters[filter_].second : std::string("*.*");
    }

    void Enter(Form& f, const std::string& sub) {
        if (sub == "..") folder_ = Parent(folder_);
        else folder_ = Join(folder_, sub);
        Refill(f);
    }

    void Refill(Form& f) {
        f.SetText(kSaveCurrentFolder, folder_);
        f.ResetContent(kSaveFileList);
        f.ResetContent(kSaveFolderList);
        std::vector<std::string> files, folders;
        const std::string pattern = Pattern();
        // Folders are listed whatever the pattern, and files only if they match. Both lists are
        // sorted bytewise, and ".." is always folder-list index 0.
        for (const win32::FolderEntry& e : win32::ListFolder(folder_)) {
            if (e.folder) folders.push_back(e.name);
            else if (pattern == "*.*" || win32::NameMatches(e.name, pattern)) files.push_back(e.name);
        }
        std::sort(files.begin(), files.end());
        std::sort(folders.begin(), folders.end());
        for (auto& n : files) f.AddItem(kSaveFileList, n);
        f.AddItem(kSaveFolderList, "..");
        for (auto& n : folders) f.AddItem(kSaveFolderList, n);
    }

    // Each step may return with the dialog still open: trim spaces, treat a wildcard name as a
    // filter, enter a named folder, validate, append def_ext, check the parent, then confirm an
    // overwrite.
    void Ok(Form& f) {
        std::string name = f.Text(kSaveFileName);
        const auto b = name.find_first_not_of(' ');
        const auto e = name.find_last_not_of(' ');
        name = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
        if (name.empty()) return;
        // A name like "*.txt" becomes the list filter. A wildcard name containing a separator
        // falls through instead, and ValidPath rejects it.
        if (name.find_first_of("*?") != std::string::npos &&
            win32::LastSeparator(name) == std::string::npos) {
            pattern_ = name;  // a pattern typed as the name filters the file list
            Refill(f);
            return;
        }
        std::string path = IsAbsolute(name) ? name : Join(folder_, name);
        if (win32::IsDirectory(win32::HostPath(path))) {
            folder_ = path;
            f.SetText(kSaveFileName, "");
            Refill(f);
            return;
        }
        if (!ValidPath(path)) {
            ui_.MessageBox(Sys("ファイル名が正しくありません。\n") + name, Caption(f), MB_OK | MB_ICONWARNING);
            f.SetFocus(kSaveFileName);
            return;
        }
        std::string title(win32::FileNamePart(path));
        // def_ext is added only when the last component has no dot. For example, "report" with
        // def_ext "txt" becomes "report.txt", while "report.v2" is kept as is.
        if (!r_.def_ext.empty() && title.find('.') == std::string::npos) {
            path += "." + r_.def_ext;
            title += "." + r_.def_ext;
        }
        const std::string parent = Parent(path);
        if ((r_.flags & OFN_PATHMUSTEXIST) != 0 && !win32::IsDirectory(win32::HostPath(parent))) {
            ui_.MessageBox(parent + Sys("\nパスが存在しません。\nパスを確認してください。"), Caption(f),
                           MB_OK | MB_ICONWARNING);
            f.SetFocus(kSaveFileName);
            return;
        }
        const std::string native = win32::HostPath(path);
        // An empty host path skips the existence check. Any answer other than IDYES keeps the
        // dialog open.
        if ((r_.flags & OFN_OVERWRITEPROMPT) != 0 && !native.empty() && win32::PathExists(native)) {
            if (ui_.MessageBox(path + Sys(" は既に存在します。\n上書きしますか?"), Caption(f),
                               MB_YESNO | MB_ICONWARNING) != IDYES)
                return;
        }
        // The request is written only here, after every check has passed.
        r_.file = path;
        r_.file_title = title;
        f.EndDialog(IDOK);
    }

    static std::string Caption(const Form& f) { return f.caption(); }

    Frontend& ui_;
    SaveFileRequest& r_;
    std::string folder_;
    std::size_t filter_ = 0;
    std::string pattern_;
};

Template MakeStandard() {
    TemplateBuilder b("FILEOPENORD", "名前を付けて保存", 0, 0, 268, 134, "ＭＳ Ｐゴシック", 9);
    b.Add(kSaveFileNameLabel, Kind::Static, 6, 6, 76, 9, "ファイル名(&N):");
    b.Add(kSaveFileName, Kind::Edit, 6, 16, 90, 12);
    b.Add(kSaveFileList, Kind::ListBox, 6, 32, 90, 68);
    b.Add(kSaveFolderLabel, Kind::Static, 110, 6, 92, 9, "フォルダ(&D):");
    b.Add(kSaveCurrentFolder, Kind::Static, 110, 18, 92, 9);
    b.Add(kSaveFolderList, Kind::ListBox, 110, 32, 92, 68);
    b.Add(kSaveTypeLabel, Kind::Static, 6, 104, 90, 9, "ファイルの種類(&T):");
    b.Add(kSaveTypeList, Kind::DropList, 6, 114, 90, 36);
    b.Add(kSaveDriveLabel, Kind::Static, 110, 104, 92, 9, "ドライブ(&V):");
    b.Add(kSaveDriveList, Kind::DropList, 110, 114, 92, 68);
    // The reference returned by Add is used at once, before the next Add.
    b.Add(IDOK, Kind::Button, 208, 6, 50, 14, "OK").default_button = true;
    b.Add(IDCANCEL, Kind::Button, 208, 24, 50, 14, "キャンセル");
    return b.t;
}

}  // namespace

const Template& StandardSaveTemplate() {
    // Initialised on the first call as a function-local static and shared by all later calls.
    static const Template t = MakeStandard();
    return t;
}

int GetSaveFileName(Frontend& ui, SaveFileRequest& request) {
    const Template& t =
        (request.flags & OFN_ENABLETEMPLATE) != 0 && request.tmpl != nullptr ? *request.tmpl : StandardSaveTemplate();
    SystemProc proc(ui, request);
    // Returns 1 only when the dialog ends with IDOK. Cancel, or a hook ending it with any other
    // id, gives 0.
    return ui.Run(t, proc) == IDOK ? 1 : 0;
}

}  // namespace ks::ui::forms
