#include "win32/fileops.h"

#include "fileops_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace ks::win32 {

bool detail::OpenedForReadingOnly(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY; }

int FileOps::Open(const std::string& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); }
ssize_t FileOps::Read(int fd, void* buf, std::size_t len) { return ::read(fd, buf, len); }
ssize_t FileOps::Write(int fd, const void* buf, std::size_t len) { return ::write(fd, buf, len); }
int FileOps::Flush(int fd) { return ::fsync(fd); }
int FileOps::Close(int fd) { return ::close(fd); }
int FileOps::Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }
int FileOps::Remove(const std::string& path) { return ::unlink(path.c_str()); }
int FileOps::MakeDir(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode); }
int FileOps::Chmod(const std::string& path, mode_t mode) { return ::chmod(path.c_str(), mode); }
int FileOps::SetTimes(int fd, const timespec times[2]) { return ::futimens(fd, times); }
int FileOps::FreeSpace(const std::string& path, std::uint64_t* freeBytes, std::uint64_t* totalBytes) {
  struct statvfs sv {};
  if (::statvfs(path.c_str(), &sv) != 0) return -1;
  if (freeBytes != nullptr) *freeBytes = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
  if (totalBytes != nullptr) *totalBytes = static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize;
  return 0;
}

// The blocks of a Streamed save and the thread that writes them. The caller fills one block
// while the thread writes the others; a block goes back to be filled once it is written.
// Whole blocks are written past the page cache when the file system takes O_DIRECT (they
// start at multiples of the block size, so every such write is aligned); the last, partial
// block goes through the cache after its aligned part. Only the thread touches the file
// until Finish or Stop has waited for it.
class SafeFileWriter::Stream {
 public:
  static constexpr std::size_t kBlock = 4u << 20;
  static constexpr std::size_t kBlocks = 3;

  explicit Stream(int fd) : fd_(fd) {}
  ~Stream() {
    Stop();
    for (char* b : blocks_) std::free(b);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Copies into the block being filled; a full block goes to the thread. False once a
  // write has failed (error()).
  bool Add(const void* data, std::size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
      if (failed_.load(std::memory_order_relaxed)) return false;
      if (fill_ == nullptr && (fill_ = FreeBlock()) == nullptr) return false;
      const std::size_t n = std::min(len, kBlock - filled_);
      std::memcpy(fill_ + filled_, p, n);
      filled_ += n;
      p += n;
      len -= n;
      if (filled_ == kBlock) {
        Hand(fill_, kBlock);
        fill_ = nullptr;
        filled_ = 0;
      }
    }
    return !failed_.load(std::memory_order_relaxed);
  }

  // Writes what is left and waits for the thread. False when a write failed.
  bool Finish() {
    if (!started_) {
      // Never a whole block (one ordinary write), or no thread.
      const bool ok = !failed_.load() && (filled_ == 0 || WriteBlock(fill_, filled_));
      filled_ = 0;
      return ok;
    }
    if (filled_ > 0) Hand(fill_, filled_);
    fill_ = nullptr;
    filled_ = 0;
    {
      std::lock_guard<std::mutex> lock(m_);
      finishing_ = true;
    }
    cv_.notify_all();
    worker_.join();
    return !failed_.load();
  }

