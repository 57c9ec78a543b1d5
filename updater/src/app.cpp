#include "updater/app.h"

#include <deque>

#include "updater/dialogs.h"

namespace ks::updater {

UpdaterApp::UpdaterApp(ui::Frontend& ui, ArchiveLibrary archives, std::string sourceFolder)
    : ui_(ui), archives_(std::move(archives)), source_(std::move(sourceFolder)) {}

void UpdaterApp::Run() {
  // The view reads the package once, when it is created.
  pkg_ = ReadPackage(source_);
  installFolder_ = pkg_.defaultFolder;
  // An update that was interrupted in the default folder is finished before anything else.
  // When it cannot be (another run owns it, or it needs a person), that one message is the
  // end: every update of that folder would stop at it again.
  if (!RecoverAtStart(ui_, installFolder_, &outcome_)) return;
  std::deque<int> posted{kCmdTitle, kCmdNotes};
  bool closed = false;
  while (!closed && !posted.empty()) {
    const int command = posted.front();
    posted.pop_front();
    switch (command) {
      case kCmdTitle:
        ui_.ShowMainWindow(ReadTitle(source_), source_ + pkg_.background);
        break;
      case kCmdNotes: {
        NotesDialog proc(pkg_, source_);
        if (ui_.Run(NotesDialogTemplate(), proc) == ui::IDOK) posted.push_back(kCmdFolder);
        else closed = true;
        break;
      }
      case kCmdFolder: {
        FolderDialog proc(pkg_, source_, installFolder_);
        int result = ui_.Run(FolderDialogTemplate(), proc);
        if (result == ui::IDOK) {
          installFolder_ = proc.chosen();
          posted.push_back(kCmdConfirm);
        } else if (result == kIdBack) {
          posted.push_back(kCmdNotes);
        }
        // Closed any other way: only the background stays.
        break;
      }
      case kCmdConfirm: {
        ConfirmDialog proc(pkg_, source_, installFolder_);
        if (ui_.Run(ConfirmDialogTemplate(), proc) != ui::IDOK) {
          posted.push_back(kCmdFolder);
        } else if (RunUpdate(pkg_, source_, installFolder_, ui_, archives_, &outcome_) == 1) {
          closed = true;
        } else {
          posted.push_back(kCmdFolder);
        }
        break;
      }
      default:
        break;
    }
  }
  if (!closed) ui_.WaitForMainWindowClose();
}

}  // namespace ks::updater
