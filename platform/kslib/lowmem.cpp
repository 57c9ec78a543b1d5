// The low-memory arena of lowmem.h: mappings below 2 GiB (MAP_32BIT), size-class free
// lists for small blocks, one mapping per large block, and executable thunks that give
// procedures a 32-bit address.
#include "framework/lowmem.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "lowmem_pages.h"

namespace {

constexpr std::uint32_t kLive = 0x4D4C534B;  // "KSLM"
constexpr std::uint32_t kFreed = 0x464C534B; // "KSLF"
// Small requests are sized with this header included: a request of 20 bytes needs 36, which falls
// in class 48.
constexpr std::size_t kHeader = 16;
// Small blocks are cut from mappings of this size by moving a bump pointer; when a chunk cannot
// hold the next class, its remaining tail is never used.
constexpr std::size_t kChunk = 4u << 20;
constexpr std::array<std::size_t, 19> kClass = {32,   48,   64,   96,   128,  192,   256,   384,   512,  768,
                                                 1024, 1536, 2048, 3072, 4096, 8192, 16384, 32768, 65536};
// Marks a block larger than the largest class, mapped on its own pages.
constexpr std::uint32_t kLarge = 0xFFFF;

struct Header {
    std::uint32_t magic;
    std::uint32_t cls;     // index into kClass, or kLarge
    // For a small block, this is the requested count, while in_use is charged the full class size;
    // for a large block, it is the whole page-rounded mapping that KsLowFree unmaps.
    std::uint64_t size;    // bytes requested (large: whole mapping)
};
static_assert(sizeof(Header) == kHeader);

struct FreeBlock {
    FreeBlock* next;
};

[[noreturn]] void Fail(const char* what, const void* p) {
    std::fprintf(stderr, "KS_LIB low arena: %s (%p)\n", what, p);
    std::abort();
}

struct Arena {
    // Ordered by start so KsLowContains can find the mapping at or below an address; only large
    // blocks are erased, while chunks and thunk pages stay recorded.
    std::map<std::uintptr_t, std::size_t> mappings;  // start → length
    std::array<FreeBlock*, kClass.size()> free_list{};
    unsigned char* bump = nullptr;  // rest of the current small-block chunk
    std::size_t bump_left = 0;
    std::size_t in_use = 0;
    // Procedure address to its thunk's 32-bit address, so each procedure gets one thunk however
    // often it is asked for.
    std::unordered_map<std::uintptr_t, std::uint32_t> thunks;
    unsigned char* thunk_page = nullptr;
    std::size_t thunk_used = 0;
};

Arena& A() {
    static Arena* arena = new Arena;  // lives as long as the process (thunks outlive statics)
    return *arena;
}

// Each mapping is recorded here so that KsLowContains, and through it HeaderOf, accept addresses
// inside it.
void* MapLow(std::size_t length) {
    void* p = kslib::MapLowPages(length);
    if (p == nullptr) return nullptr;
    A().mappings[reinterpret_cast<std::uintptr_t>(p)] = length;
    return p;
}

// With 4096-byte pages, 70000 becomes 73728.
std::size_t PageRound(std::size_t n) {
    const std::size_t page = kslib::PageSize();
    return (n + page - 1) / page * page;
}

// The header bytes are checked to lie inside a recorded mapping before they are read, so a pointer
// from elsewhere aborts instead of being dereferenced.
Header* HeaderOf(void* block) {
    if (!KsLowContains(static_cast<unsigned char*>(block) - kHeader, kHeader))
        Fail("free of a block that is not in the arena", block);
    auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(block) - kHeader);
    if (h->magic == kFreed) Fail("block freed twice", block);
    if (h->magic != kLive) Fail("free of a pointer that is not an arena block", block);
    return h;
}

}  // namespace

