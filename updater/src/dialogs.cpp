/*
 * Builds the three dialog templates of the wizard (notes, folder choice, confirmation) and the
 * handlers that fill them from the package and the source folder. FolderDialog keeps current_, the
 * folder being browsed, apart from the text of the kIdFolder edit box. Choosing a drive resets
 * current_ to that drive's root and lists its subfolders. One click on a list item only writes its
 * path into the edit box, while a double click moves current_ and refills the list. OK returns
 * whatever the edit box holds, typed or not.
 */
#include "updater/dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "texts.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::updater {
namespace {

using ui::Kind;
using ui::Template;

// A template of the updater: the font and size of all three.
ui::TemplateBuilder Base(const char* name, const char* caption, int w, int h) {
  return ui::TemplateBuilder(name, caption, 0, 0, w, h, text::kFont, 9);
}

// The notes: several lines, read only.
void Notes(ui::Control& c) { c.multiline = c.read_only = true; }

// The parent of "c:\a\b" is "c:\a"; of "c:\a" it is "c:\"; a root stays.
std::string ParentOf(const std::string& folder) {
  std::size_t sep = win32::LastSeparator(folder);
  if (sep == std::string::npos) return folder;
  // A drive root maps to itself: for "c:\" the separator is also at index 2, so substr(0, 3)
  // returns "c:\" unchanged.
  if (sep <= 2) return folder.substr(0, 3);
  return folder.substr(0, sep);
}

std::string Join(const std::string& folder, const std::string& name) {
  // A separator already at the end is not doubled: "c:\" + "x" gives "c:\x", while "c:\a" + "x"
  // gives "c:\a\x".
  return folder + (win32::LastSeparator(folder) + 1 == folder.size() ? "" : "\\") + name;
}

}  // namespace

Template NotesDialogTemplate() {
  auto b = Base(kNotesDialog, text::kCaptionMaster, 215, 129);
  b.Add(kIdPicture, Kind::Picture, 7, 7, 20, 20);
  b.Add(ui::IDC_STATIC, Kind::Static, 34, 7, 174, 20, text::kNotesHeading);
  Notes(b.Add(kIdText, Kind::Edit, 7, 31, 201, 70));
  b.Add(ui::IDOK, Kind::Button, 48, 108, 50, 14, text::kStart).default_button = true;
  b.Add(ui::IDCANCEL, Kind::Button, 117, 108, 50, 14, text::kCancel);
  return b.t;
}

Template FolderDialogTemplate() {
  auto b = Base(kFolderDialog, text::kCaptionUpdate, 240, 174);
  b.Add(kIdPicture, Kind::Picture, 7, 7, 20, 20);
  Notes(b.Add(kIdText, Kind::Edit, 34, 7, 199, 40));
  b.Add(ui::IDC_STATIC, Kind::Static, 7, 52, 60, 18, text::kDriveHeading);
  b.Add(kIdDrives, Kind::ListBox, 7, 72, 60, 72);
  b.Add(ui::IDC_STATIC, Kind::Static, 75, 52, 120, 9, text::kFolderHeading);
  b.Add(kIdFolder, Kind::Edit, 75, 62, 158, 12);
  b.Add(kIdFolderList, Kind::ListBox, 75, 78, 158, 66);
  b.Add(kIdBack, Kind::Button, 58, 152, 50, 14, text::kBack);
  b.Add(ui::IDOK, Kind::Button, 132, 152, 50, 14, text::kNext).default_button = true;
  return b.t;
}

Template ConfirmDialogTemplate() {
  auto b = Base(kConfirmDialog, text::kCaptionUpdate, 220, 70);
  b.Add(kIdPicture, Kind::Picture, 7, 7, 20, 20);
  b.Add(ui::IDC_STATIC, Kind::Static, 34, 10, 36, 9, text::kUpdateTo);
  b.Add(kIdText, Kind::Static, 70, 10, 143, 28);
  b.Add(ui::IDCANCEL, Kind::Button, 48, 48, 50, 14, text::kBack);
  b.Add(ui::IDOK, Kind::Button, 122, 48, 50, 14, text::kUpdate).default_button = true;
  return b.t;
}

void NotesDialog::OnInit(ui::Form& d) {
  // atoi yields 0 for "0", an empty line or non-numeric text, and each of these replaces the
  // template's master caption with the update caption.
  if (std::atoi(pkg_.masterFlag.c_str()) == 0) d.SetCaption(text::S(text::kCaptionUpdate));
  d.SetText(kIdText, pkg_.notesText);
  d.SetPicture(kIdPicture, source_ + pkg_.notesBitmap);
}

