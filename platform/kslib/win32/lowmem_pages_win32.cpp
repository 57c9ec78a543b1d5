#include <windows.h>

#include <cstdint>

#include "lowmem_pages.h"

namespace kslib {

namespace {

// Reserves and commits `length` bytes at the first free place from 64 KiB up to 2 GiB
// (x86_64: the system's own choice is above 4 GiB there). On i686 every address is below
// 4 GiB and the system's choice is taken.
void* AllocateLow(std::size_t length) {
    if constexpr (sizeof(void*) == 4) {
        return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    } else {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const std::uintptr_t grain = info.dwAllocationGranularity;
        constexpr std::uintptr_t kLimit = std::uintptr_t{1} << 31;
        std::uintptr_t at = 0x10000;
        while (at + length <= kLimit) {
            MEMORY_BASIC_INFORMATION m;
            if (VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == 0) return nullptr;
            const auto base = reinterpret_cast<std::uintptr_t>(m.BaseAddress);
            const std::uintptr_t end = base + m.RegionSize;
            if (m.State == MEM_FREE) {
                const std::uintptr_t start = (at + grain - 1) / grain * grain;
                if (start + length <= end && start + length <= kLimit) {
                    if (void* p = VirtualAlloc(reinterpret_cast<void*>(start), length, MEM_RESERVE | MEM_COMMIT,
                                               PAGE_READWRITE))
                        return p;
                }
            }
            at = end > at ? end : at + grain;
        }
        return nullptr;
    }
}

}  // namespace

void* MapLowPages(std::size_t length) { return AllocateLow(length); }

void UnmapPages(void* p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }

bool ProtectPages(void* p, std::size_t length, bool executable) {
    DWORD old = 0;
    if (!VirtualProtect(p, length, executable ? PAGE_EXECUTE_READ : PAGE_READWRITE, &old)) return false;
    if (executable) FlushInstructionCache(GetCurrentProcess(), p, length);
    return true;
}

std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace kslib
