#include "updater/update_run.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "lha/unlha.h"
#include "texts.h"
#include "updater/checks.h"
#include "updater/transaction.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/progress.h"

namespace ks::updater {
namespace {

using ui::MB_OK;
using ui::MB_OKCANCEL;

constexpr int kArchiveKind = 1;

// The root whose drive type decides whether volumes are asked for.
std::string RootOf(const std::string& sourceFolder) {
  if (char letter = win32::DriveLetterOf(sourceFolder); letter != 0) return std::string(1, letter) + ":\\";
  return sourceFolder;
}

// Asks for the disk of `volume` until the expected file is there; false when cancelled.
bool AskForVolume(ui::Frontend& ui, int volume, const std::string& expectedFile) {
  for (;;) {
    int answer = ui.MessageBox(text::Format(text::kInsertDisk, std::to_string(volume)), text::S(text::kTitleConfirm),
                               MB_OKCANCEL);
    if (answer != ui::IDOK) return false;
    if (win32::PathExists(expectedFile)) return true;
  }
}

// The cause of a failed file operation, for the message.
std::string Cause(int error) {
  const char* what = nullptr;
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      what = text::kNoSpace;
      break;
    case EIO:
      what = text::kIoError;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      what = text::kDenied;
      break;
    case ELOOP:
      what = text::kLink;
      break;
    case ENOTDIR:
    case EISDIR:
      what = text::kOtherKind;
      break;
    case EXDEV:
      what = text::kOutside;
      break;
    default:
      break;
  }
  std::string cause = what != nullptr ? text::S(what) + " " : std::string();
  return cause + "(" + std::strerror(error != 0 ? error : EIO) + ")";
}

// The Linux folder for a Windows folder, without a trailing slash; empty for an unknown drive.
std::string HostFolder(const std::string& folder) {
  std::string host = win32::HostPath(folder);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// F with a trailing backslash.
std::string WithSeparator(const std::string& F) {
  return !F.empty() && win32::LastSeparator(F) + 1 == F.size() ? F : F + "\\";
}

// A path of the installation (relative, as the disk names it) as the user knows it: below F,
// in the system's own names, with backslashes.
std::string ShownIn(const std::string& F, const std::string& rel) {
  std::string shown = WithSeparator(F);
  for (char c : win32::SystemName(rel)) shown += c == '/' ? '\\' : c;
  return shown;
}

// Finishes an interrupted run in F; false (after a message) when the run must not go on.
bool Recover(ui::Frontend& ui, const std::string& F, const UpdatePackage& pkg, UpdateOutcome& out) {
  const std::string host = HostFolder(F);
  if (host.empty()) return true;
  const std::string base = WithSeparator(F);
  for (const PackageEntry& entry : pkg.entries) {
    const std::string folder = HostFolder(base + entry.destination);
    if (!folder.empty()) RemoveLeftoverTemporaries(folder);
  }
  RecoveryReport report;
  const std::string journal = ShownIn(F, kJournalFolderName);
  const char* done = nullptr;
  switch (RecoverInterruptedUpdate(host, report)) {
    case Recovery::kNothing:
      return true;
    case Recovery::kUnchanged:
      done = text::kInterruptedUnchanged;
      break;
    case Recovery::kRolledBack:
      done = text::kInterruptedRolledBack;
      break;
    case Recovery::kCompleted:
      done = text::kInterruptedCompleted;
      break;
    case Recovery::kWasUndone:
      done = text::kInterruptedWasUndone;
      break;
    case Recovery::kBusy:
      out.kind = UpdateOutcome::kFailed;
      out.message = report.pid.empty() ? text::Format(text::kBusy, "?") : text::Format(text::kBusy, report.pid);
      break;
    case Recovery::kFailed:
      out.kind = UpdateOutcome::kFailed;
      out.message = text::Format(text::kInterruptedFailed, ShownIn(F, report.rel)) + "\r\n" + Cause(report.error) +
                    "\r\n" + text::S(text::kInterruptedRetry);
      break;
    case Recovery::kUnprovable:
      out.kind = UpdateOutcome::kFailed;
      out.message = text::Format(text::kInterruptedUnprovable, ShownIn(F, report.rel)) + "\r\n" +
                    text::Format(text::kInterruptedAskPerson, journal);
      break;
  }
  if (done != nullptr) {
    ui.MessageBox(text::S(done), text::S(text::kTitleConfirm), MB_OK);
    return true;
  }
  ui.MessageBox(out.message, text::S(text::kTitleError), MB_OK);
  return false;
}

// The size of a source file, or nothing when it is not there (yet: a later disk).
std::optional<std::uint64_t> SourceSize(const std::string& path) {
  const std::string host = win32::HostPath(path);
  if (host.empty()) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(host, ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

ArchiveLibrary BindArchiveLibrary() {
  using SetMode = BOOL (*)(BOOL);
  using Command = int (*)(void*, LPCSTR, LPSTR, DWORD);
  ArchiveLibrary lib;
  lib.setMode6 = reinterpret_cast<SetMode>(UnlhaProcByOrdinal(6));
  lib.setMode8 = reinterpret_cast<SetMode>(UnlhaProcByOrdinal(8));
  lib.command = reinterpret_cast<Command>(UnlhaProcByOrdinal(301));
  lib.commandWithProgress = &lha::CommandWithProgress;
  return lib;
}

std::string ArchiveNameFor(const std::string& name, int editionCode) {
  std::size_t sep = win32::LastSeparator(name);
  std::size_t fileAt = sep == std::string::npos ? (win32::DriveLetterOf(name) != 0 ? 2 : 0) : sep + 1;
  std::size_t dot = name.find('.', fileAt);
  std::size_t fileEnd = dot == std::string::npos ? name.size() : dot;
  if (name.compare(fileAt, fileEnd - fileAt, "START") != 0 || fileEnd - fileAt != 5) return name;
  // The code goes after the file name part, so "START.LZH" becomes "START3.LZH".
  return name.substr(0, fileEnd) + std::to_string(editionCode) + name.substr(fileEnd);
}

bool RecoverAtStart(ui::Frontend& ui, const std::string& installFolder, UpdateOutcome* outcome) {
  UpdateOutcome local;
  return Recover(ui, installFolder, UpdatePackage{}, outcome != nullptr ? *outcome : local);
}

int RunUpdate(const UpdatePackage& pkg, const std::string& sourceFolder, const std::string& installFolder,
              ui::Frontend& ui, const ArchiveLibrary& archives, UpdateOutcome* outcome) {
  UpdateOutcome local;
  UpdateOutcome& out = outcome != nullptr ? *outcome : local;
  out = UpdateOutcome{};
  // Percent done on the terminal: 100 only when everything is in place.
  std::optional<win32::PercentLine> progress;
  // The same percent as a bar in the window (a front end that draws no windows ignores it).
  std::optional<win32::PercentLine> bar;
  const std::string barLabel = text::S(text::kUpdating);
  // Ends the run after a message.
  auto end = [&](UpdateOutcome::Kind kind, const std::string& message, const char* title, int result) {
    if (progress) {
      if (kind == UpdateOutcome::kUpdated) progress->Finish();
      else progress->Abandon();
    }
    if (bar) {
      if (kind == UpdateOutcome::kUpdated) bar->Finish();
      else bar->Abandon();
    }
    ui.MessageBox(message, text::S(title), MB_OK);
    if (bar) ui.ShowProgress(-1, barLabel);
    out.kind = kind;
    out.message = message;
    return result;
  };
  auto failed = [&](const char* format, const std::string& shown, int error, bool restored, bool changed) {
    std::string message = text::Format(format, shown) + "\r\n" + Cause(error) + "\r\n" +
                          text::S(!changed ? text::kNothingChanged : restored ? text::kRestored : text::kNotRestored);
    return end(UpdateOutcome::kFailed, message, text::kTitleConfirm, 1);
  };

  std::string F = installFolder;
  std::string M = pkg.marker;
  // The file or folder of a failure as the user knows it.
  auto shownOf = [&](const UpdateFailure& f, const std::string& otherwise) {
    return !f.shown.empty() ? f.shown : !f.rel.empty() ? ShownIn(F, f.rel) : otherwise;
  };
  // A drive the drive table does not know is not a wrong installation: say what is missing.
  if (char letter = win32::DriveLetterOf(F); letter != 0 && win32::HostPath(F).empty())
    return end(UpdateOutcome::kRefused, text::Format(text::kNoDrive, std::string(1, letter) + ":"), text::kTitleError, 0);
  // The checks look at the installed files: an interrupted run is finished before them.
  if (!Recover(ui, F, pkg, out)) return 1;
  if (!MarkerAndDestinationCheck(F, M, pkg))
    return end(UpdateOutcome::kRefused, text::S(text::kWrongDestination), text::kTitleError, 0);
  if (!HostProgramCheck(F) || !VersionCheck(F))
    return end(UpdateOutcome::kRefused, text::S(text::kCannotUpdateVersion), text::kTitleError, 0);
  const int edition = EditionCode(F, M, pkg);

  char windowsFolder[MAX_PATH] = {};
  GetWindowsDirectoryA(windowsFolder, sizeof windowsFolder);
  archives.setMode6(FALSE);
  archives.setMode8(TRUE);

  UpdateTransaction tx(HostFolder(F));
  UpdateFailure failure;
  if (!tx.Begin(failure)) return failed(text::kCopyFailed, shownOf(failure, F), failure.error, true, false);

  // The work is counted in bytes of the package's files (archives as they are stored), or in
  // files when a size is not known before its disk is in.
  std::vector<std::uint64_t> work(pkg.entries.size(), 1);
  {
    std::vector<std::uint64_t> sizes;
    for (const PackageEntry& entry : pkg.entries) {
      std::string name = entry.name;
      if (entry.kind == kArchiveKind && ArchiveNameFor(name, 0) != name && edition != kNoEdition)
        name = ArchiveNameFor(name, edition);
      std::optional<std::uint64_t> size = SourceSize(sourceFolder + name);
      if (!size && entry.kind == kArchiveKind) size = SourceSize(sourceFolder + name + ".lzh");
      if (!size) break;
      sizes.push_back(*size + 1);  // an empty file is work too
    }
    if (sizes.size() == work.size()) work = sizes;
  }
  std::uint64_t total = 0;
  for (std::uint64_t w : work) total += w;
  std::uint64_t done = 0;
  progress.emplace("setup", "updating", total);
  bar.emplace("setup", "updating", total, true, [&](int percent) { ui.ShowProgress(percent, barLabel); });

  // 1. Every entry is extracted or copied into its own staging folder and checked.
  const bool removable = win32::GetDriveTypeA(RootOf(sourceFolder).c_str()) == DRIVE_REMOVABLE;
  int currentVolume = 1;
  for (std::size_t k = 0; k < pkg.entries.size(); ++k) {
    const PackageEntry& entry = pkg.entries[k];
    const bool archive = entry.kind == kArchiveKind;
    if (entry.volume != 1 && entry.volume != currentVolume && removable) {
      // An archive is looked for as NAME.lzh; a plain file by its own name.
      const std::string expected = sourceFolder + entry.name + (archive ? ".lzh" : "");
      if (!AskForVolume(ui, entry.volume, expected))
        return end(UpdateOutcome::kCancelled, text::S(text::kCancelled), text::kTitleConfirm, 1);
      currentVolume = entry.volume;
    }
    const std::string D = F + entry.destination;
    const std::string destination = HostFolder(D);
    if (destination.empty()) return failed(text::kCopyFailed, D, ENOENT, true, false);
    std::string stage;
    if (!tx.StageFolder(k, stage, failure))
      return failed(text::kCopyFailed, shownOf(failure, D), failure.error, true, false);
    if (archive) {
      std::string name = entry.name;
      if (ArchiveNameFor(name, 0) != name) {
        if (edition == kNoEdition)
          return end(UpdateOutcome::kRefused, text::S(text::kNoSystemName), text::kTitleUpdateError, 0);
        name = ArchiveNameFor(name, edition);
      }
      // The staging folder in the installation's own terms: what the library says about a file
      // there is said of the file's place in D.
      const std::string shownStage =
          ShownIn(F, std::string(kJournalFolderName) + "/stage/" + std::to_string(k)) + "\\";
      const std::string commandLine =
          std::string("e -mcw") + windowsFolder + " \"" + sourceFolder + name + "\" \"" + shownStage + "\"";
      char output[kArchiveOutputSize] = {};
      // Within the archive the percent follows the bytes of its members as they come out, in
      // proportion to the archive's share of the work.
      const std::uint64_t before = done;
      const std::uint64_t share = work[k];
      const lha::ExtractProgress extracted = [&](std::uint64_t got, std::uint64_t of) {
        if (of != 0 && got <= of) {
          const std::uint64_t at = before + static_cast<std::uint64_t>(static_cast<long double>(share) * got / of);
          progress->Update(at);
          bar->Update(at);
        }
      };
      const int rc = archives.commandWithProgress
                         ? archives.commandWithProgress(nullptr, commandLine.c_str(), output, kArchiveOutputSize, extracted)
                         : archives.command(nullptr, commandLine.c_str(), output, kArchiveOutputSize);
      if (rc != 0) {
        std::string said(output);
        for (std::size_t at = said.find(shownStage); at != std::string::npos; at = said.find(shownStage, at + D.size()))
          said.replace(at, shownStage.size(), WithSeparator(D));
        return end(UpdateOutcome::kFailed, said + "\r\n" + text::S(text::kNothingChanged), text::kTitleConfirm, 1);
      }
    } else {
      const std::string S = sourceFolder + entry.name;
      const std::string T = D + std::string(win32::FileNamePart(entry.name));
      const std::string staged = stage + "/" + std::string(win32::FileNamePart(entry.name));
      errno = 0;
      if (!CopyFileA(S.c_str(), staged.c_str(), FALSE)) {
        if (!win32::PathExists(S)) {
          return end(UpdateOutcome::kFailed,
                     text::Format(text::kCopyFailed, T) + "\r\n" + text::Format(text::kSourceMissing, S) + "\r\n" +
                         text::S(text::kNothingChanged),
                     text::kTitleConfirm, 1);
        }
        return failed(text::kCopyFailed, T, errno != 0 ? errno : EIO, true, false);
      }
      // A read-only file from a CD becomes writable; its times stay as copied.
      if (!win32::GetFileStatus(staged) || !SetFileAttributesA(staged.c_str(), FILE_ATTRIBUTE_NORMAL))
        return failed(text::kAttributesFailed, S, errno, true, false);
    }
    if (!tx.Plan(stage, destination, D, failure))
      return failed(text::kCopyFailed, shownOf(failure, D), failure.error, true, false);
    progress->Update(done += work[k]);
    bar->Update(done);
  }

  // 2. Only now are installed files replaced, all or none.
  if (!tx.Commit(failure))
    return failed(text::kCopyFailed, shownOf(failure, F), failure.error, failure.restored, true);
  out.files = tx.plannedFiles();
  return end(UpdateOutcome::kUpdated, text::S(text::kUpdated), text::kTitleConfirm, 1);
}

}  // namespace ks::updater
