/*
 * Checks the low arena allocator that the host and plug-ins share. Blocks of any size come back
 * zeroed, 16-byte aligned and ending below 4 GiB, and a freed block is handed out again, zeroed
 * once more. KsLowContains tells arena addresses from stack and null ones, and text stored in an
 * element record as a 32-bit arena address reads back whole. Freeing a block twice, freeing a
 * foreign pointer or taking the 32-bit address of a high pointer aborts. KsLowProcAddr gives each
 * procedure one 32-bit thunk address that forwards every argument.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/element_record.h"
#include "framework/lowmem.h"

namespace {

TEST(LowArena, BlocksAreZeroAlignedAndBelowFourGiB) {
    std::vector<void*> blocks;
    // The sizes cover zero, values on either side of the 16-byte alignment, and blocks far larger
    // than a page.
    for (std::size_t size : {0u, 1u, 15u, 16u, 100u, 4000u, 70000u, 5000000u}) {
        void* p = KsLowAlloc(size);
        ASSERT_NE(p, nullptr) << size;
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        // Adding the size tests where the block ends, not only where it starts, so a block that
        // straddles the 4 GiB line fails.
        EXPECT_LT(a + size, std::uintptr_t{1} << 32) << size;
        EXPECT_EQ(a % 16, 0u) << size;
        EXPECT_EQ(KsLowContains(p, size), 1) << size;
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(b[i], 0) << size << " at " << i;
        std::memset(p, 0xAB, size);
        blocks.push_back(p);
    }
    for (void* p : blocks) KsLowFree(p);
}

TEST(LowArena, FreedBlockComesBackZeroed) {
    // Taken first so the test can show that one allocate, free and allocate cycle leaves the
    // arena's byte count where it was.
    const std::size_t before = KsLowBytesInUse();
    auto* p = static_cast<unsigned char*>(KsLowAlloc(40));
    std::memset(p, 0x5A, 40);
    KsLowFree(p);
    auto* q = static_cast<unsigned char*>(KsLowAlloc(40));
    EXPECT_EQ(q, p);  // the free list hands the block out again
    for (int i = 0; i < 40; ++i) EXPECT_EQ(q[i], 0);
    KsLowFree(q);
    EXPECT_EQ(KsLowBytesInUse(), before);
}

TEST(LowArena, StackAddressIsNotInTheArena) {
    int local = 0;
    EXPECT_EQ(KsLowContains(&local, sizeof local), 0);
    EXPECT_EQ(KsLowContains(nullptr, 1), 0);
}

TEST(LowArena, TextAddressRoundTripsThroughTheRecord) {
    char* s = KsLowStrDup("\x8c\x8a");  // a Shift-JIS double-byte character
    KsElement e = KsZeroElement();
    KsSet(e, ksf::text_chars, KsLowAddr(s));
    EXPECT_STREQ(KsTextChars(e), "\x8c\x8a");
    KsLowFree(s);
}

TEST(LowArenaDeath, DoubleFreeAndForeignPointerAbort) {
    void* p = KsLowAlloc(8);
    KsLowFree(p);
    EXPECT_DEATH(KsLowFree(p), "freed twice");
    static int not_arena = 0;
    EXPECT_DEATH(KsLowFree(&not_arena), "not in the arena");
    // 1 << 40 lies far above 32 bits, so turning it into a record address must abort rather than
    // cut it short.
    EXPECT_DEATH(KsLowAddr(reinterpret_cast<void*>(std::uintptr_t{1} << 40)), "32-bit");
}

std::int32_t Rubber(KsPoint cursor, std::uint32_t extra) {
    return static_cast<std::int32_t>(cursor.x * 10 + cursor.y) + static_cast<std::int32_t>(extra);
}
double Sum(double a, int b, double c, const char* d) { return a + b + c + static_cast<double>(std::strlen(d)); }

TEST(LowArena, ProcedureThunkCallsThroughWithAllArguments) {
    const std::uint32_t addr = KsLowProcAddr(&Rubber);
    ASSERT_NE(addr, 0u);
    EXPECT_EQ(KsLowProcAddr(&Rubber), addr);  // one thunk per procedure
    auto fn = KsLowProcPtr<std::int32_t (*)(KsPoint, std::uint32_t)>(addr);
    // 3 * 10 + 4 + 5 = 39; the point's third member (99) is not used by Rubber.
    EXPECT_EQ(fn(KsPoint{3, 4, 99}, 5), 39);
    const std::uint32_t addr2 = KsLowProcAddr(&Sum);
    EXPECT_NE(addr2, addr);
    auto fn2 = KsLowProcPtr<double (*)(double, int, double, const char*)>(addr2);
    // 1.5 + 2 + 0.25 + strlen("abc") = 6.75, which mixes floating, integer and pointer arguments
    // through one thunk.
    EXPECT_EQ(fn2(1.5, 2, 0.25, "abc"), 6.75);
    EXPECT_EQ(KsLowProc(nullptr), 0u);
}

}  // namespace
