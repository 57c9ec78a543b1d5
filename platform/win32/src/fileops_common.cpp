// The parts of the file operations that are the same on every system: the operations in
// force, the test version that fails on purpose, and the save of one buffer. The real
// operations and the safe save are the back end's (fileops.cpp on Linux,
// win32/fileops_win32.cpp on Windows).
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fileops_backend.h"
#include "win32/fileops.h"

namespace ks::win32 {

namespace {
FileOps* g_current = nullptr;
}

FileOps& Files() {
  static FileOps real;
  return g_current != nullptr ? *g_current : real;
}

void SetFileOps(FileOps* ops) { g_current = ops; }

bool FaultyFileOps::Fail() {
  ++calls_;
  bool fail = failAt_ > 0 && (calls_ == failAt_ || (persistent_ && calls_ > failAt_));
  if (fail) {
    fired_ = true;
    errno = error_;
  }
  return fail;
}

int FaultyFileOps::Open(const std::string& p, int f, mode_t m) {
  if (onlyChanges_ && (f & (O_WRONLY | O_RDWR)) == 0) return FileOps::Open(p, f, m);
  return Fail() ? -1 : FileOps::Open(p, f, m);
}
ssize_t FaultyFileOps::Read(int fd, void* b, std::size_t n) {
  if (onlyChanges_) return FileOps::Read(fd, b, n);
  return Fail() ? -1 : FileOps::Read(fd, b, n);
}
ssize_t FaultyFileOps::Write(int fd, const void* b, std::size_t n) { return Fail() ? -1 : FileOps::Write(fd, b, n); }
int FaultyFileOps::Flush(int fd) { return Fail() ? -1 : FileOps::Flush(fd); }
int FaultyFileOps::Close(int fd) {
  if (onlyChanges_ && detail::OpenedForReadingOnly(fd)) return FileOps::Close(fd);
  // A failed close still releases the descriptor, as the POSIX call does.
  if (Fail()) {
    int saved = errno;
    FileOps::Close(fd);
    errno = saved;
    return -1;
  }
  return FileOps::Close(fd);
}
int FaultyFileOps::Rename(const std::string& a, const std::string& b) { return Fail() ? -1 : FileOps::Rename(a, b); }
int FaultyFileOps::Remove(const std::string& p) { return Fail() ? -1 : FileOps::Remove(p); }
int FaultyFileOps::MakeDir(const std::string& p, mode_t m) { return Fail() ? -1 : FileOps::MakeDir(p, m); }
int FaultyFileOps::Chmod(const std::string& p, mode_t m) { return Fail() ? -1 : FileOps::Chmod(p, m); }
int FaultyFileOps::SetTimes(int fd, const timespec t[2]) { return Fail() ? -1 : FileOps::SetTimes(fd, t); }
int FaultyFileOps::FreeSpace(const std::string& p, std::uint64_t* f, std::uint64_t* t) {
  if (onlyChanges_) return FileOps::FreeSpace(p, f, t);
  return Fail() ? -1 : FileOps::FreeSpace(p, f, t);
}

bool SaveFile(const std::string& target, const void* data, std::size_t len, std::string* error) {
  SafeFileWriter out;
  if (out.Open(target) && out.Write(data, len) && out.Commit()) return true;
  if (error != nullptr) *error = std::strerror(out.error() != 0 ? out.error() : EIO);
  return false;
}

}  // namespace ks::win32