void FolderDialog::OnInit(ui::Form& d) {
  // The current folder starts at the root of the drive of the initial folder (or the first
  // drive of the table).
  char letter = win32::DriveLetterOf(initial_);
  // With no drive letter in initial_ and an empty drive table, current_ stays empty; the folder
  // list is not filled here in any case, only after a drive is chosen or a folder opened.
  if (letter == 0 && !win32::DriveTable().empty()) letter = win32::DriveTable().front().letter;
  current_ = letter != 0 ? std::string(1, letter) + ":\\" : std::string();
  d.ResetContent(kIdDrives);
  for (const auto& drive : win32::DriveTable())
    d.AddItem(kIdDrives, std::string("[-") + static_cast<char>(drive.letter - 'A' + 'a') + "-]");
  d.SetText(kIdFolder, initial_);
  d.SetText(kIdText, pkg_.folderText);
  d.SetPicture(kIdPicture, source_ + pkg_.folderBitmap);
  d.ResetContent(kIdFolderList);
}

void FolderDialog::FillFolders(ui::Form& d) {
  d.ResetContent(kIdFolderList);
  d.AddItem(kIdFolderList, "..");
  // Sorted as a folder window sorts them: ignoring the case of letters, then byte by byte.
  std::vector<std::string> names = win32::ListSubfolders(current_);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = win32::SjisLower(a);
    const std::string lb = win32::SjisLower(b);
    // Names differing only in case keep a fixed order by the byte comparison: "ABC" comes before
    // "abc".
    return la != lb ? la < lb : a < b;
  });
  // The cut happens after sorting, so the first kMaxFolderNames names in folder-window order are
  // kept; the ".." item is added on top of them.
  if (names.size() > static_cast<std::size_t>(kMaxFolderNames)) names.resize(kMaxFolderNames);
  for (const auto& name : names) d.AddItem(kIdFolderList, "[" + name + "]");
}

bool FolderDialog::OnCommand(ui::Form& d, int id, ui::Notify code) {
  if (id == kIdDrives && code == ui::Notify::SelChange) {
    std::string item = d.Item(kIdDrives, d.Selection(kIdDrives));
    // Index 2 is the drive letter, so "[-c-]" makes current_ "c:\".
    if (item.size() < 3) return true;
    current_ = std::string(1, item[2]) + ":\\";
    d.SetText(kIdFolder, current_);
    FillFolders(d);
    return true;
  }
  // One click selects a folder (it becomes the folder shown in 1005); a double click opens it.
  if (id == kIdFolderList && (code == ui::Notify::SelChange || code == ui::Notify::DblClick)) {
    // Nothing happens unless a drive is selected as well as a list item.
    if (d.Selection(kIdDrives) < 0 || d.Selection(kIdFolderList) < 0) return true;
    std::string item = d.Item(kIdFolderList, d.Selection(kIdFolderList));
    // The brackets added by FillFolders are stripped; ".." has none and passes through unchanged.
    std::string name = (!item.empty() && item[0] == '[') ? item.substr(1, item.size() - 2) : item;
    std::string target = name == ".." ? ParentOf(current_) : Join(current_, name);
    if (code == ui::Notify::SelChange) {
      d.SetText(kIdFolder, std::string(win32::SjisTruncate(target, kMaxShownFolder)));
      return true;
    }
    if (win32::IsDirectory(target)) current_ = target;  // a folder that cannot be entered: stay
    d.SetText(kIdFolder, std::string(win32::SjisTruncate(current_, kMaxShownFolder)));
    FillFolders(d);
    return true;
  }
  if (id == ui::IDOK && code == ui::Notify::Clicked) {
    // The edit text is taken as it stands, whether a click filled it or the user typed it; an
    // empty box gives an empty folder.
    chosen_ = d.Text(kIdFolder);
    d.EndDialog(ui::IDOK);
    return true;
  }
  if (id == kIdBack && code == ui::Notify::Clicked) {
    d.EndDialog(kIdBack);
    return true;
  }
  // Any other command is left to the form's default handling.
  return false;
}

void ConfirmDialog::OnInit(ui::Form& d) {
  d.SetText(kIdText, install_);
  d.SetPicture(kIdPicture, source_ + pkg_.confirmBitmap);
}

}  // namespace ks::updater
