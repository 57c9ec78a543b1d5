// The LHA archive library of the updater, bound by ordinal as the original one was:
//   ordinal 6, ordinal 8  mode settings (the updater calls them with 0 and with 1);
//   ordinal 301           the command entry.
//
// The command line is "<command> [switches] <archive> [<destination folder>]", names with
// blanks in double quotes. Commands: e (extract every member into the destination folder by
// its file name alone) and x (extract with the member's folders, created inside the
// destination). Switches: -m and -c (with optional digits; the layer never asks and always
// replaces existing files), -n (no progress report: see ks::lha::CommandWithProgress),
// -w<folder> (work folder; accepted and
// not needed, since each file is written under a temporary name in its own destination
// folder). An archive name that does not exist and has no extension is tried with ".lzh".
// The destination is the last name that ends with a backslash or slash; without one the
// current folder is used. Names are Windows or Linux paths (see win32/paths.h).
//
// The command entry returns 0 on success; otherwise non-zero, and the output buffer holds a
// Shift-JIS message (cut to the buffer's size without splitting a character).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "win32/types.h"

// Ordinal 301.
int UnlhaCommand(void* ownerWindow, LPCSTR commandLine, LPSTR output, DWORD outputSize);
// Ordinals 6 and 8: kept and reported by UnlhaGetMode(); extraction does not depend on them.
BOOL UnlhaSetMode6(BOOL value);
BOOL UnlhaSetMode8(BOOL value);
BOOL UnlhaGetMode(int ordinal);
// The entry for an ordinal (6, 8 or 301), or nullptr, as the updater binds them.
void* UnlhaProcByOrdinal(int ordinal);

namespace ks::lha {

// Result codes of the command entry.
enum : int {
  kOk = 0,
  kErrCommandLine = 0x8001,
  kErrNoArchive = 0x8002,
  kErrNotArchive = 0x8003,
  kErrDamaged = 0x8004,
  kErrCrc = 0x8005,
  kErrUnsupported = 0x8006,
  kErrUnsafeName = 0x8007,
  kErrWrite = 0x8008,
};

struct Result {
  int code = kOk;
  std::string message;  // Shift-JIS, empty on success
  std::vector<std::string> written;  // Linux paths of the files written, in archive order
};

// Progress of one extraction: `done` bytes of the archive's members have come out of the
// decoder so far, of `total` (the lengths of all the members to be written, as their headers
// give them). Called after every piece the decoder hands out (64 KiB at most), so `done` moves
// within a large member too; how often to show it is the caller's choice. `done` never falls
// and reaches `total` when the last member has been decoded, before its CRC is checked: the
// extraction may still fail afterwards.
using ExtractProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Extracts the archive (Linux path) into the folder (Linux path); keepFolders selects x over e.
// Nothing is written unless every member name is safe; a member whose data is damaged is never
// left under its final name. `progress`, when given, is told how far the extraction has come.
// Messages name a written file as `shownDestination` (the destination as the caller wrote it,
// Shift-JIS, ending in a separator) followed by the member's stored name; without it, as the
// Linux destination.
Result ExtractArchive(const std::string& archive, const std::string& destination, bool keepFolders,
                      const ExtractProgress& progress = {}, const std::string& shownDestination = {});

// The command entry (ordinal 301) with a progress report, for a caller that shows progress
// itself: UnlhaCommand is this without one. The switch -n turns the report off.
int CommandWithProgress(void* ownerWindow, LPCSTR commandLine, LPSTR output, DWORD outputSize,
                        const ExtractProgress& progress);

struct CommandLine {
  char command = 0;            // 'e' or 'x'
  std::string archive;         // as written
  std::string destination;     // as written (may be empty)
  std::string workFolder;      // -w
  bool noProgress = false;     // -n
};
// Parses a command line; on failure returns false with a Shift-JIS message.
bool ParseCommandLine(const std::string& text, CommandLine& out, std::string& message);

}  // namespace ks::lha
