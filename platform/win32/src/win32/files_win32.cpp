// The file functions of the Win32 subset on Windows: the system's own, called with wide
// names (sys_win32.h), every write through Files() as on Linux.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys_win32.h"
#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/files.h"
#include "win32/paths.h"

using ks::win32::Files;

namespace {

// A null path becomes the empty string, which each Win32-named function here rejects before
// calling the system.
std::string Name(LPCSTR path) { return path != nullptr ? std::string(path) : std::string(); }

// Strips a trailing '\' or '/' only while more than three bytes remain, so a drive root such as
// "C:\" keeps its separator. It also strips only while LastSeparator reports that byte as the last
// separator. For example "D:\work\\" becomes "D:\work".
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/') &&
         ks::win32::LastSeparator(path) == path.size() - 1)
    path.pop_back();
  return path;
}

}  // namespace

DWORD GetFileAttributesA(LPCSTR path) {
  const std::string name = Name(path);
  // Empty names never reach the system call; they report INVALID_FILE_ATTRIBUTES, as a missing
  // file would.
  return name.empty() ? INVALID_FILE_ATTRIBUTES : ks::win32::sys::Attributes(name);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  const std::string name = Name(path);
  // Only FILE_ATTRIBUTE_READONLY is honoured and every other requested bit is dropped; the call
  // fails when the path does not exist.
  if (name.empty() || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
  // Through Files(), as on Linux: the read-only state is the mode's write permission there.
  return Files().Chmod(name, (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666) == 0 ? TRUE : FALSE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  const std::string src = Name(from), dst = Name(to);
  if (src.empty() || dst.empty()) return FALSE;
  std::uint64_t size = 0;
  timespec mtime{};
  std::uint32_t attributes = 0;
  // Status supplies the modification time and read-only bit that the copy keeps at Commit; a
  // directory source fails.
  if (!ks::win32::sys::Status(src, &size, &mtime, &attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return FALSE;
  // With failIfExists, any existing entry at the destination, file or folder, fails the copy
  // before anything is opened.
  if (failIfExists && ks::win32::sys::Attributes(dst) != ks::win32::sys::kNoFile) return FALSE;
  const int in = Files().Open(src, O_RDONLY | O_BINARY, 0);
  if (in < 0) return FALSE;
  // The data is written through SafeFileWriter, and Commit is reached only after every read and
  // write succeeded.
  ks::win32::SafeFileWriter out;
  bool ok = out.Open(dst);
  static constexpr std::size_t kChunk = 1 << 16;
  std::string buffer(kChunk, '\0');
  // Reads 64 KiB at a time. A read error clears ok, end of file (n == 0) ends the loop with ok
  // still true, and a failed write ends it at the next test.
  while (ok) {
    const ssize_t n = Files().Read(in, buffer.data(), kChunk);
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.Write(buffer.data(), static_cast<std::size_t>(n));
  }
  Files().Close(in);
  if (!ok) return FALSE;
  // The destination gets the source's modification time, and mode 0444 or 0666 depending on the
  // source's read-only bit.
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return out.Commit(&mtime, &mode) ? TRUE : FALSE;
}

BOOL CreateDirectoryA(LPCSTR path, void* /*securityAttributes*/) {
  // Trailing separators are removed first, so "C:\new\\" creates C:\new.
  const std::string name = WithoutTrailingSeparator(Name(path));
  if (name.empty()) return FALSE;
  return Files().MakeDir(name, 0777) == 0 ? TRUE : FALSE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR path, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
  const std::string name = Name(path);
  if (name.empty()) return FALSE;
  std::uint64_t freeBytes = 0, total = 0;
  if (Files().FreeSpace(name, &freeBytes, &total) != 0) return FALSE;
  if (freeBytesAvailable != nullptr) *freeBytesAvailable = freeBytes;
  if (totalBytes != nullptr) *totalBytes = total;
  // The same free figure fills both free outputs; any null output pointer is skipped.
  if (totalFreeBytes != nullptr) *totalFreeBytes = freeBytes;
  return TRUE;
}

// The work folder for temporary files: KS_WINDOWS_DIR when set (tests), else the Windows
// folder itself.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  const char* env = std::getenv("KS_WINDOWS_DIR");
  // An empty KS_WINDOWS_DIR counts as unset.
  const std::string dir = env != nullptr && *env != '\0' ? std::string(env) : ks::win32::sys::WindowsFolder();
  const auto len = static_cast<UINT>(dir.size());
  // When buffer is null or too small (size must exceed the length to hold the terminator), it
  // returns the size needed including the terminator; otherwise it returns the length copied. With
  // "C:\WINDOWS" (10 bytes), size 10 returns 11, and size 11 copies 11 bytes and returns 10.
  if (buffer == nullptr || size <= len) return len + 1;
  std::memcpy(buffer, dir.c_str(), len + 1);
  return len;
}

namespace ks::win32 {

bool PathExists(std::string_view path) {
  return !path.empty() && sys::Attributes(std::string(path)) != sys::kNoFile;
}

bool IsDirectory(std::string_view path) {
  // An empty path or a missing entry is not a directory.
  const std::uint32_t a = path.empty() ? sys::kNoFile : sys::Attributes(std::string(path));
  return a != sys::kNoFile && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates each missing ancestor first by recursing on the part before the last separator. The
// recursion stops at a leading separator (sep 0) and at a drive root such as "C:\" (sep 2 after a
// drive letter). For "C:\a\b" with neither folder present, it makes C:\a, then C:\a\b.
bool CreateDirectoryTree(std::string_view path) {
  const std::string name = WithoutTrailingSeparator(std::string(path));
  if (name.empty()) return false;
  // An existing path succeeds only when it is a folder, so a file in the way fails.
  if (PathExists(name)) return IsDirectory(name);
  const std::size_t sep = LastSeparator(name);
  if (sep != std::string::npos && sep > 0 && !(sep == 2 && DriveLetterOf(name) != 0) &&
      !CreateDirectoryTree(name.substr(0, sep)))
    return false;
  // EEXIST counts as success when a folder is now there, which covers a folder created between the
  // existence check and MakeDir.
  return Files().MakeDir(name, 0777) == 0 || (errno == EEXIST && IsDirectory(name));
}

std::optional<FileStatus> GetFileStatus(std::string_view path) {
  FileStatus status;
  std::uint32_t attributes = 0;
  if (path.empty() || !sys::Status(std::string(path), &status.size, &status.modified, &attributes))
    return std::nullopt;
  // Only the read-only and directory bits are kept; when neither is set, the status carries
  // FILE_ATTRIBUTE_NORMAL.
  const DWORD kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  status.attributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
  return status;
}

std::vector<std::string> ListSubfolders(std::string_view folder) {
  return folder.empty() ? std::vector<std::string>{} : sys::SubfolderNames(std::string(folder));
}

std::vector<FolderEntry> ListFolder(std::string_view folder) {
  std::vector<FolderEntry> entries;
  if (folder.empty()) return entries;
  for (auto& [name, isFolder] : sys::FolderEntries(std::string(folder))) entries.push_back({name, isFolder});
  return entries;
}

// '*' any run of characters, '?' one character (a double-byte character counts as one);
// ASCII letters without regard to case, as the Windows file system compares them.
bool NameMatches(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') {
    // '*' tries every split of name at character boundaries, shortest first, including the empty
    // remainder. The match test comes before the end test so that i == name.size() is also tried.
    // "a.txt" against "*.txt" fails at i = 0 and matches at i = 1.
    for (std::size_t i = 0;; i += SjisCharBytes(name, i)) {
      if (NameMatches(name.substr(i), pattern.substr(1))) return true;
      if (i >= name.size()) return false;
    }
  }
  if (name.empty()) return false;
  const std::size_t n = SjisCharBytes(name, 0);
  if (pattern[0] == '?') return NameMatches(name.substr(n), pattern.substr(1));
  // A literal character must have the same byte length in both strings, so a single-byte letter
  // never equals a double-byte one.
  const std::size_t p = SjisCharBytes(pattern, 0);
  return n == p && SjisEqualNoCase(name.substr(0, n), pattern.substr(0, p)) &&
         NameMatches(name.substr(n), pattern.substr(p));
}

std::string CurrentFolder() { return sys::CurrentFolder(); }

// An empty file gives an empty string, not nullopt. Nullopt means the path was empty, the open
// failed or a read failed, and the descriptor is closed on every exit after it was opened.
std::optional<std::string> ReadWholeFile(std::string_view path) {
  if (path.empty()) return std::nullopt;
  const int fd = Files().Open(std::string(path), O_RDONLY | O_BINARY, 0);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = Files().Read(fd, buffer, sizeof buffer);
    if (n < 0) {
      Files().Close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  Files().Close(fd);
  return content;
}

bool WriteWholeFile(std::string_view path, std::string_view content) {
  if (path.empty()) return false;
  SafeFileWriter out;
  // The && chain stops at the first failure, so Commit runs only after Open and the full Write
  // succeeded.
  return out.Open(std::string(path)) && out.Write(content.data(), content.size()) && out.Commit();
}

}  // namespace ks::win32