void* KsLowAlloc(std::size_t size) {
    Arena& a = A();
    const std::size_t total = size + kHeader;
    std::size_t cls = 0;
    while (cls < kClass.size() && kClass[cls] < total) ++cls;
    unsigned char* raw = nullptr;
    if (cls == kClass.size()) {
        const std::size_t length = PageRound(total);
        raw = static_cast<unsigned char*>(MapLow(length));
        if (raw == nullptr) return nullptr;
        auto* h = reinterpret_cast<Header*>(raw);
        *h = Header{kLive, kLarge, length};
        a.in_use += length;
        return raw + kHeader;  // fresh mappings are zero
    }
    // A freed block of the same class is reused first; its link to the next one sits just after
    // its header.
    if (a.free_list[cls] != nullptr) {
        raw = reinterpret_cast<unsigned char*>(a.free_list[cls]);
        a.free_list[cls] = reinterpret_cast<FreeBlock*>(raw + kHeader)->next;
    } else {
        if (a.bump_left < kClass[cls]) {
            auto* chunk = static_cast<unsigned char*>(MapLow(kChunk));
            if (chunk == nullptr) return nullptr;
            a.bump = chunk;
            a.bump_left = kChunk;
        }
        raw = a.bump;
        a.bump += kClass[cls];
        a.bump_left -= kClass[cls];
    }
    // The whole block, header included, is cleared, so a reused block reads as zero just as a
    // fresh mapping does.
    std::memset(raw, 0, kClass[cls]);
    *reinterpret_cast<Header*>(raw) = Header{kLive, static_cast<std::uint32_t>(cls), size};
    a.in_use += kClass[cls];
    return raw + kHeader;
}

void KsLowFree(void* block) {
    if (block == nullptr) return;
    Arena& a = A();
    Header* h = HeaderOf(block);
    // A large block's header is unmapped with it, so a second free of it finds no mapping and
    // aborts in HeaderOf.
    if (h->cls == kLarge) {
        const std::size_t length = h->size;
        a.in_use -= length;
        a.mappings.erase(reinterpret_cast<std::uintptr_t>(h));
        kslib::UnmapPages(h, length);
        return;
    }
    if (h->cls >= kClass.size()) Fail("corrupt block header", block);
    const std::size_t cls = h->cls;
    h->magic = kFreed;
    a.in_use -= kClass[cls];
    // The free-list link sits after the header, so the freed mark stays readable.
    reinterpret_cast<FreeBlock*>(block)->next = a.free_list[cls];
    // The list holds header addresses, which KsLowAlloc takes back as the raw start of a block.
    a.free_list[cls] = reinterpret_cast<FreeBlock*>(h);
}

char* KsLowStrDup(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t n = std::strlen(text);
    auto* p = static_cast<char*>(KsLowAlloc(n + 1));
    if (p != nullptr) std::memcpy(p, text, n + 1);
    return p;
}

std::int32_t KsLowContains(const void* p, std::size_t size) {
    const auto& m = A().mappings;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    auto it = m.upper_bound(a);
    if (it == m.begin()) return 0;
    --it;
    // The a + size >= a test refuses a size that wraps past the end of the address space; the
    // whole range must lie inside one mapping.
    return (a >= it->first && a + size >= a && a + size <= it->first + it->second) ? 1 : 0;
}

std::uint32_t KsLowAddr(const void* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    if (a > 0xFFFFFFFFu) Fail("address does not fit a 32-bit field", p);
    return static_cast<std::uint32_t>(a);
}

std::uint32_t KsLowProc(void (*procedure)()) {
    if (procedure == nullptr) return 0;
    Arena& a = A();
    const auto target = reinterpret_cast<std::uintptr_t>(procedure);
    // A procedure already below 4 GiB is returned as its own address, with no thunk.
    if (target <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(target);
    if (auto it = a.thunks.find(target); it != a.thunks.end()) return it->second;
    const std::size_t page = PageRound(1);
    // Each thunk takes 16 bytes; a full page is replaced by a new mapping, otherwise the current
    // page is reopened for writing and then protected again once the thunk is written.
    if (a.thunk_page == nullptr || a.thunk_used + 16 > page) {
        a.thunk_page = static_cast<unsigned char*>(MapLow(page));
        if (a.thunk_page == nullptr) Fail("no room for a procedure thunk", nullptr);
        a.thunk_used = 0;
    } else if (!kslib::ProtectPages(a.thunk_page, page, false)) {
        Fail("cannot reopen the thunk page", a.thunk_page);
    }
    unsigned char* t = a.thunk_page + a.thunk_used;
    const unsigned char code[16] = {0x48, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0,  // movabs rax, imm64
                                    0xFF, 0xE0,                          // jmp rax
                                    0xCC, 0xCC, 0xCC, 0xCC};
    std::memcpy(t, code, sizeof code);
    // The target address fills the 8 bytes after the two-byte opcode.
    std::memcpy(t + 2, &target, 8);
    a.thunk_used += 16;
    if (!kslib::ProtectPages(a.thunk_page, page, true)) Fail("cannot protect the thunk page", t);
    const std::uint32_t addr = KsLowAddr(t);
    a.thunks.emplace(target, addr);
    return addr;
}

std::size_t KsLowBytesInUse() { return A().in_use; }
