// The low-memory arena: memory whose addresses fit in 32 bits.
//
// The records that cross between the host and the plug-ins were laid out for a 32-bit
// system: a text record holds the address of its characters in 32 bits, an event
// record the address of the rubber-band procedure, an element handle is the address
// of the host's element node, and the DWG library's records hold string pointers in
// 32 bits. We keep those fields 32 bits wide and make the values real addresses: the
// host library (libKS_LIB.so) owns an arena mapped with mmap(MAP_32BIT), so every
// address in it lies below 2 GiB. Anything whose address goes into a 32-bit field is
// allocated here; KsLowAddr refuses (aborts with a message) an address that does not
// fit, so a wrong buffer is caught at the first store instead of being truncated.
//
// Procedures: code of a plug-in is mapped high, so a procedure gets a 32-bit callable
// address through KsLowProc, which writes a 16-byte thunk (movabs rax, target;
// jmp rax) into an executable page of the arena and returns its address. The thunk
// changes no argument register, so the procedure is called exactly as if directly.
// Thunks live as long as the process; asking twice for one procedure gives one thunk.
//
// Allocation: blocks are 16-byte aligned and zero-filled; small blocks come from
// size-class free lists in 4 MiB chunks, large ones from their own mapping. The arena
// is process-wide and single-threaded, like everything in the system.
#pragma once

#include "framework/export.h"

#include <cstddef>
#include <cstdint>

#if defined(KS_LIB_BUILD)
#define KS_LOWMEM_API extern "C" KS_EXPORT
#else
#define KS_LOWMEM_API extern "C"
#endif

// A zero-filled block of at least size bytes below 2 GiB; nullptr when the arena is
// exhausted (size 0 gives a valid minimal block).
KS_LOWMEM_API void* KsLowAlloc(std::size_t size);
// Frees a block of KsLowAlloc; nullptr is ignored; a pointer that is not a live block
// of the arena aborts with a message.
KS_LOWMEM_API void KsLowFree(void* block);
// A copy of a zero-terminated text in the arena (nullptr for nullptr).
KS_LOWMEM_API char* KsLowStrDup(const char* text);
// 1 when [p, p + size) lies wholly inside a live mapping of the arena.
KS_LOWMEM_API std::int32_t KsLowContains(const void* p, std::size_t size);
// The 32-bit form of an address; aborts with a message when it does not fit 32 bits.
KS_LOWMEM_API std::uint32_t KsLowAddr(const void* p);
// A 32-bit callable address for a procedure (see above); 0 for nullptr.
KS_LOWMEM_API std::uint32_t KsLowProc(void (*procedure)());
// Bytes currently handed out (blocks of KsLowAlloc, without thunks); for leak checks.
KS_LOWMEM_API std::size_t KsLowBytesInUse();

// The pointer that a 32-bit address field holds (nullptr for 0).
template <class T>
inline T* KsLowPtr(std::uint32_t address) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}

// Typed form of KsLowProc: KsLowProcAddr(&RubberBandProc).
template <class R, class... A>
inline std::uint32_t KsLowProcAddr(R (*procedure)(A...)) {
    return KsLowProc(reinterpret_cast<void (*)()>(procedure));
}

// The procedure that a 32-bit procedure field holds.
template <class F>
inline F KsLowProcPtr(std::uint32_t address) {
    return reinterpret_cast<F>(static_cast<std::uintptr_t>(address));
}
