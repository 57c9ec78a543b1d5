// Memory figures of the benchmark process: resident now and at its peak, in KiB.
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

}  // namespace bench
