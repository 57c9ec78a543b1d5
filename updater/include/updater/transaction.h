// The update run as a transaction on the installation folder.
//
// Everything the run installs is first extracted or copied, in full and verified, into a
// staging folder inside the installation (so on the same file system). Only then are the
// installed files replaced, each by a rename, with the replaced ones kept in the journal
// folder; a failure puts every replaced file back. The journal folder (".ks~update" in the
// installation) holds:
//   owner       the process id of the run that made it, locked (flock) while that run lives
//   stage/N/    what entry N extracted or copied
//   new/I       the new content of planned file I, until it is renamed into place
//   old/I       the replaced content of planned file I
//   plan        written once all is staged: "folder REL" and "file 0|1 REL" lines (1: the
//               file existed before), REL relative to the installation
// The commit point is one rename of the whole journal folder to ".ks~update.done" once every
// file is in place; a journal that was undone (or never changed anything) is renamed to
// ".ks~update.undone". Only a retired journal is removed, file by file in any order: nothing
// in it is needed any more. A run killed at any moment leaves either the old installation or
// the new one once the next run has looked at it:
//   - a retired journal: the update stood (done) or did not (undone); it is only removed;
//   - ".ks~update" without a plan: nothing installed had changed;
//   - ".ks~update" with a plan: each planned file is judged from what is where (installed
//     file, new/I, old/I). When every file is in place the update is finished forward; when
//     every file is in a state a rename of the run leaves, the run is undone (an installed
//     file is moved away only when its old copy is there to take its place, or when the plan
//     says there was none); any other state is not guessed at: nothing is touched and the
//     journal stays for a person to look at.
// Paths here are Linux paths.
#pragma once
#include <string>
#include <vector>

#include "win32/fileops.h"

namespace ks::updater {

inline constexpr const char* kJournalFolderName = ".ks~update";
inline constexpr const char* kRetiredDoneName = ".ks~update.done";
inline constexpr const char* kRetiredUndoneName = ".ks~update.undone";

// What went wrong, for the message.
struct UpdateFailure {
  std::string shown;  // the file as the user knows it (Windows form, Shift-JIS), or a folder
  int error = 0;      // errno
  bool restored = true;  // every replaced file is back (false: the next start finishes that)
  std::string rel;       // when the failure is on a path of the installation: that path,
                         // relative to it as the disk names it ("" otherwise)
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
  int ownerFd_ = -1;  // holds the lock on journal/owner while this run lives
  bool begun_ = false;
  bool planWritten_ = false;
  bool finished_ = false;
};

enum class Recovery {
  kNothing,      // no journal
  kUnchanged,    // an interrupted run had not changed any installed file; its journal went
  kRolledBack,   // an interrupted run was undone: the installation is as it was before it
  kCompleted,    // an interrupted run had put every file in place: the update stands
  kWasUndone,    // an earlier run had been undone (or changed nothing); only its journal was left
  kBusy,         // another run that is still alive owns the journal
  kFailed,       // undoing failed on a file (rel, error); the journal stays for the next try
  kUnprovable,   // the journal's state cannot be told; nothing was touched, a person must look
};
struct RecoveryReport {
  std::string pid;      // kBusy: the owner's process id (may be empty)
  std::string rel;      // kFailed, kUnprovable: the path (relative to the installation) concerned
  int error = 0;        // kFailed: errno
};
// Looks for the journal of an interrupted run in `installation` and finishes it; removes the
// temporary files that interrupted writes left there.
Recovery RecoverInterruptedUpdate(const std::string& installation, RecoveryReport& report);

// Removes the temporary files (".ks~PID.N.tmp") of processes that are gone from `folder`;
// returns how many.
using win32::RemoveLeftoverTemporaries;

// Flushes a folder's entries to the disk.
bool SyncFolder(const std::string& folder);

}  // namespace ks::updater
