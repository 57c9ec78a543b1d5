// The update run started by the confirmation dialog: checks, then every entry of the package
// (archives through the archive library's command entry, plain files copied), then the final
// message. Returns 1 (the program ends) or 0 (the folder dialog comes back).
#pragma once
#include <functional>
#include <string>

#include "lha/unlha.h"
#include "ui/forms/form.h"
#include "updater/package.h"
#include "win32/types.h"

namespace ks::updater {

// The dialog model of the system.
namespace ui = ::ks::ui::forms;

// The archive library's entries as the updater binds them (by ordinal).
struct ArchiveLibrary {
  std::function<BOOL(BOOL)> setMode6;
  std::function<BOOL(BOOL)> setMode8;
  std::function<int(void*, LPCSTR, LPSTR, DWORD)> command;
  // The command entry that also reports how far it has come within the archive; when it is
  // bound the run calls it instead of `command`, so that the percent moves while a large
  // archive is extracted.
  std::function<int(void*, LPCSTR, LPSTR, DWORD, const lha::ExtractProgress&)> commandWithProgress;
};
ArchiveLibrary BindArchiveLibrary();

inline constexpr DWORD kArchiveOutputSize = 256;

// How a run ended, for the program's exit status.
struct UpdateOutcome {
  enum Kind { kNotRun, kUpdated, kFailed, kCancelled, kRefused };
  Kind kind = kNotRun;
  std::string message;    // Shift-JIS: the last message the user was shown
  std::size_t files = 0;  // files put in place
};

// The run is a transaction (updater/transaction.h): everything is extracted and copied into a
// staging folder inside the installation first; only then are installed files replaced, and a
// failure puts every one of them back. A leftover journal of an interrupted run is finished
// first, with a message.
int RunUpdate(const UpdatePackage& pkg, const std::string& sourceFolder, const std::string& installFolder,
              ui::Frontend& ui, const ArchiveLibrary& archives, UpdateOutcome* outcome = nullptr);

// At the program's start: finishes an interrupted run found in `installFolder` (the package's
// default folder) and says so. Returns false when it could not.
bool RecoverAtStart(ui::Frontend& ui, const std::string& installFolder, UpdateOutcome* outcome = nullptr);

// The archive name that an entry stands for: "START" gets the edition code (START3, START99).
std::string ArchiveNameFor(const std::string& name, int editionCode);

}  // namespace ks::updater
