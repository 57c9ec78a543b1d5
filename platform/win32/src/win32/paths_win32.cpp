// The path layer on Windows: drive letters are real, so a path is used as it is given (the
// drive table stays for the tests that read it, and for nothing else), and drive types come
// from the system.
#include <optional>
#include <string>

#include "sys_win32.h"
#include "win32/paths.h"

namespace ks::win32 {

std::string HostPath(std::string_view path) { return std::string(path); }

std::optional<std::string> DriveRootFor(std::string_view folder) {
  if (DriveLetterOf(folder) == 0) return std::nullopt;
  const std::string_view rest = folder.substr(2);
  if (!rest.empty() && rest != "\\" && rest != "/") return std::nullopt;
  return std::string(1, DriveLetterOf(folder)) + ":\\";
}

UINT GetDriveTypeA(LPCSTR rootPath) {
  std::string root(rootPath != nullptr ? rootPath : "");
  if (DriveLetterOf(root) != 0) root = root.substr(0, 2) + "\\";
  return sys::DriveType(root);
}

}  // namespace ks::win32
