#include "updater/transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::updater {
namespace {

using win32::Files;

constexpr const char* kPlanHeader = "ks-update-journal 1";

std::string Join(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  if (a.empty()) return b;
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A retired journal (nothing in it is needed any more) removed file by file, in the order the
// folder lists them. Each removal goes through the file operations (so that the fault tests
// can stop the program at every one) and falls back to the system when they refuse: a test
// that makes them fail on purpose must not leave our folder behind. Links are removed, never
// followed.
void RemoveRetired(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    for (const auto& name : names) RemoveRetired(Join(path, name));
    ::rmdir(path.c_str());
    return;
  }
  if (Files().Remove(path) != 0) ::unlink(path.c_str());
}

// The journal folder renamed to its retired name in one step, flushed, and then removed. A
// retired journal of an earlier run still there goes first (the rename cannot replace a folder
// that is not empty). False when the rename failed: the journal stays as it was.
bool Retire(const std::string& installation, const std::string& journal, const char* retiredName) {
  const std::string retired = Join(installation, retiredName);
  RemoveRetired(retired);
  // Like the removal, the rename does not depend on operations that fail on purpose.
  if (Files().Rename(journal, retired) != 0 && ::rename(journal.c_str(), retired.c_str()) != 0) return false;
  SyncFolder(installation);
  RemoveRetired(retired);
  SyncFolder(installation);
  return true;
}

// Takes the lock of a journal's owner file; false when a living process holds it. A process
// that has ended (a zombie too) holds no lock: the system dropped it with its descriptors.
bool LockOwner(const std::string& journal, int& fd, std::string& pid) {
  fd = ::open(Join(journal, "owner").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;  // no owner file: the run died before it wrote one
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  pid = n > 0 ? std::to_string(std::strtol(buf, nullptr, 10)) : std::string();
  ::close(fd);
  fd = -1;
  return false;
}

// A small file of ours, written under a temporary name and renamed into place; the folder is
// flushed afterwards, so the name is on the disk when this returns true.
bool WriteSmallFile(const std::string& path, const std::string& content, int& error) {
  win32::SafeFileWriter out;
  if (!out.Open(path) || !out.Write(content.data(), content.size()) || !out.Commit()) {
    error = out.error() != 0 ? out.error() : EIO;
    return false;
  }
  if (!SyncFolder(Parent(path))) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

struct JournalFile {
  bool existed = false;
  std::string rel;
};

// Where one planned file is, judged from what exists: its installed place, new/I, old/I.
enum class FileState {
  kUntouched,  // still waiting in new/I (an existing file not yet moved to old/I)
  kHalf,       // the old file is in old/I, the new one still in new/I, the place empty
  kInPlace,    // the new file is in its place (the old one, if any, in old/I)
  kUnknown,    // anything else: not a state a rename of the run leaves
};

struct FilePaths {
  std::string target, fresh, old;
};

FilePaths PathsOf(const std::string& installation, const std::string& journal, const JournalFile& f, std::size_t i) {
  return {Join(installation, f.rel), Join(journal, "new/" + std::to_string(i)), Join(journal, "old/" + std::to_string(i))};
}

FileState StateOf(const FilePaths& p, bool existed) {
  const bool target = Exists(p.target);
  const bool fresh = Exists(p.fresh);
  const bool old = Exists(p.old);
  if (existed) {
    if (!old && fresh && target) return FileState::kUntouched;
    if (old && fresh && !target) return FileState::kHalf;
    if (old && !fresh && target) return FileState::kInPlace;
    return FileState::kUnknown;
  }
  if (old) return FileState::kUnknown;
  if (fresh && !target) return FileState::kUntouched;
  if (!fresh && target) return FileState::kInPlace;
  return FileState::kUnknown;
}

// Puts back every replaced file of a journal whose plan was written, newest first, and removes
// the folders the run created. Every file must be in a known state (see StateOf): an installed
// file is moved away only when its old copy is there to take its place, or when the plan says
// there was none. Each step leaves a known state, so a run killed here is undone again.
bool RollBack(const std::string& installation, const std::string& journal, const std::vector<std::string>& folders,
              const std::vector<JournalFile>& files, std::string& failedRel, int& error) {
  std::set<std::string> touched;
  for (std::size_t i = files.size(); i-- > 0;) {
    const FilePaths p = PathsOf(installation, journal, files[i], i);
    const FileState state = StateOf(p, files[i].existed);
    if (state == FileState::kUnknown) {
      failedRel = files[i].rel;
      error = 0;
      return false;
    }
    if (state == FileState::kInPlace && Files().Rename(p.target, p.fresh) != 0) {
      failedRel = files[i].rel;
      error = errno;
      return false;
    }
    if (files[i].existed && state != FileState::kUntouched && Files().Rename(p.old, p.target) != 0) {
      failedRel = files[i].rel;
      error = errno;
      return false;
    }
    touched.insert(Parent(p.target));
  }
  for (std::size_t i = folders.size(); i-- > 0;) {
    const std::string folder = Join(installation, folders[i]);
    if (::rmdir(folder.c_str()) == 0) touched.insert(Parent(folder));
  }
  for (const auto& folder : touched) SyncFolder(folder);
  return true;
}

bool ParsePlan(const std::string& text, std::vector<std::string>& folders, std::vector<JournalFile>& files) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kPlanHeader) return false;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    if (line.rfind("folder ", 0) == 0) {
      folders.push_back(line.substr(7));
    } else if (line.rfind("file 0 ", 0) == 0 || line.rfind("file 1 ", 0) == 0) {
      files.push_back({line[5] == '1', line.substr(7)});
    } else {
      return false;
    }
  }
  // A relative name never climbs out of the installation.
  auto safe = [](const std::string& rel) {
    if (rel.empty() || rel[0] == '/') return false;
    std::istringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/'))
      if (part.empty() || part == "." || part == "..") return false;
    return true;
  };
  for (const auto& f : folders)
    if (!safe(f)) return false;
  for (const auto& f : files)
    if (!safe(f.rel)) return false;
  return ended;
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  int fd = Files().Open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = Files().Flush(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

Recovery RecoverInterruptedUpdate(const std::string& installation, RecoveryReport& report) {
  report = RecoveryReport{};
  if (installation.empty()) return Recovery::kNothing;
  RemoveLeftoverTemporaries(installation);
  Recovery result = Recovery::kNothing;
  // Retired journals: their update stood or did not; nothing in them is needed.
  if (Exists(Join(installation, kRetiredDoneName))) {
    RemoveRetired(Join(installation, kRetiredDoneName));
    result = Recovery::kCompleted;
  }
  if (Exists(Join(installation, kRetiredUndoneName))) {
    RemoveRetired(Join(installation, kRetiredUndoneName));
    if (result == Recovery::kNothing) result = Recovery::kWasUndone;
  }
  if (result != Recovery::kNothing) SyncFolder(installation);

  const std::string journal = Join(installation, kJournalFolderName);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0) return result;
  report.rel = kJournalFolderName;
  if (!S_ISDIR(st.st_mode)) return Recovery::kUnprovable;
  int lock = -1;
  if (!LockOwner(journal, lock, report.pid)) return Recovery::kBusy;
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) ::close(fd);
    }
  } unlock{lock};
  report.pid.clear();

  const auto plan = win32::ReadWholeFile(Join(journal, "plan"));
  if (!plan) {
    // Without a plan nothing in the installation had changed: only the staging goes.
    if (Exists(Join(journal, "plan"))) return Recovery::kUnprovable;
    if (!Retire(installation, journal, kRetiredUndoneName)) {
      report.error = errno;
      return Recovery::kFailed;
    }
    report.rel.clear();
    return Recovery::kUnchanged;
  }
  std::vector<std::string> folders;
  std::vector<JournalFile> files;
  if (!ParsePlan(*plan, folders, files)) {
    report.rel = std::string(kJournalFolderName) + "/plan";
    return Recovery::kUnprovable;
  }
  // Every file judged before anything is moved.
  bool allInPlace = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileState state = StateOf(PathsOf(installation, journal, files[i], i), files[i].existed);
    if (state == FileState::kUnknown) {
      report.rel = files[i].rel;
      return Recovery::kUnprovable;
    }
    allInPlace = allInPlace && state == FileState::kInPlace;
  }
  if (allInPlace) {
    // Killed after the last file was in place, before the commit point: finished forward.
    if (!Retire(installation, journal, kRetiredDoneName)) {
      report.error = errno;
      return Recovery::kFailed;
    }
    report.rel.clear();
    return Recovery::kCompleted;
  }
  std::string failedRel;
  int error = 0;
  if (!RollBack(installation, journal, folders, files, failedRel, error)) {
    report.rel = failedRel;
    report.error = error;
    return error == 0 ? Recovery::kUnprovable : Recovery::kFailed;
  }
  if (!Retire(installation, journal, kRetiredUndoneName)) {
    report.error = errno;
    return Recovery::kFailed;
  }
  report.rel.clear();
  return Recovery::kRolledBack;
}

