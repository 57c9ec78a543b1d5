/* A disk that fills up while a program runs: preloaded into the program under test, it
 * answers the free-space queries (statvfs) truthfully for the first KSTEST_FREE_QUERIES
 * calls and with no free block after that. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/statvfs.h>

static long g_calls = 0;

__attribute__((visibility("default"))) int statvfs(const char* path, struct statvfs* buf) {
    static int (*real)(const char*, struct statvfs*) = 0;
    if (real == 0) real = (int (*)(const char*, struct statvfs*))dlsym(RTLD_NEXT, "statvfs");
    const int r = real(path, buf);
    const char* limit = getenv("KSTEST_FREE_QUERIES");
    if (r == 0 && limit != 0 && ++g_calls > atol(limit)) {
        buf->f_bavail = 0;
        buf->f_bfree = 0;
    }
    return r;
}
