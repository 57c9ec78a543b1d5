/*
 * Bump allocation from low-memory chunks: each request, rounded up to 8 bytes, is carved from the
 * last chunk. A request that does not fit opens a new chunk of at least 64 KiB and leaves the old
 * chunk's tail unused. All chunks are freed together by the destructor.
 */
#include "low_arena.h"

#include <cstring>

#include "framework/lowmem.h"

namespace txdwg {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

LowArena::~LowArena() {
    for (const auto& c : chunks_) KsLowFree(c.base);
}

void* LowArena::allocate(std::size_t size) {
    // Rounds up to a multiple of 8, e.g. 13 becomes 16.
    size = (size + 7) & ~std::size_t(7);
    if (chunks_.empty() || used_ + size > chunks_.back().size) {
        std::size_t n = size > kChunk ? size : kChunk;
        void* p = KsLowAlloc(n);  // zero-filled, below 2 GiB
        if (!p) return nullptr;
        chunks_.push_back({static_cast<char*>(p), n});
        used_ = 0;
    }
    char* at = chunks_.back().base + used_;
    used_ += size;
    return at;
}

TxPtr LowArena::store(std::string_view bytes) {
    char* p = static_cast<char*>(allocate(bytes.size() + 1));
    if (!p) return 0;
    std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = '\0';
    return TxAddress(p);
}

}  // namespace txdwg
