#include "updater/dialogs.h"

#include <cstdlib>

#include "texts.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::updater {
namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;

ControlTemplate C(int id, ControlKind kind, int x, int y, int w, int h, std::string textSjis = {}, unsigned style = 0) {
  return ControlTemplate{id, kind, x, y, w, h, std::move(textSjis), style};
}

DialogTemplate Base(int id, const char* caption, int w, int h) {
  DialogTemplate t;
  t.resourceId = id;
  t.caption = text::S(caption);
  t.w = w;
  t.h = h;
  t.font = text::S(text::kFont);
  t.pointSize = 9;
  return t;
}

constexpr unsigned kNotesStyle = ui::kMultiLine | ui::kReadOnly | ui::kVScroll;

// The parent of "c:\a\b" is "c:\a"; of "c:\a" it is "c:\"; a root stays.
std::string ParentOf(const std::string& folder) {
  std::size_t sep = win32::LastSeparator(folder);
  if (sep == std::string::npos) return folder;
  if (sep <= 2) return folder.substr(0, 3);
  return folder.substr(0, sep);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder + (win32::LastSeparator(folder) + 1 == folder.size() ? "" : "\\") + name;
}

}  // namespace

DialogTemplate NotesDialogTemplate() {
  DialogTemplate t = Base(kNotesDialog, text::kCaptionMaster, 215, 129);
  t.controls = {
      C(kIdPicture, ControlKind::Picture, 7, 7, 20, 20),
      C(ui::IDC_STATIC, ControlKind::Static, 34, 7, 174, 20, text::S(text::kNotesHeading)),
      C(kIdText, ControlKind::Edit, 7, 31, 201, 70, {}, kNotesStyle),
      C(ui::IDOK, ControlKind::Button, 48, 108, 50, 14, text::S(text::kStart), ui::kDefaultButton),
      C(ui::IDCANCEL, ControlKind::Button, 117, 108, 50, 14, text::S(text::kCancel)),
  };
  return t;
}

DialogTemplate FolderDialogTemplate() {
  DialogTemplate t = Base(kFolderDialog, text::kCaptionUpdate, 240, 174);
  t.controls = {
      C(kIdPicture, ControlKind::Picture, 7, 7, 20, 20),
      C(kIdText, ControlKind::Edit, 34, 7, 199, 40, {}, kNotesStyle),
      C(ui::IDC_STATIC, ControlKind::Static, 7, 52, 60, 18, text::S(text::kDriveHeading)),
      C(kIdDrives, ControlKind::ListBox, 7, 72, 60, 72),
      C(ui::IDC_STATIC, ControlKind::Static, 75, 52, 120, 9, text::S(text::kFolderHeading)),
      C(kIdFolder, ControlKind::Edit, 75, 62, 158, 12),
      C(kIdFolderList, ControlKind::ListBox, 75, 78, 158, 66),
      C(kIdBack, ControlKind::Button, 58, 152, 50, 14, text::S(text::kBack)),
      C(ui::IDOK, ControlKind::Button, 132, 152, 50, 14, text::S(text::kNext), ui::kDefaultButton),
  };
  return t;
}

DialogTemplate ConfirmDialogTemplate() {
  DialogTemplate t = Base(kConfirmDialog, text::kCaptionUpdate, 220, 70);
  t.controls = {
      C(kIdPicture, ControlKind::Picture, 7, 7, 20, 20),
      C(ui::IDC_STATIC, ControlKind::Static, 34, 10, 36, 9, text::S(text::kUpdateTo)),
      C(kIdText, ControlKind::Static, 70, 10, 143, 28),
      C(ui::IDCANCEL, ControlKind::Button, 48, 48, 50, 14, text::S(text::kBack)),
      C(ui::IDOK, ControlKind::Button, 122, 48, 50, 14, text::S(text::kUpdate), ui::kDefaultButton),
  };
  return t;
}

void NotesDialog::OnInit(ui::Dialog& d) {
  if (std::atoi(pkg_.masterFlag.c_str()) == 0) d.SetCaption(text::S(text::kCaptionUpdate));
  d.SetItemText(kIdText, pkg_.notesText);
  d.SetPicture(kIdPicture, source_ + pkg_.notesBitmap);
}

void FolderDialog::OnInit(ui::Dialog& d) {
  // The current folder starts at the root of the drive of the initial folder (or the first
  // drive of the table).
  char letter = win32::DriveLetterOf(initial_);
  if (letter == 0 && !win32::DriveTable().empty()) letter = win32::DriveTable().front().letter;
  current_ = letter != 0 ? std::string(1, letter) + ":\\" : std::string();
  d.ResetContent(kIdDrives);
  for (const auto& drive : win32::DriveTable())
    d.AddString(kIdDrives, std::string("[-") + static_cast<char>(drive.letter - 'A' + 'a') + "-]");
  d.SetItemText(kIdFolder, initial_);
  d.SetItemText(kIdText, pkg_.folderText);
  d.SetPicture(kIdPicture, source_ + pkg_.folderBitmap);
  d.ResetContent(kIdFolderList);
}

void FolderDialog::FillFolders(ui::Dialog& d) {
  d.ResetContent(kIdFolderList);
  d.AddString(kIdFolderList, "..");
  int count = 0;
  for (const auto& name : win32::ListSubfolders(current_)) {
    if (count++ >= kMaxFolderNames) break;
    d.AddString(kIdFolderList, "[" + name + "]");
  }
}

bool FolderDialog::OnCommand(ui::Dialog& d, int id, ui::Notify code) {
  if (id == kIdDrives && code == ui::Notify::SelChange) {
    std::string item = d.GetListText(kIdDrives, d.GetCurSel(kIdDrives));
    if (item.size() < 3) return true;
    current_ = std::string(1, item[2]) + ":\\";
    d.SetItemText(kIdFolder, current_);
    FillFolders(d);
    return true;
  }
  if (id == kIdFolderList && (code == ui::Notify::SelChange || code == ui::Notify::DblClick)) {
    if (d.GetCurSel(kIdDrives) < 0 || d.GetCurSel(kIdFolderList) < 0) return true;
    std::string item = d.GetListText(kIdFolderList, d.GetCurSel(kIdFolderList));
    std::string name = (!item.empty() && item[0] == '[') ? item.substr(1, item.size() - 2) : item;
    std::string target = name == ".." ? ParentOf(current_) : Join(current_, name);
    if (win32::IsDirectory(target)) current_ = target;  // a folder that cannot be entered: stay
    d.SetItemText(kIdFolder, std::string(win32::SjisTruncate(current_, kMaxShownFolder)));
    FillFolders(d);
    return true;
  }
  if (id == ui::IDOK && code == ui::Notify::Clicked) {
    chosen_ = d.GetItemText(kIdFolder);
    d.EndDialog(ui::IDOK);
    return true;
  }
  if (id == kIdBack && code == ui::Notify::Clicked) {
    d.EndDialog(kIdBack);
    return true;
  }
  return false;
}

void ConfirmDialog::OnInit(ui::Dialog& d) {
  d.SetItemText(kIdText, install_);
  d.SetPicture(kIdPicture, source_ + pkg_.confirmBitmap);
}

}  // namespace ks::updater
