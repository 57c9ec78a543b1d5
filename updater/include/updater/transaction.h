// The update run as a transaction on the installation folder.
//
// Everything the run installs is first extracted or copied, in full and verified, into a
// staging folder inside the installation (so on the same file system). Only then are the
// installed files replaced, each by a rename, with the replaced ones kept in the journal
// folder; a failure puts every replaced file back. The journal folder (".ks~update" in the
// installation) holds:
//   owner       the process id of the run that made it
//   stage/N/    what entry N extracted or copied
//   new/I       the new content of planned file I, until it is renamed into place
//   old/I       the replaced content of planned file I
//   plan        written once all is staged: "folder REL" and "file 0|1 REL" lines (1: the
//               file existed before), REL relative to the installation
//   committed   written when every file is in place
// A run killed at any moment leaves either the old installation or the new one once the next
// run has looked at the journal: no plan, nothing was changed; a plan without "committed",
// put everything back; "committed", the update is complete and only the journal goes.
// Paths here are Linux paths.
#pragma once
#include <string>
#include <vector>

#include "win32/fileops.h"

namespace ks::updater {

inline constexpr const char* kJournalFolderName = ".ks~update";

// What went wrong, for the message.
struct UpdateFailure {
  std::string shown;  // the file as the user knows it (Windows form, Shift-JIS), or a folder
  int error = 0;      // errno
  bool restored = true;  // every replaced file is back (false: the next start finishes that)
};

class UpdateTransaction {
 public:
  explicit UpdateTransaction(std::string installation);
  // An unfinished transaction removes its staging (nothing installed has changed then).
  ~UpdateTransaction();
  UpdateTransaction(const UpdateTransaction&) = delete;
  UpdateTransaction& operator=(const UpdateTransaction&) = delete;

  // Makes the journal folder; fails when one is there (RecoverInterruptedUpdate first).
  bool Begin(UpdateFailure& failure);
  // A fresh, empty folder for what entry `entry` extracts or copies.
  bool StageFolder(std::size_t entry, std::string& folder, UpdateFailure& failure);
  // Plans every file below `stageFolder` for the installation folder `destination` (a Linux
  // path inside the installation; shownDestination is its Windows form). A later entry's file
  // replaces an earlier entry's file of the same name. Nothing is created: each existing
  // component must be a real folder (never a symbolic link), each existing target a file.
  bool Plan(const std::string& stageFolder, const std::string& destination, const std::string& shownDestination,
            UpdateFailure& failure);
  // Replaces the installed files. On failure every replaced file is put back.
  bool Commit(UpdateFailure& failure);
  std::size_t plannedFiles() const { return files_.size(); }

 private:
  struct PlannedFile {
    std::string staged;  // below stage/
    std::string rel;     // below the installation
    std::string shown;
    bool existed = false;
  };
  bool CheckPlace(const std::string& rel, bool folder, bool& exists, UpdateFailure& failure);
  bool WritePlan(UpdateFailure& failure);
  std::string installation_;
  std::string journal_;
  std::vector<std::string> folders_;  // to create, parents first (relative)
  std::vector<PlannedFile> files_;
  bool begun_ = false;
  bool planWritten_ = false;
  bool finished_ = false;
};

enum class Recovery {
  kNothing,     // no journal
  kRolledBack,  // an interrupted run was undone: the installation is as it was before it
  kCompleted,   // an interrupted run had put every file in place: only its journal was left
  kBusy,        // another run that is still alive owns the journal
  kFailed,      // the journal could not be undone (detail says why); it stays for the next try
};
// Looks for the journal of an interrupted run in `installation` and finishes it; removes the
// temporary files that interrupted writes left there.
Recovery RecoverInterruptedUpdate(const std::string& installation, std::string& detail);

// Removes the temporary files (".ks~PID.N.tmp") of processes that are gone from `folder`;
// returns how many.
using win32::RemoveLeftoverTemporaries;

// Flushes a folder's entries to the disk.
bool SyncFolder(const std::string& folder);

}  // namespace ks::updater
