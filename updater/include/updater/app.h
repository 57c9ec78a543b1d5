// The updater program: main window with the package's background, then the dialog chain
// (notes, folder, confirmation) driven by the internal commands 101-104, then the update run.
#pragma once
#include <string>

#include "updater/package.h"
#include "updater/update_run.h"

namespace ks::updater {

inline constexpr int kCmdNotes = 101;
inline constexpr int kCmdFolder = 102;
inline constexpr int kCmdConfirm = 103;
inline constexpr int kCmdTitle = 104;

class UpdaterApp {
 public:
  UpdaterApp(ui::Frontend& ui, ArchiveLibrary archives, std::string sourceFolder);
  // Runs the program until its main window closes.
  void Run();
  const std::string& installFolder() const { return installFolder_; }
  // How the last update run ended (kNotRun when none was started).
  const UpdateOutcome& outcome() const { return outcome_; }

 private:
  ui::Frontend& ui_;
  ArchiveLibrary archives_;
  std::string source_;
  UpdatePackage pkg_;
  std::string installFolder_;
  UpdateOutcome outcome_;
};

}  // namespace ks::updater
