// Every file operation that writes goes through one small interface, so that tests can make
// the Nth call fail (a full disk, a write error, a rename that does not happen) and check that
// the target keeps its old or its complete new content and that no temporary file is left.
#pragma once
#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// Every file is opened in binary mode: Windows' open() translates line ends and stops at
// Ctrl-Z without O_BINARY, which Linux does not know (and does not need). The Linux flags
// below mean nothing on Windows (handles are not inherited, there are no FIFOs or links to
// follow), so they are 0 there.
#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

namespace ks::win32 {

class FileOps {
 public:
  virtual ~FileOps() = default;
  // Each returns what the POSIX call returns (-1 with errno set on failure).
  virtual int Open(const std::string& path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buf, std::size_t len);
  virtual ssize_t Write(int fd, const void* buf, std::size_t len);
  virtual int Flush(int fd);  // fsync
  virtual int Close(int fd);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Remove(const std::string& path);
  virtual int MakeDir(const std::string& path, mode_t mode);
  virtual int Chmod(const std::string& path, mode_t mode);
  virtual int SetTimes(int fd, const timespec times[2]);
  virtual int FreeSpace(const std::string& path, std::uint64_t* freeBytes, std::uint64_t* totalBytes);
};

// The operations in force (the real ones unless a test installed others).
FileOps& Files();
// Installs `ops` for the calls that follow; nullptr goes back to the real operations.
void SetFileOps(FileOps* ops);

// A test version: the Nth call (counting from 1) and, when persistent, every later one fails
// with `error` (ENOSPC by default). A countdown of 0 never fails; calls() counts them all.
class FaultyFileOps : public FileOps {
 public:
  explicit FaultyFileOps(int failAt = 0, bool persistent = false, int error = 28 /* ENOSPC */)
      : failAt_(failAt), persistent_(persistent), error_(error) {}
  int calls() const { return calls_; }
  bool fired() const { return fired_; }
  // Counts (and fails) only the calls that change files: opening for writing, writing,
  // flushing, closing, renaming, removing, creating folders, modes and times.
  void OnlyChanges() { onlyChanges_ = true; }

  int Open(const std::string& path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buf, std::size_t len) override;
  ssize_t Write(int fd, const void* buf, std::size_t len) override;
  int Flush(int fd) override;
  int Close(int fd) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeDir(const std::string& path, mode_t mode) override;
  int Chmod(const std::string& path, mode_t mode) override;
  int SetTimes(int fd, const timespec times[2]) override;
  int FreeSpace(const std::string& path, std::uint64_t* freeBytes, std::uint64_t* totalBytes) override;

 private:
  bool Fail();  // counts the call; true when this one fails (errno set)
  int failAt_;
  bool onlyChanges_ = false;
  bool persistent_;
  int error_;
  int calls_ = 0;
  bool fired_ = false;
};

// Installs a FileOps for the lifetime of the guard.
class ScopedFileOps {
 public:
  explicit ScopedFileOps(FileOps& ops) { SetFileOps(&ops); }
  ~ScopedFileOps() { SetFileOps(nullptr); }
  ScopedFileOps(const ScopedFileOps&) = delete;
  ScopedFileOps& operator=(const ScopedFileOps&) = delete;
};

// The one way this system saves a file: the content goes to a temporary file in the target's
// folder, every write is checked, the file is flushed (fsync) and closed, renamed over the
// target, and the folder is flushed. The target holds either its old or its complete new
// content at every moment (also when the process is killed); a failure before the rename
// leaves the target untouched and removes the temporary file, and error() gives the errno.
// The save stands once the rename is done: a failure of the final folder flush is kept in
// folderError() (a crash could then bring back the old name, still a whole file). Paths are
// Linux paths.
//
// A large file written front to back in many pieces (a saved drawing) may be opened
// Streamed: the pieces are gathered in blocks that a second thread writes to the file while
// the caller makes the next ones, past the page cache (O_DIRECT, whole aligned blocks, the
// tail through the cache) where the file system takes it, through the cache where it does
// not. The guarantees are the same; a write that failed in the second thread is reported by
// the Write or Commit that follows it.
class SafeFileWriter {
 public:
  enum class Mode { Plain, Streamed };
  SafeFileWriter();
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  bool Open(const std::string& target, Mode mode = Mode::Plain);
  bool Write(const void* data, std::size_t len);
  // Optionally sets the mode and the modification time, flushes, closes and renames.
  bool Commit(const timespec* mtime = nullptr, const mode_t* mode = nullptr);
  void Abandon();  // removes the temporary file
  const std::string& tempPath() const { return temp_; }
  int error() const { return error_; }  // errno of the first failure
  int folderError() const { return folderError_; }  // errno of a failed folder flush, else 0
  // After a Streamed Commit: whether blocks went past the page cache.
  bool wroteDirect() const { return wroteDirect_; }

 private:
  class Stream;
  bool Failed();
  static constexpr std::size_t kWriteBackChunk = 8u << 20;
  std::unique_ptr<Stream> stream_;
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  int folderError_ = 0;
  std::size_t unflushed_ = 0;
  bool wroteDirect_ = false;
};

// The whole save of one buffer through SafeFileWriter; on failure *error says why
// (strerror of the first failing call).
bool SaveFile(const std::string& target, const void* data, std::size_t len, std::string* error = nullptr);

// Flushes the folder that holds `path` (so that a rename in it is on the disk).
bool SyncFolderOf(const std::string& path);

// Prefix of every temporary file name we create, so that leftovers can be recognised.
inline constexpr const char* kTempPrefix = ".ks~";

// Removes from `folder` the temporary files (".ks~PID.N.tmp", regular files only) of
// processes that no longer run; returns how many.
int RemoveLeftoverTemporaries(const std::string& folder);

}  // namespace ks::win32
