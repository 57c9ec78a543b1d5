/*
 * Implements the command entry of the archive layer. Mode flags 6 and 8 live in process-wide
 * globals. The command parses its command line, finds the archive and destination, runs
 * ExtractArchive and copies any failure message, in Shift-JIS, into the caller's buffer.
 * UnlhaProcByOrdinal hands out the three entries by their ordinals.
 */
#include "lha/unlha.h"

#include <cstring>

#include "messages.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

// Process-wide and not synchronised: set by UnlhaSetMode6 and UnlhaSetMode8, read by UnlhaGetMode.
BOOL g_mode6 = FALSE;
BOOL g_mode8 = FALSE;

void CopyMessage(const std::string& message, LPSTR output, DWORD size) {
  if (output == nullptr || size == 0) return;
  // One byte is kept for the terminator, so a buffer of size 1 receives just an empty string.
  std::string_view cut = ks::win32::SjisTruncate(message, size - 1);
  std::memcpy(output, cut.data(), cut.size());
  output[cut.size()] = '\0';
}

// The archive as named, or with ".lzh" when that name does not exist and has no extension.
std::string ResolveArchive(const std::string& name) {
  if (ks::win32::PathExists(name)) return ks::win32::HostPath(name);
  std::string_view file = ks::win32::FileNamePart(name);
  // ".lzh" is tried only when the file name part has no dot, so "a.b" is never tried as "a.b.lzh";
  // an empty result means neither name exists.
  if (file.find('.') == std::string_view::npos && ks::win32::PathExists(name + ".lzh"))
    return ks::win32::HostPath(name + ".lzh");
  return {};
}

}  // namespace

BOOL UnlhaSetMode6(BOOL value) {
  BOOL old = g_mode6;
  g_mode6 = value;
  return old;
}

BOOL UnlhaSetMode8(BOOL value) {
  BOOL old = g_mode8;
  g_mode8 = value;
  return old;
}

BOOL UnlhaGetMode(int ordinal) { return ordinal == 6 ? g_mode6 : ordinal == 8 ? g_mode8 : FALSE; }

int UnlhaCommand(void* ownerWindow, LPCSTR commandLine, LPSTR output, DWORD outputSize) {
  return ks::lha::CommandWithProgress(ownerWindow, commandLine, output, outputSize, {});
}

namespace ks::lha {

int CommandWithProgress(void* /*ownerWindow*/, LPCSTR commandLine, LPSTR output, DWORD outputSize,
                        const ExtractProgress& progress) {
  // Clears the output first, so a successful run leaves an empty message.
  CopyMessage("", output, outputSize);
  CommandLine cmd;
  std::string message;
  if (!ParseCommandLine(commandLine != nullptr ? commandLine : "", cmd, message)) {
    CopyMessage(message, output, outputSize);
    return kErrCommandLine;
  }
  std::string archive = ResolveArchive(cmd.archive);
  if (archive.empty()) {
    CopyMessage(Message("書庫 %s が見つかりません。", {cmd.archive}), output, outputSize);
    return kErrNoArchive;
  }
  // No destination means the current folder; an empty HostPath result is taken as a destination
  // drive that does not exist.
  std::string destination = ks::win32::HostPath(cmd.destination.empty() ? "." : cmd.destination);
  if (destination.empty()) {
    CopyMessage(Message("展開先 %s のドライブがありません。", {cmd.destination}), output, outputSize);
    return kErrWrite;
  }
  // The third argument is true only for the 'x' command; noProgress swaps the caller's callback
  // for an empty one; the last argument is the destination as written, or ".\\" when none was
  // given.
  Result r = ExtractArchive(archive, destination, cmd.command == 'x', cmd.noProgress ? ExtractProgress() : progress,
                            cmd.destination.empty() ? std::string(".\\") : cmd.destination);
  // The message is copied only on failure; the code is returned either way.
  if (r.code != kOk) CopyMessage(r.message, output, outputSize);
  return r.code;
}

}  // namespace ks::lha

// Ordinal 6 and 8 give the setters, not UnlhaGetMode; any ordinal other than 6, 8 and 301 gives
// nullptr.
void* UnlhaProcByOrdinal(int ordinal) {
  switch (ordinal) {
    case 6:
      return reinterpret_cast<void*>(&UnlhaSetMode6);
    case 8:
      return reinterpret_cast<void*>(&UnlhaSetMode8);
    case 301:
      return reinterpret_cast<void*>(&UnlhaCommand);
    default:
      return nullptr;
  }
}
