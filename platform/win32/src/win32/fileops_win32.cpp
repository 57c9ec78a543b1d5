// The file operations and the safe save on Windows (the Linux back end is fileops.cpp).
// Names are the system's Shift-JIS names, opened as wide names (wide_name.h). A descriptor
// is the C library's view of a file handle from CreateFileW; writing, flushing, times and
// renaming go to the handle itself: WriteFile, FlushFileBuffers, SetFileTime and
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which returns only once
// the new name is on the disk (so there is no folder to flush afterwards).
#include <windows.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fileops_backend.h"
#include "wide_name.h"
#include "win32/fileops.h"

namespace ks::win32 {
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE: return EINVAL;
    default: return EIO;
  }
}

int Fail() {
  errno = ErrnoOf(GetLastError());
  return -1;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// 100-ns intervals since 1601 of a time since 1970.
FILETIME FileTimeOf(const timespec& t) {
  const std::uint64_t v = static_cast<std::uint64_t>(t.tv_sec + 11644473600LL) * 10000000u +
                          static_cast<std::uint64_t>(t.tv_nsec / 100);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

std::size_t LastSlash(std::string_view path) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
      ++i;  // a trail byte 0x5C is part of its character
      continue;
    }
    if (c == '\\' || c == '/') last = i;
  }
  return last;
}

}  // namespace

bool detail::OpenedForReadingOnly(int fd) {
  // Whether a write is allowed: a zero-byte WriteFile on a read-only handle fails.
  DWORD written = 0;
  return WriteFile(HandleOf(fd), "", 0, &written, nullptr) == FALSE;
}