UpdateTransaction::UpdateTransaction(std::string installation)
    : installation_(std::move(installation)), journal_(Join(installation_, kJournalFolderName)) {}

UpdateTransaction::~UpdateTransaction() {
  if (begun_ && !finished_) {
    bool undone = true;
    if (planWritten_) {
      // Commit() puts files back itself; this is for a transaction dropped in the middle.
      std::vector<JournalFile> files;
      for (const auto& f : files_) files.push_back({f.existed, f.rel});
      std::string failedRel;
      int error = 0;
      undone = RollBack(installation_, journal_, folders_, files, failedRel, error);
    }
    if (undone) Retire(installation_, journal_, kRetiredUndoneName);  // otherwise the next start
  }
  if (ownerFd_ >= 0) ::close(ownerFd_);
}

bool UpdateTransaction::Begin(UpdateFailure& failure) {
  failure.shown.clear();
  failure.rel = kJournalFolderName;
  if (Exists(journal_)) {
    failure.error = EEXIST;
    return false;
  }
  if (Files().MakeDir(journal_, 0700) != 0) {
    failure.error = errno;
    return false;
  }
  begun_ = true;
  // The owner file is locked as soon as it exists: while this process lives, no other run takes
  // the journal for an interrupted one.
  const std::string owner = Join(journal_, "owner");
  ownerFd_ = Files().Open(owner, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (ownerFd_ < 0 || ::flock(ownerFd_, LOCK_EX | LOCK_NB) != 0) {
    failure.error = errno;
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (Files().Write(ownerFd_, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size()) ||
      Files().Flush(ownerFd_) != 0) {
    failure.error = errno != 0 ? errno : EIO;
    return false;
  }
  for (const char* sub : {"stage", "new", "old"}) {
    if (Files().MakeDir(Join(journal_, sub), 0700) != 0) {
      failure.error = errno;
      return false;
    }
  }
  if (!SyncFolder(journal_) || !SyncFolder(installation_)) {
    failure.error = errno != 0 ? errno : EIO;
    return false;
  }
  failure.rel.clear();
  return true;
}

bool UpdateTransaction::StageFolder(std::size_t entry, std::string& folder, UpdateFailure& failure) {
  folder = Join(journal_, "stage/" + std::to_string(entry));
  if (Files().MakeDir(folder, 0700) != 0) {
    failure.shown.clear();
    failure.rel = std::string(kJournalFolderName) + "/stage";
    failure.error = errno;
    return false;
  }
  return true;
}

bool UpdateTransaction::CheckPlace(const std::string& rel, bool folder, bool& exists, UpdateFailure& failure) {
  struct stat st {};
  const std::string path = Join(installation_, rel);
  exists = false;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    failure.error = errno;
    return false;
  }
  exists = true;
  if (S_ISLNK(st.st_mode)) failure.error = ELOOP;
  else if (folder && !S_ISDIR(st.st_mode)) failure.error = ENOTDIR;
  else if (!folder && !S_ISREG(st.st_mode)) failure.error = EISDIR;
  else return true;
  return false;
}

bool UpdateTransaction::Plan(const std::string& stageFolder, const std::string& destination,
                             const std::string& shownDestination, UpdateFailure& failure) {
  failure.shown = shownDestination;
  std::string destRel;
  if (destination == installation_) {
    destRel.clear();
  } else if (destination.rfind(installation_ + "/", 0) == 0) {
    destRel = destination.substr(installation_.size() + 1);
    while (!destRel.empty() && destRel.back() == '/') destRel.pop_back();
  } else {
    failure.error = EXDEV;  // outside the installation
    return false;
  }
  std::error_code ec;
  std::vector<std::string> staged;
  for (auto it = std::filesystem::recursive_directory_iterator(stageFolder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) staged.push_back(it->path().string());
  }
  if (ec) {
    failure.error = ec.value();
    return false;
  }
  for (const std::string& file : staged) {
    const std::string relInStage = file.substr(stageFolder.size() + 1);
    // The installation's file system ignores case, as the original one did: an existing
    // "Mirel.dll" is the file that "MIREL.DLL" replaces.
    std::string target = win32::HostPath(Join(Join(installation_, destRel), relInStage));
    if (target.rfind(installation_ + "/", 0) != 0) {
      failure.error = EXDEV;
      return false;
    }
    const std::string rel = target.substr(installation_.size() + 1);
    // The staged names are disk names (UTF-8); the message shows the system's own.
    std::string shown = shownDestination;
    for (char c : win32::SystemName(relInStage)) shown += c == '/' ? '\\' : c;
    failure.shown = shown;
    // Every folder on the way: a real folder or missing (then created at commit).
    std::size_t from = 0;
    for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', from)) {
      const std::string folder = rel.substr(0, slash);
      bool exists = false;
      if (!CheckPlace(folder, true, exists, failure)) return false;
      if (!exists && std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
      from = slash + 1;
    }
    bool exists = false;
    if (!CheckPlace(rel, false, exists, failure)) return false;
    auto same = std::find_if(files_.begin(), files_.end(), [&](const PlannedFile& f) { return f.rel == rel; });
    if (same != files_.end()) {
      same->staged = file;  // the later entry wins, as when the entries were applied in turn
      same->shown = shown;
    } else {
      files_.push_back({file, rel, shown, exists});
    }
  }
  return true;
}

bool UpdateTransaction::WritePlan(UpdateFailure& failure) {
  std::string text = std::string(kPlanHeader) + "\n";
  for (const auto& f : folders_) text += "folder " + f + "\n";
  for (const auto& f : files_) text += std::string("file ") + (f.existed ? "1 " : "0 ") + f.rel + "\n";
  text += "end\n";
  failure.shown.clear();
  failure.rel = std::string(kJournalFolderName) + "/plan";
  int error = 0;
  if (!WriteSmallFile(Join(journal_, "plan"), text, error)) {
    failure.error = error;
    return false;
  }
  planWritten_ = true;
  failure.rel.clear();
  return true;
}

bool UpdateTransaction::Commit(UpdateFailure& failure) {
  failure.rel.clear();
  // 1. The new contents move to numbered names in the journal (nothing installed changes).
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Files().Rename(files_[i].staged, Join(journal_, "new/" + std::to_string(i))) != 0) {
      failure.shown = files_[i].shown;
      failure.error = errno;
      return false;  // the destructor removes the journal
    }
  }
  if (!SyncFolder(Join(journal_, "new"))) {
    failure.shown.clear();
    failure.rel = std::string(kJournalFolderName) + "/new";
    failure.error = errno;
    return false;
  }
  if (!WritePlan(failure)) return false;

  // 2. Folders, then each file: the old one into the journal, the new one into its place.
  std::set<std::string> touched{Join(journal_, "new"), Join(journal_, "old")};
  // `shown` is the file as the user knows it; `rel` a path of the installation otherwise.
  auto fail = [&](const std::string& shown, const std::string& rel) {
    failure.shown = shown;
    failure.rel = rel;
    failure.error = errno != 0 ? errno : EIO;
    std::vector<JournalFile> files;
    for (const auto& f : files_) files.push_back({f.existed, f.rel});
    std::string failedRel;
    int error = 0;
    failure.restored = RollBack(installation_, journal_, folders_, files, failedRel, error);
    // Undone: the journal is retired as such (when even that fails, the next start finds every
    // file back where it was and retires it then).
    if (failure.restored) Retire(installation_, journal_, kRetiredUndoneName);
    finished_ = true;  // done either way: put back, or left for the next start
    return false;
  };
  for (const auto& folder : folders_) {
    const std::string path = Join(installation_, folder);
    if (Files().MakeDir(path, 0777) != 0) return fail("", folder);
    touched.insert(Parent(path));
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::string target = Join(installation_, files_[i].rel);
    if (files_[i].existed && Files().Rename(target, Join(journal_, "old/" + std::to_string(i))) != 0)
      return fail(files_[i].shown, "");
    if (Files().Rename(Join(journal_, "new/" + std::to_string(i)), target) != 0) return fail(files_[i].shown, "");
    touched.insert(Parent(target));
  }
  for (const auto& folder : touched) {
    if (!SyncFolder(folder)) {
      const std::string rel = folder.size() > installation_.size() ? folder.substr(installation_.size() + 1) : "";
      return fail("", rel);
    }
  }

  // 3. The commit point: the journal renamed to its retired name in one step. From here on the
  // update stands; what is left of the journal is only removed.
  // When the rename fails, every file is in place all the same: the next start finds that and
  // finishes forward.
  finished_ = true;
  Retire(installation_, journal_, kRetiredDoneName);
  return true;
}

}  // namespace ks::updater
