#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "system.h"
#include "win32/fileops.h"

namespace quarnex::sys {

std::string RunningProgramPath() {
    char buf[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) buf[0] = '\0';
    return buf;
}

// Where the file system cannot make an unnamed file, the named one loses its name at once.
int OpenScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string pattern = folder + "/DWGXXXXXX";
        fd = mkstemp(pattern.data());
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    return fd;
}

// An unnamed file is tried first; where there are none, a named one removed at once.
int ProbeNewFile(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        const std::string probe = dir + "/" + ks::win32::kTempPrefix + std::to_string(::getpid()) + ".probe.tmp";
        fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::unlink(probe.c_str());
    }
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int HardLink(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()); }

}  // namespace quarnex::sys
