// Memory figures of the benchmark process: resident now and at its peak, in KiB; and the
// processor time it has used (on a shared machine a steadier figure than the clock).
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace bench {

inline long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

inline long CurrentKb() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// User and system time of the process so far, in seconds.
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace bench
