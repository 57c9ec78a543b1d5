/* Real faults for the tests, preloaded (LD_PRELOAD) into the program under test: the Nth call
 * of one kind of file operation fails with a chosen errno, or the process is killed with
 * SIGKILL right after it. Only calls on paths below KSFAULT_ROOT count (for calls on a
 * descriptor, the path the descriptor was opened with), so that loading the program, its
 * plug-ins and its inputs elsewhere is never disturbed.
 *
 *   KSFAULT_ROOT    folder prefix of the paths that count (required; nothing counts without it)
 *   KSFAULT_OPS     comma list of: open write fsync rename unlink mkdir (default: all)
 *   KSFAULT_N       the call (1, 2, ...) of those operations that fails; 0 or unset: none
 *   KSFAULT_ERRNO   errno of the failure (default ENOSPC)
 *   KSFAULT_KILL    when set: do the Nth call, then kill the process with SIGKILL
 *   KSFAULT_REPORT  file that gets one line at exit: "<calls counted> <fired 0|1>"
 *
 * "open" counts opens that create or write (O_WRONLY, O_RDWR, O_CREAT) and opens of folders
 * (a folder is opened to flush it), not opens for reading. "write" counts write, pwrite and
 * writev. "fsync" counts fsync and fdatasync. "rename" counts rename and renameat(2).
 * "unlink" counts unlink and unlinkat. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static long g_calls = 0;
static int g_fired = 0;
static int g_ready = 0;
static const char* g_root = 0;
static size_t g_root_len = 0;
static char g_ops[128] = "open,write,fsync,rename,unlink,mkdir";
static long g_n = 0;
static int g_errno = ENOSPC;
static int g_kill = 0;

static void Report(void) {
    const char* path = getenv("KSFAULT_REPORT");
    if (path == 0 || *path == '\0') return;
    int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    ssize_t (*real_write)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    int n = snprintf(line, sizeof line, "%ld %d\n", g_calls, g_fired);
    if (n > 0) real_write(fd, line, (size_t)n);
    close(fd);
}

static void Setup(void) {
    if (g_ready) return;
    g_ready = 1;
    g_root = getenv("KSFAULT_ROOT");
    if (g_root != 0 && *g_root == '\0') g_root = 0;
    g_root_len = g_root != 0 ? strlen(g_root) : 0;
    const char* ops = getenv("KSFAULT_OPS");
    if (ops != 0 && *ops != '\0') snprintf(g_ops, sizeof g_ops, "%s", ops);
    const char* n = getenv("KSFAULT_N");
    g_n = n != 0 ? atol(n) : 0;
    const char* e = getenv("KSFAULT_ERRNO");
    if (e != 0 && *e != '\0') g_errno = strcmp(e, "EIO") == 0 ? EIO : strcmp(e, "ENOSPC") == 0 ? ENOSPC : atoi(e);
    g_kill = getenv("KSFAULT_KILL") != 0;
    atexit(Report);
}

static int Watched(const char* op) {
    const size_t len = strlen(op);
    for (const char* p = g_ops; (p = strstr(p, op)) != 0; p += len)
        if ((p == g_ops || p[-1] == ',') && (p[len] == ',' || p[len] == '\0')) return 1;
    return 0;
}

static int Under(const char* path) {
    if (g_root == 0 || path == 0) return 0;
    char buf[PATH_MAX];
    if (path[0] != '/') {
        if (getcwd(buf, sizeof buf) == 0) return 0;
        size_t l = strlen(buf);
        snprintf(buf + l, sizeof buf - l, "/%s", path);
        path = buf;
    }
    return strncmp(path, g_root, g_root_len) == 0 && (path[g_root_len] == '/' || path[g_root_len] == '\0');
}

static int UnderFd(int fd) {
    if (g_root == 0) return 0;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t (*real_readlink)(const char*, char*, size_t) =
        (ssize_t(*)(const char*, char*, size_t))dlsym(RTLD_NEXT, "readlink");
    ssize_t n = real_readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    return Under(target);
}

/* Counts one call; returns 1 when it must fail now (errno set). With KSFAULT_KILL the call is
 * let through and Killed() ends the process after it. */