  // Gives up: the thread stops after the write in progress.
  void Stop() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }

  int error() const { return error_; }  // read after a failure was seen
  bool wroteDirect() const { return wroteDirect_; }

 private:
  // A block to fill: a new one while there are fewer than kBlocks, otherwise the next
  // one the thread has written; nullptr when a write failed.
  char* FreeBlock() {
    std::unique_lock<std::mutex> lock(m_);
    if (free_.empty() && blocks_.size() < kBlocks) {
      // In huge pages where the system gives them: fewer first-touch faults for the caller,
      // fewer pages for each direct write to pin.
      void* b = std::aligned_alloc(kHugePage, kBlock);
      if (b == nullptr) {
        if (error_ == 0) error_ = ENOMEM;
        failed_.store(true);
        return nullptr;
      }
      ::madvise(b, kBlock, MADV_HUGEPAGE);  // advisory
      blocks_.push_back(static_cast<char*>(b));
      return blocks_.back();
    }
    cv_.wait(lock, [&] { return !free_.empty() || failed_.load(); });
    if (failed_.load()) return nullptr;
    char* b = free_.back();
    free_.pop_back();
    return b;
  }

  void Hand(char* block, std::size_t size) {
    if (!started_ && !alone_) {
      try {
        worker_ = std::thread([this] { Run(); });
        started_ = true;
      } catch (const std::system_error&) {
        alone_ = true;  // no thread to be had: the caller writes its blocks itself
      }
    }
    if (alone_) {
      if (!failed_.load()) WriteBlock(block, size);
      std::lock_guard<std::mutex> lock(m_);
      free_.push_back(block);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      full_.push_back({block, size});
    }
    cv_.notify_all();
  }

  void Run() {
    for (;;) {
      std::pair<char*, std::size_t> b;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return stopping_ || finishing_ || !full_.empty(); });
        if (stopping_ || full_.empty()) return;
        b = full_.front();
        full_.pop_front();
      }
      if (!failed_.load()) WriteBlock(b.first, b.second);  // a failure is kept in error_
      {
        std::lock_guard<std::mutex> lock(m_);
        free_.push_back(b.first);
      }
      cv_.notify_all();
    }
  }

  // One block at the file's end: past the page cache where it can, whole aligned parts only.
  bool WriteBlock(const char* p, std::size_t len) {
    if (len == kBlock && !triedDirect_) {
      triedDirect_ = true;
      const int flags = ::fcntl(fd_, F_GETFL);
      direct_ = flags != -1 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
    }
    while (len > 0) {
      std::size_t want = len;
      if (direct_) {
        want = len / kAlign * kAlign;
        if (want == 0) {
          DropDirect();
          want = len;
        }
      }
      const ssize_t n = Files().Write(fd_, p, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && direct_) {  // refused after all: through the cache
        DropDirect();
        continue;
      }
      if (n <= 0) return SetError(n == 0 ? EIO : errno);
      if (direct_ && static_cast<std::size_t>(n) % kAlign != 0) DropDirect();  // no longer aligned
      if (direct_) wroteDirect_ = true;
      p += n;
      len -= static_cast<std::size_t>(n);
      unflushed_ += static_cast<std::size_t>(n);
    }
    // Through the cache: start the write-back early, as a plain save does (advisory).
    if (!direct_ && unflushed_ >= kWriteBackChunk) {
      ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
      unflushed_ = 0;
    }
    return true;
  }

  void DropDirect() {
    direct_ = false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags != -1) ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
  }

  bool SetError(int e) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (error_ == 0) error_ = e != 0 ? e : EIO;
      failed_.store(true);
    }
    cv_.notify_all();
    return false;
  }

  // Memory and file offsets of direct writes: a page is enough for every device we meet,
  // and a file system that wants more refuses the write (EINVAL), which then goes through
  // the cache.
  static constexpr std::size_t kAlign = 4096;
  static constexpr std::size_t kHugePage = 2u << 20;

  const int fd_;
  std::vector<char*> blocks_;
  char* fill_ = nullptr;
  std::size_t filled_ = 0;
  bool started_ = false, alone_ = false;
  std::thread worker_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<char*, std::size_t>> full_;
  std::vector<char*> free_;
  bool finishing_ = false, stopping_ = false;
  std::atomic<bool> failed_{false};
  int error_ = 0;
  // The thread's own (the caller's before the thread starts and after it ended).
  bool triedDirect_ = false, direct_ = false, wroteDirect_ = false;
  std::size_t unflushed_ = 0;
};

SafeFileWriter::SafeFileWriter() = default;
SafeFileWriter::~SafeFileWriter() { Abandon(); }

bool SafeFileWriter::Failed() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  Abandon();
  return false;
}