int FileOps::Open(const std::string& path, int flags, mode_t mode) {
  DWORD access = GENERIC_READ;
  if ((flags & O_ACCMODE) == O_WRONLY) access = GENERIC_WRITE;
  if ((flags & O_ACCMODE) == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  DWORD creation = OPEN_EXISTING;
  if ((flags & O_CREAT) && (flags & O_EXCL)) creation = CREATE_NEW;
  else if ((flags & O_CREAT) && (flags & O_TRUNC)) creation = CREATE_ALWAYS;
  else if (flags & O_CREAT) creation = OPEN_ALWAYS;
  else if (flags & O_TRUNC) creation = TRUNCATE_EXISTING;
  const DWORD attributes = (flags & O_CREAT) && (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE h = CreateFileW(WideName(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, creation, attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail();
  int crt = _O_BINARY;
  if ((flags & O_ACCMODE) == O_RDONLY) crt |= _O_RDONLY;
  if (flags & O_APPEND) crt |= _O_APPEND;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), crt);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

ssize_t FileOps::Read(int fd, void* buf, std::size_t len) {
  DWORD got = 0;
  const DWORD want = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
  if (!ReadFile(HandleOf(fd), buf, want, &got, nullptr)) {
    if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
    return Fail();
  }
  return static_cast<ssize_t>(got);
}

ssize_t FileOps::Write(int fd, const void* buf, std::size_t len) {
  DWORD put = 0;
  const DWORD want = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
  if (!WriteFile(HandleOf(fd), buf, want, &put, nullptr)) return Fail();
  return static_cast<ssize_t>(put);
}

int FileOps::Flush(int fd) { return FlushFileBuffers(HandleOf(fd)) ? 0 : Fail(); }
int FileOps::Close(int fd) { return _close(fd); }

int FileOps::Rename(const std::string& from, const std::string& to) {
  return MoveFileExW(WideName(from).c_str(), WideName(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : Fail();
}

int FileOps::Remove(const std::string& path) { return DeleteFileW(WideName(path).c_str()) ? 0 : Fail(); }

int FileOps::MakeDir(const std::string& path, mode_t) {
  return CreateDirectoryW(WideName(path).c_str(), nullptr) ? 0 : Fail();
}

int FileOps::Chmod(const std::string& path, mode_t mode) {
  const std::wstring name = WideName(path);
  const DWORD a = GetFileAttributesW(name.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Fail();
  DWORD b = (mode & 0200) != 0 ? a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) : a | FILE_ATTRIBUTE_READONLY;
  if (b == 0) b = FILE_ATTRIBUTE_NORMAL;
  return b == a || SetFileAttributesW(name.c_str(), b) ? 0 : Fail();
}

int FileOps::SetTimes(int fd, const timespec times[2]) {
  // times[0] (access) is left as it is, as the safe save asks.
  const FILETIME modified = FileTimeOf(times[1]);
  return SetFileTime(HandleOf(fd), nullptr, nullptr, &modified) ? 0 : Fail();
}

int FileOps::FreeSpace(const std::string& path, std::uint64_t* freeBytes, std::uint64_t* totalBytes) {
  ULARGE_INTEGER avail{}, total{};
  if (!GetDiskFreeSpaceExW(WideName(path).c_str(), &avail, &total, nullptr)) return Fail();
  if (freeBytes != nullptr) *freeBytes = avail.QuadPart;
  if (totalBytes != nullptr) *totalBytes = total.QuadPart;
  return 0;
}

// There is no second thread on Windows: a Streamed save writes its pieces as they come.
class SafeFileWriter::Stream {};

SafeFileWriter::SafeFileWriter() = default;
SafeFileWriter::~SafeFileWriter() { Abandon(); }

bool SafeFileWriter::Failed() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  Abandon();
  return false;
}

int RemoveLeftoverTemporaries(const std::string& folder) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  const std::string sep = dir.back() == '\\' || dir.back() == '/' ? "" : "\\";
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(WideName(dir + sep + kTempPrefix + "*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  const std::string_view prefix = kTempPrefix;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::string name = SystemNameOf(found.cFileName);
    // ".ks~PID.N.tmp", as SafeFileWriter names them.
    const std::string_view middle = std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dot = middle.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot > 9 || dot + 1 == middle.size() ||
        middle.find_first_not_of("0123456789.") != std::string_view::npos ||
        middle.find('.', dot + 1) != std::string_view::npos)
      continue;
    DWORD pid = 0;
    for (char c : middle.substr(0, dot)) pid = pid * 10 + static_cast<DWORD>(c - '0');
    if (pid == 0 || pid == GetCurrentProcessId()) continue;
    if (HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
      DWORD code = 0;
      const bool running = GetExitCodeProcess(p, &code) && code == STILL_ACTIVE;
      CloseHandle(p);
      if (running) continue;
    } else if (GetLastError() == ERROR_ACCESS_DENIED) {
      continue;  // someone else's process that runs
    }
    if (DeleteFileW(WideName(dir + sep + name).c_str())) ++removed;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return removed;
}

bool SafeFileWriter::Open(const std::string& target, Mode) {
  static std::atomic<unsigned> counter{0};
  static std::set<std::string> swept;
  Abandon();
  error_ = 0;
  folderError_ = 0;
  unflushed_ = 0;
  wroteDirect_ = false;
  target_ = target;
  const std::size_t slash = LastSlash(target);
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  // Temporary files of a process that was killed: the first save into a folder removes them.
  if (swept.insert(dir).second) RemoveLeftoverTemporaries(dir);
  temp_ = dir + kTempPrefix + std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter++) + ".tmp";
  fd_ = Files().Open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
    return false;
  }
  return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t len) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    const ssize_t n = Files().Write(fd_, p, len);
    if (n <= 0) {
      if (n == 0) errno = EIO;  // no progress: never loop on it
      return Failed();
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SafeFileWriter::Commit(const timespec* mtime, const mode_t* mode) {
  if (fd_ < 0) return false;
  if (mtime != nullptr) {
    timespec times[2] = {*mtime, *mtime};
    if (Files().SetTimes(fd_, times) != 0) return Failed();
  }
  if (Files().Flush(fd_) != 0) return Failed();
  const int fd = fd_;
  fd_ = -1;
  if (Files().Close(fd) != 0) return Failed();
  if (mode != nullptr && Files().Chmod(temp_, *mode) != 0) return Failed();
  if (Files().Rename(temp_, target_) != 0) return Failed();
  temp_.clear();
  return true;
}

bool SyncFolderOf(const std::string&) { return true; }  // MoveFileExW wrote the name through

void SafeFileWriter::Abandon() {
  if (fd_ >= 0) {
    _close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    // Cleaning up must not depend on the operations that may be failing on purpose.
    DeleteFileW(WideName(temp_).c_str());
    temp_.clear();
  }
}

}  // namespace ks::win32
