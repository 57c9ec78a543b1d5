// The pages of the low-memory arena (lowmem.cpp) as each system gives them:
// lowmem_pages_posix.cpp (mmap with MAP_32BIT), lowmem_pages_win32.cpp (VirtualAlloc at a
// free place below 2 GiB on x86_64; anywhere on i686, where every address fits 32 bits).
#pragma once
#include <cstddef>

namespace kslib {

// Zero-filled, readable and writable pages whose last byte lies below 4 GiB (below 2 GiB
// where the system lets us choose); nullptr when there is no such room.
void* MapLowPages(std::size_t length);
void UnmapPages(void* p, std::size_t length);
// Read and write, or read and execute (the thunk page).
bool ProtectPages(void* p, std::size_t length, bool executable);
std::size_t PageSize();

}  // namespace kslib
