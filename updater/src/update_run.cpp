#include "updater/update_run.h"

#include "lha/unlha.h"
#include "texts.h"
#include "updater/checks.h"
#include "win32/files.h"
#include "win32/paths.h"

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

// Copies one plain file over its target; false after showing the failure.
bool CopyPlainFile(ui::Frontend& ui, const std::string& source, const std::string& target) {
  if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) {
    ui.MessageBox(text::Format(text::kCopyFailed, target), text::S(text::kTitleConfirm), MB_OK);
    return false;
  }
  // A read-only file from a CD becomes writable; its times stay as copied.
  if (!win32::GetFileStatus(target) || !SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    ui.MessageBox(text::Format(text::kAttributesFailed, source), text::S(text::kTitleConfirm), MB_OK);
    return false;
  }
  return true;
}

}  // namespace

ArchiveLibrary BindArchiveLibrary() {
  using SetMode = BOOL (*)(BOOL);
  using Command = int (*)(void*, LPCSTR, LPSTR, DWORD);
  ArchiveLibrary lib;
  lib.setMode6 = reinterpret_cast<SetMode>(UnlhaProcByOrdinal(6));
  lib.setMode8 = reinterpret_cast<SetMode>(UnlhaProcByOrdinal(8));
  lib.command = reinterpret_cast<Command>(UnlhaProcByOrdinal(301));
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

int RunUpdate(const UpdatePackage& pkg, const std::string& sourceFolder, const std::string& installFolder,
              ui::Frontend& ui, const ArchiveLibrary& archives) {
  std::string F = installFolder;
  std::string M = pkg.marker;
  if (!MarkerAndDestinationCheck(F, M, pkg)) {
    ui.MessageBox(text::S(text::kWrongDestination), text::S(text::kTitleError), MB_OK);
    return 0;
  }
  if (!HostProgramCheck(F) || !VersionCheck(F)) {
    ui.MessageBox(text::S(text::kCannotUpdateVersion), text::S(text::kTitleError), MB_OK);
    return 0;
  }
  const int edition = EditionCode(F, M, pkg);

  char windowsFolder[MAX_PATH] = {};
  GetWindowsDirectoryA(windowsFolder, sizeof windowsFolder);
  archives.setMode6(FALSE);
  archives.setMode8(TRUE);

  const bool removable = win32::GetDriveTypeA(RootOf(sourceFolder).c_str()) == DRIVE_REMOVABLE;
  int currentVolume = 1;
  for (const PackageEntry& entry : pkg.entries) {
    const bool archive = entry.kind == kArchiveKind;
    if (entry.volume != 1 && entry.volume != currentVolume && removable) {
      // An archive is looked for as NAME.lzh; a plain file by its own name.
      const std::string expected = sourceFolder + entry.name + (archive ? ".lzh" : "");
      if (!AskForVolume(ui, entry.volume, expected)) {
        ui.MessageBox(text::S(text::kCancelled), text::S(text::kTitleConfirm), MB_OK);
        return 1;
      }
      currentVolume = entry.volume;
    }
    const std::string D = F + entry.destination;
    win32::CreateDirectoryTree(D);
    if (archive) {
      std::string name = entry.name;
      if (ArchiveNameFor(name, 0) != name) {
        if (edition == kNoEdition) {
          ui.MessageBox(text::S(text::kNoSystemName), text::S(text::kTitleUpdateError), MB_OK);
          return 0;
        }
        name = ArchiveNameFor(name, edition);
      }
      const std::string commandLine =
          std::string("e -mcw") + windowsFolder + " \"" + sourceFolder + name + "\" \"" + D + "\"";
      char output[kArchiveOutputSize] = {};
      if (archives.command(nullptr, commandLine.c_str(), output, kArchiveOutputSize) != 0) {
        ui.MessageBox(output, text::S(text::kTitleConfirm), MB_OK);
        return 1;
      }
    } else {
      const std::string S = sourceFolder + entry.name;
      const std::string T = D + std::string(win32::FileNamePart(entry.name));
      if (!CopyPlainFile(ui, S, T)) return 1;
    }
  }
  ui.MessageBox(text::S(text::kUpdated), text::S(text::kTitleConfirm), MB_OK);
  return 1;
}

}  // namespace ks::updater
