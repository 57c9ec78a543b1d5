/*
 * Low-memory pages on POSIX systems: MapLowPages asks mmap for private anonymous memory with
 * MAP_32BIT and keeps it only when its end lies at or below 4 GiB, unmapping it otherwise. The
 * other three functions wrap munmap, mprotect and sysconf.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "lowmem_pages.h"

namespace kslib {

void* MapLowPages(std::size_t length) {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<std::uintptr_t>(p) + length > (std::uintptr_t{1} << 32)) {
        munmap(p, length);
        return nullptr;
    }
    return p;
}

void UnmapPages(void* p, std::size_t length) { munmap(p, length); }

bool ProtectPages(void* p, std::size_t length, bool executable) {
    return mprotect(p, length, PROT_READ | (executable ? PROT_EXEC : PROT_WRITE)) == 0;
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace kslib
