// The updater's three dialogs: templates and procedures.
#pragma once
#include <string>

#include "ui/forms/form.h"
#include "updater/package.h"
#include "updater/update_run.h"

namespace ks::updater {

// The dialogs are numbered resources; scripts address them by these names.
inline constexpr const char* kNotesDialog = "132";
inline constexpr const char* kFolderDialog = "130";
inline constexpr const char* kConfirmDialog = "133";
inline constexpr int kIdText = 1006;
inline constexpr int kIdPicture = 1007;
inline constexpr int kIdDrives = 1002;
inline constexpr int kIdFolderList = 1003;
inline constexpr int kIdFolder = 1005;
inline constexpr int kIdBack = 1008;
inline constexpr int kMaxFolderNames = 1000;
inline constexpr std::size_t kMaxShownFolder = 100;

ui::Template NotesDialogTemplate();
ui::Template FolderDialogTemplate();
ui::Template ConfirmDialogTemplate();

// pkg_ is kept by reference, so the package must outlive every dialog built on it. The source
// folder is moved in as a copy.
class NotesDialog : public ui::FormProc {
 public:
  NotesDialog(const UpdatePackage& pkg, std::string sourceFolder) : pkg_(pkg), source_(std::move(sourceFolder)) {}
  void OnInit(ui::Form& d) override;

 private:
  const UpdatePackage& pkg_;
  std::string source_;
};

// FolderDialog is the only one of the three that overrides OnCommand. The notes and confirmation
// dialogs leave commands to the FormProc base.
class FolderDialog : public ui::FormProc {
 public:
  FolderDialog(const UpdatePackage& pkg, std::string sourceFolder, std::string initialFolder)
      : pkg_(pkg), source_(std::move(sourceFolder)), initial_(std::move(initialFolder)) {}
  void OnInit(ui::Form& d) override;
  bool OnCommand(ui::Form& d, int id, ui::Notify code) override;
  // The folder text taken by "次へ".
  const std::string& chosen() const { return chosen_; }
  // current_ is the folder being browsed, for example "c:\ORVEL". chosen_ is the text accepted
  // when the dialog moves on, and the two may differ.
  const std::string& currentFolder() const { return current_; }

 private:
  // FillFolders is private and is called from the dialog's own handlers with the live Form.
  void FillFolders(ui::Form& d);
  const UpdatePackage& pkg_;
  std::string source_;
  std::string initial_;
  std::string current_;  // "c:\" or "c:\ORVEL"
  std::string chosen_;
};

class ConfirmDialog : public ui::FormProc {
 public:
  ConfirmDialog(const UpdatePackage& pkg, std::string sourceFolder, std::string installFolder)
      : pkg_(pkg), source_(std::move(sourceFolder)), install_(std::move(installFolder)) {}
  void OnInit(ui::Form& d) override;

 private:
  const UpdatePackage& pkg_;
  std::string source_;
  std::string install_;
};

}  // namespace ks::updater
