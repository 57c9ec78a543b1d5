#include "low_arena.h"

#include <sys/mman.h>

#include <cstring>

namespace txdwg {

namespace {
constexpr std::size_t kChunk = 64 * 1024;
}

LowArena::~LowArena() {
    for (const auto& c : chunks_) munmap(c.base, c.size);
}

void* LowArena::allocate(std::size_t size) {
    size = (size + 7) & ~std::size_t(7);
    if (chunks_.empty() || used_ + size > chunks_.back().size) {
        std::size_t n = size > kChunk ? size : kChunk;
        void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT,
                       -1, 0);
        if (p == MAP_FAILED) return nullptr;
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
