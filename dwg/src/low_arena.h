// Strings and arrays the library hands out through 32-bit record fields, in chunks of the
// host's low-memory arena. Freed as a whole when the arena goes (one per open database).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <txdwg/cdb.h>

namespace txdwg {

class LowArena {
public:
    LowArena() = default;
    LowArena(const LowArena&) = delete;
    LowArena& operator=(const LowArena&) = delete;
    ~LowArena();

    // Copies `bytes` and a terminating zero; 0 when no low memory is left.
    TxPtr store(std::string_view bytes);
    // Zeroed room for `size` bytes; nullptr when no low memory is left.
    void* allocate(std::size_t size);

private:
    struct Chunk {
        char* base;
        std::size_t size;
    };
    std::vector<Chunk> chunks_;
    std::size_t used_ = 0;  // in the last chunk
};

}  // namespace txdwg
