#include "win32/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "win32/codepage.h"

namespace ks::win32 {
namespace {

std::string TrimSlashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Splits a Shift-JIS path into components at '\\' and '/', keeping 0x5C trail bytes.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto c = static_cast<unsigned char>(path[i]);
    if (IsSjisLead(c) && i + 1 < path.size() && IsSjisTrail(static_cast<unsigned char>(path[i + 1]))) {
      current += path[i];
      current += path[++i];
      continue;
    }
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += path[i];
  }
  parts.push_back(current);
  return parts;
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool Exists(const std::string& dir, const std::string& name) {
  struct stat st {};
  std::string path = (dir == "/" ? "/" : dir + "/") + name;
  return lstat(path.c_str(), &st) == 0;
}

// The directory entry of folder `dir` for the system's name `name` (Shift-JIS): the name as
// it is when such an entry exists (a Linux path, or a file written before names were
// converted), else its UTF-8 form, else the first entry (in byte order) equal to that form
// ignoring the case of ASCII letters; when nothing matches, the UTF-8 form (a file that is
// being created gets its name in UTF-8).
std::string MatchEntry(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return name;
  if (Exists(dir, name)) return name;
  const std::string disk = DiskName(name);
  if (disk != name && Exists(dir, disk)) return disk;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return disk;
  const bool converted = disk != name;
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view candidate(e->d_name);
    // UTF-8 names fold only ASCII letters; a Shift-JIS name on disk folds them too, but
    // never the second byte of a character.
    const bool same = (converted && AsciiEqualNoCase(candidate, disk)) || SjisEqualNoCase(candidate, name);
    if (same && (best.empty() || candidate < best)) best = candidate;
  }
  closedir(d);
  return best.empty() ? disk : best;
}

bool IsInside(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

UINT KernelDriveType(const std::string& linuxPath) {
  struct stat st {};
  if (stat(linuxPath.c_str(), &st) != 0) return DRIVE_NO_ROOT_DIR;
  unsigned maj = major(st.st_dev);
  unsigned min = minor(st.st_dev);
  std::string base = "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  for (const char* rel : {"/removable", "/../removable"}) {
    std::ifstream f(base + rel);
    int flag = 0;
    if (f >> flag) return flag == 1 ? DRIVE_REMOVABLE : DRIVE_FIXED;
  }
  return DRIVE_FIXED;
}

}  // namespace

std::string HostPath(std::string_view path) {
  std::string base;
  char letter = DriveLetterOf(path);
  if (letter != 0) {
    const Drive* drive = nullptr;
    for (const auto& d : DriveTable())
      if (d.letter == letter) drive = &d;
    if (drive == nullptr) return {};
    base = drive->root;
    path.remove_prefix(2);
  }
  std::vector<std::string> parts = SplitComponents(path);
  if (letter != 0) {
    // On a drive, "." and ".." are resolved here, and ".." stops at the drive's root, as it
    // does on Windows; the mapped path never leaves the drive's folder.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] == ".") continue;
      if (parts[i] == "..") {
        if (!kept.empty() && !kept.back().empty()) kept.pop_back();  // never the root itself
        continue;
      }
      kept.push_back(parts[i]);
    }
    parts = kept.empty() ? std::vector<std::string>{""} : kept;
  }
  std::string out;
  std::size_t first = 0;
  if (letter != 0) {
    out = base;
  } else if (!parts.empty() && parts[0].empty() && parts.size() > 1) {
    out = "/";  // absolute Linux path
    first = 1;
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    bool last = i + 1 == parts.size();
    if (part.empty()) {
      if (last && i > 0 && !out.empty() && out.back() != '/') out += '/';  // keep a trailing separator
      continue;
    }
    std::string dir = out.empty() ? "." : out;
    std::string name = MatchEntry(dir, part);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
  }
  if (out.empty() && letter != 0) out = base;
  return out;
}

std::optional<std::string> DriveRootFor(std::string_view linuxFolder) {
  std::string folder = TrimSlashes(std::string(linuxFolder));
  for (const auto& d : DriveTable())
    if (d.root == folder) return std::string(1, d.letter) + ":\\";
  return std::nullopt;
}

UINT GetDriveTypeA(LPCSTR rootPath) {
  std::string_view root(rootPath != nullptr ? rootPath : "");
  if (char letter = DriveLetterOf(root); letter != 0) {
    for (const auto& d : DriveTable())
      if (d.letter == letter) return d.type;
    return DRIVE_NO_ROOT_DIR;
  }
  std::string linux = HostPath(root);
  const Drive* best = nullptr;
  for (const auto& d : DriveTable())
    if (IsInside(linux, d.root) && (best == nullptr || d.root.size() > best->root.size())) best = &d;
  if (best != nullptr) return best->type;
  return KernelDriveType(linux.empty() ? "." : linux);
}

}  // namespace ks::win32
