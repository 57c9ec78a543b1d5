// Reading a drawing file into memory for the reader, bounded: only regular files, at most
// kMaxFileSize bytes, every read checked. A folder, a device such as /dev/zero or a pipe is
// refused with a sentence instead of being read until memory runs out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codec.h"

namespace txdwg {

bool ReadDrawingFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "is a folder, not a drawing file";
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "is not a regular file (a device or a pipe), not read";
        ::close(fd);
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
        error = "is larger than " + std::to_string(kMaxFileSize >> 20) + " MB, more than any R13/R14 drawing this reader takes";
        ::close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0) break;  // the file shrank while being read: parse what is there
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    ::close(fd);
    return true;
}

}  // namespace txdwg
