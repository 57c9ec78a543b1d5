// The entity spill on Linux: an unnamed file (O_TMPFILE) in $TMPDIR, past the page cache
// where the file system allows it, and chunks from std::aligned_alloc.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "spill.h"
#include "spill_backend.h"
#include "win32/fileops.h"

namespace txdwg {

namespace {

using ks::win32::Files;

std::string TempFolder() {
    const char* dir = std::getenv("TMPDIR");
    std::string d = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

}  // namespace

SpillFile::SpillFile() : dir_(TempFolder()) {
    // Past the page cache (O_DIRECT): the bytes go from the chunk to the disk and back
    // without the kernel copying them into fresh cache pages, which cost more than the
    // disk itself (1 M elements: half the system time of the export). File systems that
    // keep everything in their cache (tmpfs) refuse it with EINVAL and get plain I/O.
    fd_ = Files().Open(dir_, O_TMPFILE | O_RDWR | O_CLOEXEC | O_DIRECT, 0600);
    if (fd_ < 0 && errno == EINVAL) fd_ = Files().Open(dir_, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // No unnamed files here: a named one, removed at once.
        static std::atomic<unsigned> counter{0};
        const std::string name = dir_ + "/" + ks::win32::kTempPrefix + std::to_string(::getpid()) + ".dwg" +
                                 std::to_string(counter++) + ".tmp";
        fd_ = Files().Open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_DIRECT, 0600);
        if (fd_ < 0 && errno == EINVAL) fd_ = Files().Open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 && Files().Remove(name) != 0) {
            const int e = errno;
            Files().Close(fd_);
            fd_ = -1;
            ::unlink(name.c_str());
            errno = e;
        }
    }
    if (fd_ < 0) fail("cannot be made", errno);
}

SpillFile::~SpillFile() {
    if (fd_ >= 0) Files().Close(fd_);
}

void SpillFile::write(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = Files().Write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EINVAL && (::fcntl(fd_, F_GETFL) & O_DIRECT) != 0) {
            // Took O_DIRECT at the open but not at the write: on through the cache.
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_DIRECT);
            continue;
        }
        if (w <= 0) fail("cannot be written", w == 0 ? EIO : errno);
        p += w;
        n -= std::size_t(w);
        size_ += std::size_t(w);
    }
}

void SpillFile::read(std::size_t at, std::uint8_t* p, std::size_t n) const {
    if (::lseek(fd_, off_t(at), SEEK_SET) < 0) fail("cannot be read", errno);
    while (n > 0) {
        const ssize_t r = Files().Read(fd_, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) fail("cannot be read", r == 0 ? EIO : errno);
        p += r;
        n -= std::size_t(r);
    }
}

void* AllocateBlocks(std::size_t alignment, std::size_t size) { return std::aligned_alloc(alignment, size); }

void FreeBlocks(void* p) { std::free(p); }

}  // namespace txdwg
