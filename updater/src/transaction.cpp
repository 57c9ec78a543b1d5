#include "updater/transaction.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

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

bool ProcessAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The journal's owner is still running: alive, and the same program as this one (a process id
// that a later, unrelated process got does not hold the installation forever).
bool OwnerRunning(long pid) {
  if (pid == ::getpid() || !ProcessAlive(pid)) return false;
  std::error_code a;
  std::error_code b;
  const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", a);
  const auto ours = std::filesystem::read_symlink("/proc/self/exe", b);
  return a || b || theirs == ours;  // when it cannot be told, it is taken as running
}

// Removing our own folders must not depend on the operations that may be failing on purpose
// (tests) or for real (a full disk): it goes to the system directly. Links are removed, never
// followed.
void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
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

// Puts back every replaced file of a journal whose plan was written, newest first, and removes
// the folders the run created. Goes to the system directly (see RemoveTree).
bool RollBack(const std::string& installation, const std::string& journal, const std::vector<std::string>& folders,
              const std::vector<JournalFile>& files, std::string& failedPath, int& error) {
  std::set<std::string> touched;
  for (std::size_t i = files.size(); i-- > 0;) {
    const std::string target = Join(installation, files[i].rel);
    const std::string fresh = Join(journal, "new/" + std::to_string(i));
    const std::string old = Join(journal, "old/" + std::to_string(i));
    // The new content is in place when it is no longer in the journal.
    if (!Exists(fresh) && Exists(target) && ::rename(target.c_str(), fresh.c_str()) != 0) {
      failedPath = target;
      error = errno;
      return false;
    }
    if (Exists(old) && ::rename(old.c_str(), target.c_str()) != 0) {
      failedPath = target;
      error = errno;
      return false;
    }
    touched.insert(Parent(target));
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

Recovery RecoverInterruptedUpdate(const std::string& installation, std::string& detail) {
  detail.clear();
  if (installation.empty()) return Recovery::kNothing;
  RemoveLeftoverTemporaries(installation);
  const std::string journal = Join(installation, kJournalFolderName);
  struct stat st {};
  if (::lstat(journal.c_str(), &st) != 0) return Recovery::kNothing;
  if (!S_ISDIR(st.st_mode)) {
    detail = journal;
    return Recovery::kFailed;
  }
  if (auto owner = win32::ReadWholeFile(Join(journal, "owner"))) {
    const long pid = std::strtol(owner->c_str(), nullptr, 10);
    if (OwnerRunning(pid)) {
      detail = std::to_string(pid);
      return Recovery::kBusy;
    }
  }
  if (Exists(Join(journal, "committed"))) {
    RemoveTree(journal);
    SyncFolder(installation);
    return Recovery::kCompleted;
  }
  if (auto plan = win32::ReadWholeFile(Join(journal, "plan"))) {
    std::vector<std::string> folders;
    std::vector<JournalFile> files;
    if (!ParsePlan(*plan, folders, files)) {
      detail = Join(journal, "plan");
      return Recovery::kFailed;
    }
    std::string failedPath;
    int error = 0;
    if (!RollBack(installation, journal, folders, files, failedPath, error)) {
      detail = failedPath + " (" + std::strerror(error) + ")";
      return Recovery::kFailed;
    }
  }
  // Without a plan nothing in the installation had changed: only the staging goes.
  RemoveTree(journal);
  SyncFolder(installation);
  return Recovery::kRolledBack;
}

UpdateTransaction::UpdateTransaction(std::string installation)
    : installation_(std::move(installation)), journal_(Join(installation_, kJournalFolderName)) {}

UpdateTransaction::~UpdateTransaction() {
  if (!begun_ || finished_) return;
  if (planWritten_) {
    // Commit() puts files back itself; this is for a transaction dropped in the middle.
    std::vector<JournalFile> files;
    for (const auto& f : files_) files.push_back({f.existed, f.rel});
    std::string failedPath;
    int error = 0;
    if (!RollBack(installation_, journal_, folders_, files, failedPath, error)) return;  // next start
  }
  RemoveTree(journal_);
}

bool UpdateTransaction::Begin(UpdateFailure& failure) {
  failure.shown = journal_;
  if (Exists(journal_)) {
    failure.error = EEXIST;
    return false;
  }
  if (Files().MakeDir(journal_, 0700) != 0) {
    failure.error = errno;
    return false;
  }
  begun_ = true;
  for (const char* sub : {"stage", "new", "old"}) {
    if (Files().MakeDir(Join(journal_, sub), 0700) != 0) {
      failure.error = errno;
      return false;
    }
  }
  int error = 0;
  if (!WriteSmallFile(Join(journal_, "owner"), std::to_string(::getpid()) + "\n", error)) {
    failure.error = error;
    return false;
  }
  return true;
}

bool UpdateTransaction::StageFolder(std::size_t entry, std::string& folder, UpdateFailure& failure) {
  folder = Join(journal_, "stage/" + std::to_string(entry));
  if (Files().MakeDir(folder, 0700) != 0) {
    failure.shown = folder;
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
    std::string shown = shownDestination;
    for (char c : relInStage) shown += c == '/' ? '\\' : c;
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
  failure.shown = Join(journal_, "plan");
  int error = 0;
  if (!WriteSmallFile(Join(journal_, "plan"), text, error)) {
    failure.error = error;
    return false;
  }
  planWritten_ = true;
  return true;
}

bool UpdateTransaction::Commit(UpdateFailure& failure) {
  // 1. The new contents move to numbered names in the journal (nothing installed changes).
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Files().Rename(files_[i].staged, Join(journal_, "new/" + std::to_string(i))) != 0) {
      failure.shown = files_[i].shown;
      failure.error = errno;
      return false;  // the destructor removes the journal
    }
  }
  if (!SyncFolder(Join(journal_, "new"))) {
    failure.shown = Join(journal_, "new");
    failure.error = errno;
    return false;
  }
  if (!WritePlan(failure)) return false;

  // 2. Folders, then each file: the old one into the journal, the new one into its place.
  std::set<std::string> touched{Join(journal_, "new"), Join(journal_, "old")};
  auto fail = [&](const std::string& shown) {
    failure.shown = shown;
    failure.error = errno != 0 ? errno : EIO;
    std::vector<JournalFile> files;
    for (const auto& f : files_) files.push_back({f.existed, f.rel});
    std::string failedPath;
    int error = 0;
    failure.restored = RollBack(installation_, journal_, folders_, files, failedPath, error);
    if (failure.restored) {
      RemoveTree(journal_);
      SyncFolder(installation_);
    }
    finished_ = true;  // done either way: put back, or left for the next start
    return false;
  };
  for (const auto& folder : folders_) {
    const std::string path = Join(installation_, folder);
    if (Files().MakeDir(path, 0777) != 0) return fail(path);
    touched.insert(Parent(path));
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::string target = Join(installation_, files_[i].rel);
    if (files_[i].existed && Files().Rename(target, Join(journal_, "old/" + std::to_string(i))) != 0)
      return fail(files_[i].shown);
    if (Files().Rename(Join(journal_, "new/" + std::to_string(i)), target) != 0) return fail(files_[i].shown);
    touched.insert(Parent(target));
  }
  for (const auto& folder : touched)
    if (!SyncFolder(folder)) return fail(folder);

  // 3. The commit point: from here on the update stands.
  int error = 0;
  if (!WriteSmallFile(Join(journal_, "committed"), "ok\n", error)) {
    errno = error;
    return fail(Join(journal_, "committed"));
  }
  finished_ = true;
  RemoveTree(journal_);
  SyncFolder(installation_);
  return true;
}

}  // namespace ks::updater