static int Count(const char* op, int under) {
    Setup();
    if (!under || !Watched(op)) return 0;
    ++g_calls;
    if (g_n > 0 && g_calls == g_n) {
        g_fired = 1;
        if (g_kill) return 0;
        Report();
        errno = g_errno;
        return 1;
    }
    return 0;
}

static void Killed(void) {
    if (g_kill && g_fired) {
        Report();
        kill(getpid(), SIGKILL);
    }
}

#define REAL(name)                                  \
    static __typeof__(&name) real_##name = 0;       \
    if (real_##name == 0) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static int Changes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0 || (flags & O_DIRECTORY) != 0; }

EXPORT int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    REAL(open);
    if (Changes(flags) && Count("open", Under(path))) return -1;
    int r = real_open(path, flags, mode);
    Killed();
    return r;
}
EXPORT int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    REAL(open64);
    if (Changes(flags) && Count("open", Under(path))) return -1;
    int r = real_open64(path, flags, mode);
    Killed();
    return r;
}
EXPORT int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    REAL(openat);
    int under = path != 0 && path[0] == '/' ? Under(path) : (dirfd == AT_FDCWD ? Under(path) : UnderFd(dirfd));
    if (Changes(flags) && Count("open", under)) return -1;
    int r = real_openat(dirfd, path, flags, mode);
    Killed();
    return r;
}
EXPORT ssize_t write(int fd, const void* buf, size_t n) {
    REAL(write);
    if (Count("write", UnderFd(fd))) return -1;
    ssize_t r = real_write(fd, buf, n);
    Killed();
    return r;
}
EXPORT ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    REAL(pwrite);
    if (Count("write", UnderFd(fd))) return -1;
    ssize_t r = real_pwrite(fd, buf, n, off);
    Killed();
    return r;
}
EXPORT ssize_t writev(int fd, const struct iovec* iov, int cnt) {
    REAL(writev);
    if (Count("write", UnderFd(fd))) return -1;
    ssize_t r = real_writev(fd, iov, cnt);
    Killed();
    return r;
}
EXPORT int fsync(int fd) {
    REAL(fsync);
    if (Count("fsync", UnderFd(fd))) return -1;
    int r = real_fsync(fd);
    Killed();
    return r;
}
EXPORT int fdatasync(int fd) {
    REAL(fdatasync);
    if (Count("fsync", UnderFd(fd))) return -1;
    int r = real_fdatasync(fd);
    Killed();
    return r;
}
EXPORT int rename(const char* from, const char* to) {
    REAL(rename);
    if (Count("rename", Under(from) || Under(to))) return -1;
    int r = real_rename(from, to);
    Killed();
    return r;
}
EXPORT int renameat(int fd1, const char* from, int fd2, const char* to) {
    REAL(renameat);
    int under = (fd1 == AT_FDCWD || from[0] == '/' ? Under(from) : UnderFd(fd1)) ||
                (fd2 == AT_FDCWD || to[0] == '/' ? Under(to) : UnderFd(fd2));
    if (Count("rename", under)) return -1;
    int r = real_renameat(fd1, from, fd2, to);
    Killed();
    return r;
}
EXPORT int unlink(const char* path) {
    REAL(unlink);
    if (Count("unlink", Under(path))) return -1;
    int r = real_unlink(path);
    Killed();
    return r;
}
EXPORT int unlinkat(int dirfd, const char* path, int flags) {
    REAL(unlinkat);
    int under = dirfd == AT_FDCWD || path[0] == '/' ? Under(path) : UnderFd(dirfd);
    if (Count("unlink", under)) return -1;
    int r = real_unlinkat(dirfd, path, flags);
    Killed();
    return r;
}
EXPORT int remove(const char* path) {
    REAL(remove);
    if (Count("unlink", Under(path))) return -1;
    int r = real_remove(path);
    Killed();
    return r;
}
EXPORT int mkdir(const char* path, mode_t mode) {
    REAL(mkdir);
    if (Count("mkdir", Under(path))) return -1;
    int r = real_mkdir(path, mode);
    Killed();
    return r;
}
