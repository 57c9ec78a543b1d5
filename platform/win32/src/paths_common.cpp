// The parts of the path layer that are the same on every system: the drive table, drive
// letters and separators. Mapping paths onto folders is the back end's (paths.cpp on Linux,
// win32/paths_win32.cpp on Windows).
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/paths.h"

namespace ks::win32 {
namespace {

// SetDriveTable fills this and ResetDriveTable clears it; while it is set, it replaces the table
// taken from KS_DRIVES.
std::optional<std::vector<Drive>>& TableOverride() {
  static std::optional<std::vector<Drive>> table;
  return table;
}

// "/mnt/d//" becomes "/mnt/d", and "/" stays "/".
std::string TrimSlashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::vector<Drive> ParseDriveTable(std::string_view text) {
  std::vector<Drive> drives;
  std::size_t pos = 0;
  // Using <= lets a last item without ';' be read. For "d=/mnt/usb/:removable;X;E=/data", this
  // gives D at /mnt/usb as removable and E at /data with the default type; "X" is skipped.
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(pos, end - pos);
    pos = end + 1;
    if (item.size() < 3 || item[1] != '=') continue;
    char letter = item[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    // Lower-case letters are upper-cased and anything else is skipped; duplicate letters are kept
    // in order.
    if (letter < 'A' || letter > 'Z') continue;
    std::string_view rest = item.substr(2);
    Drive d;
    d.letter = letter;
    // Only the text after the last colon can be a kind. An unknown kind stays in the root, so
    // "C=/a:b" has the root "/a:b".
    std::size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos) {
      std::string_view kind = rest.substr(colon + 1);
      UINT type = 0;
      if (kind == "removable") type = DRIVE_REMOVABLE;
      else if (kind == "cdrom") type = DRIVE_CDROM;
      else if (kind == "fixed") type = DRIVE_FIXED;
      else if (kind == "remote") type = DRIVE_REMOTE;
      if (type != 0) {
        d.type = type;
        rest = rest.substr(0, colon);
      }
    }
    // An item such as "C=:fixed", left with no root, is dropped.
    if (rest.empty()) continue;
    d.root = TrimSlashes(std::string(rest));
    drives.push_back(d);
  }
  return drives;
}

void SetDriveTable(std::vector<Drive> drives) {
  for (auto& d : drives) d.root = TrimSlashes(d.root);
  TableOverride() = std::move(drives);
}

void ResetDriveTable() { TableOverride().reset(); }

const std::vector<Drive>& DriveTable() {
  if (TableOverride()) return *TableOverride();
  // The environment is read once, on the first call without an override; ResetDriveTable returns
  // to this cached table.
  static const std::vector<Drive> fromEnv = [] {
    const char* env = std::getenv("KS_DRIVES");
    return ParseDriveTable(env != nullptr ? env : "");
  }();
  return fromEnv;
}

char DriveLetterOf(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char c = path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

// The second byte of a Shift-JIS character is skipped, so a 0x5C trail byte is not taken for a
// backslash. The result is npos when there is no separator.
std::size_t LastSeparator(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (IsSjisLead(c) && i + 1 < path.size() && IsSjisTrail(static_cast<unsigned char>(path[i + 1]))) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') last = i;
  }
  return last;
}

std::string_view FileNamePart(std::string_view path) {
  std::size_t sep = LastSeparator(path);
  if (sep != std::string_view::npos) return path.substr(sep + 1);
  // "C:name" gives "name".
  if (DriveLetterOf(path) != 0) return path.substr(2);
  return path;
}

}  // namespace ks::win32