namespace {

// Temporary files of a process that was killed stay behind: the first save into a folder
// removes those of ours whose process no longer runs.
void RemoveOrphanedTemps(const std::string& dir) {
  static std::set<std::string> swept;
  if (!swept.insert(dir).second) return;
  RemoveLeftoverTemporaries(dir.empty() ? "." : dir);
}

}  // namespace

int RemoveLeftoverTemporaries(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  const std::string_view prefix = kTempPrefix;
  while (dirent* e = ::readdir(d)) {
    // ".ks~PID.N.tmp", as SafeFileWriter names them.
    const std::string_view name = e->d_name;
    if (name.size() < prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - 4) != ".tmp")
      continue;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dot = middle.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == middle.size() ||
        middle.find_first_not_of("0123456789.") != std::string_view::npos ||
        middle.find('.', dot + 1) != std::string_view::npos || dot > 9)
      continue;
    long pid = 0;
    for (char c : middle.substr(0, dot)) pid = pid * 10 + (c - '0');
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;  // still running
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        ::unlinkat(::dirfd(d), e->d_name, 0) == 0)
      ++removed;
  }
  ::closedir(d);
  return removed;
}

bool SafeFileWriter::Open(const std::string& target, Mode mode) {
  static std::atomic<unsigned> counter{0};
  Abandon();
  error_ = 0;
  folderError_ = 0;
  unflushed_ = 0;
  target_ = target;
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  RemoveOrphanedTemps(dir);
  temp_ = dir + kTempPrefix + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
  fd_ = Files().Open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
    return false;
  }
  wroteDirect_ = false;
  if (mode == Mode::Streamed) stream_ = std::make_unique<Stream>(fd_);
  return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t len) {
  if (fd_ < 0) return false;
  if (stream_ != nullptr) {
    if (stream_->Add(data, len)) return true;
    errno = stream_->error();
    return Failed();
  }
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = Files().Write(fd_, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // no progress: never loop on it
      return Failed();
    }
    p += n;
    len -= static_cast<std::size_t>(n);
    unflushed_ += static_cast<std::size_t>(n);
  }
  // Start the write-back of a large file early, so that the flush before the rename does not
  // wait for all of it at once. Advisory: a failure here changes nothing.
  if (unflushed_ >= kWriteBackChunk) {
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unflushed_ = 0;
  }
  return true;
}

bool SafeFileWriter::Commit(const timespec* mtime, const mode_t* mode) {
  if (fd_ < 0) return false;
  if (stream_ != nullptr) {
    const bool written = stream_->Finish();
    errno = stream_->error();
    wroteDirect_ = stream_->wroteDirect();
    stream_.reset();
    if (!written) return Failed();
  }
  if (mtime != nullptr) {
    timespec times[2] = {{0, UTIME_OMIT}, *mtime};
    if (Files().SetTimes(fd_, times) != 0) return Failed();
  }
  if (Files().Flush(fd_) != 0) return Failed();
  int fd = fd_;
  fd_ = -1;
  if (Files().Close(fd) != 0) return Failed();
  if (mode != nullptr && Files().Chmod(temp_, *mode) != 0) return Failed();
  if (Files().Rename(temp_, target_) != 0) return Failed();
  temp_.clear();
  // The new name must reach the disk too: flush the folder that holds it. The target holds
  // the complete new content from here on; should the flush fail, a crash can at worst bring
  // back the old name, still a whole file, so the save stands and the error is only kept.
  folderError_ = SyncFolderOf(target_) ? 0 : (errno != 0 ? errno : EIO);
  return true;
}

bool SyncFolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
  // Straight to the system: a failure here changes no file (see Commit), so it is not one
  // of the counted operations that tests make fail.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int r = ::fsync(fd);
  int saved = errno;
  ::close(fd);
  // A file system that cannot flush a folder (EINVAL) has nothing more to flush.
  if (r != 0 && saved != EINVAL) {
    errno = saved;
    return false;
  }
  return true;
}

void SafeFileWriter::Abandon() {
  stream_.reset();  // waits for its thread, which may be writing
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    // Cleaning up must not depend on the operations that may be failing on purpose.
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace ks::win32
