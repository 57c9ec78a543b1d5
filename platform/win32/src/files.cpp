/*
 * Puts Windows-style file calls (attributes, copy, folder creation, free space, the Windows
 * folder) and the ks::win32 file helpers onto a POSIX host. Each call first maps its system path
 * through HostPath, where an empty result means failure. Queries use stat, opendir and access
 * directly, while anything that reads or changes files goes through Files(), so a FaultyFileOps
 * installed with SetFileOps can make those steps fail. Writes go through SafeFileWriter and count
 * as done only when Open, every Write and Commit all succeed.
 */
#include "win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/paths.h"

using ks::win32::Files;
using ks::win32::HostPath;

namespace {

// A null path maps to an empty string, which every caller treats as failure.
std::string Host(LPCSTR path) { return path != nullptr ? HostPath(path) : std::string(); }

// The mask can only be read by replacing it, so the old value is written straight back.
mode_t CurrentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

// A regular file with mode 0644 gives FILE_ATTRIBUTE_NORMAL; a folder with mode 0555 gives
// DIRECTORY plus READONLY.
DWORD GetFileAttributesA(LPCSTR path) {
  std::string host = Host(path);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & S_IWUSR) == 0) attr |= FILE_ATTRIBUTE_READONLY;
  return attr == 0 ? FILE_ATTRIBUTE_NORMAL : attr;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  std::string host = Host(path);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return FALSE;
  // Setting read-only removes every write bit. Clearing it adds the write bits the umask allows,
  // and always the owner's. For example, with umask 022 the writable mask is 0644, so mode 0444
  // becomes 0644. Any other attribute bits are ignored.
  mode_t writable = 0666 & ~CurrentUmask();
  mode_t mode = st.st_mode & 07777;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    mode &= ~static_cast<mode_t>(0222);
  } else {
    mode |= (writable & 0222) | S_IWUSR;
  }
  return Files().Chmod(host, mode) == 0 ? TRUE : FALSE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  std::string src = Host(from);
  std::string dst = Host(to);
  if (src.empty() || dst.empty()) return FALSE;
  struct stat st {};
  // Only an existing regular file can be a source. With failIfExists, the target's existence is
  // checked before anything is opened.
  if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
  if (failIfExists && ::access(dst.c_str(), F_OK) == 0) return FALSE;
  int in = Files().Open(src, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return FALSE;
  ks::win32::SafeFileWriter out;
  bool ok = out.Open(dst);
  // The file is copied 64 KiB at a time. EINTR retries the read, a read of 0 ends the loop
  // normally, and any other read error or a failed write leaves ok false. The source is closed
  // with ::close, not Files().Close.
  static constexpr std::size_t kChunk = 1 << 16;
  std::string buffer(kChunk, '\0');
  while (ok) {
    ssize_t n = Files().Read(in, buffer.data(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.Write(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(in);
  // On failure the call returns without Commit.
  if (!ok) return FALSE;
  // The copy takes the source's modification time and its permission bits, without the setuid,
  // setgid and sticky bits.
  timespec mtime = st.st_mtim;
  mode_t mode = st.st_mode & 0777;
  return out.Commit(&mtime, &mode) ? TRUE : FALSE;
}

BOOL CreateDirectoryA(LPCSTR path, void* /*securityAttributes*/) {
  std::string host = Host(path);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty()) return FALSE;
  return Files().MakeDir(host, 0777) == 0 ? TRUE : FALSE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR path, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
  std::string host = Host(path);
  if (host.empty()) return FALSE;
  std::uint64_t freeBytes = 0;
  std::uint64_t total = 0;
  if (Files().FreeSpace(host, &freeBytes, &total) != 0) return FALSE;
  if (freeBytesAvailable != nullptr) *freeBytesAvailable = freeBytes;
  if (totalBytes != nullptr) *totalBytes = total;
  // The host gives a single free figure, so both free outputs get the same value; null outputs are
  // skipped.
  if (totalFreeBytes != nullptr) *totalFreeBytes = freeBytes;
  return TRUE;
}

// The folder is KS_WINDOWS_DIR, else TMPDIR, else /tmp, and empty values are skipped. For "/tmp",
// a size of 4 returns 5 (the size needed) and copies nothing, while a size of 5 copies the name
// with its terminator and returns 4.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  const char* dir = std::getenv("KS_WINDOWS_DIR");
  if (dir == nullptr || *dir == '\0') dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  auto len = static_cast<UINT>(std::strlen(dir));
  if (buffer == nullptr || size <= len) return len + 1;
  std::memcpy(buffer, dir, len + 1);
  return len;
}

namespace ks::win32 {

bool PathExists(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0;
}

bool IsDirectory(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Missing parents are made first by recursing on the text before the last slash. An existing path
// succeeds only if it is a folder. EEXIST still counts as success when a folder is there
// afterwards.
bool CreateDirectoryTree(std::string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st {};
  if (::stat(host.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t slash = host.rfind('/');
  if (slash != std::string::npos && slash > 0 && !CreateDirectoryTree(host.substr(0, slash))) return false;
  return Files().MakeDir(host, 0777) == 0 || (errno == EEXIST && ::stat(host.c_str(), &st) == 0 &&
                                              S_ISDIR(st.st_mode));
}

std::optional<FileStatus> GetFileStatus(std::string_view path) {
  std::string host = HostPath(path);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
  FileStatus status;
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.modified = st.st_mtim;
  // The attributes come from mapping the original system path a second time.
  status.attributes = GetFileAttributesA(std::string(path).c_str());
  return status;
}

std::vector<std::string> ListSubfolders(std::string_view folder) {
  std::vector<std::string> names;
  std::string host = HostPath(folder);
  if (host.empty()) return names;
  DIR* d = ::opendir(host.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    std::string full = host + (host.back() == '/' ? "" : "/") + name;
    // stat follows links, so a link to a folder is listed. Names are returned in the system's
    // form.
    if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(SystemName(name));
  }
  ::closedir(d);
  return names;
}

std::vector<FolderEntry> ListFolder(std::string_view folder) {
  std::vector<FolderEntry> entries;
  const std::string native = HostPath(folder);
  DIR* d = native.empty() ? nullptr : ::opendir(native.c_str());
  if (d == nullptr) return entries;
  while (dirent* e = ::readdir(d)) {
    // Names on disk are UTF-8; the system's names are Shift-JIS.
    FolderEntry entry{SystemName(e->d_name), false};
    if (entry.name == "." || entry.name == "..") continue;
    // The raw disk name is joined to the host path and mapped by HostPath once more.
    entry.folder = IsDirectory(native + "/" + e->d_name);
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

bool NameMatches(std::string_view name, std::string_view pattern) {
  // Matching is case-insensitive. Without FNM_PATHNAME, '*' also matches '/'.
  return ::fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
}

std::string CurrentFolder() {
  char buf[PATH_MAX] = {};
  // If getcwd fails, for example on a path longer than PATH_MAX, the result is ".".
  if (::getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

// The file is read 16 KiB at a time until end of file. An empty file gives an empty string, while
// an open failure or a read error other than EINTR gives nullopt.
std::optional<std::string> ReadWholeFile(std::string_view path) {
  std::string host = HostPath(path);
  if (host.empty()) return std::nullopt;
  int fd = Files().Open(host, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[1 << 14];
  for (;;) {
    ssize_t n = Files().Read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

bool WriteWholeFile(std::string_view path, std::string_view content) {
  std::string host = HostPath(path);
  if (host.empty()) return false;
  SafeFileWriter out;
  return out.Open(host) && out.Write(content.data(), content.size()) && out.Commit();
}

}  // namespace ks::win32
