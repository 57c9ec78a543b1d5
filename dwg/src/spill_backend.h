// The system's side of the entity spill (spill.h): the temporary file itself (SpillFile's
// constructor, destructor, write and read) and the block-aligned memory of the chunks. One
// file per system: posix/spill_posix.cpp, win32/spill_win32.cpp.
#pragma once

#include <cstddef>

namespace txdwg {

// `size` bytes aligned to `alignment` (a power of two dividing `size`); nullptr when there
// is no memory. Given back with FreeBlocks.
void* AllocateBlocks(std::size_t alignment, std::size_t size);
void FreeBlocks(void* p);

}  // namespace txdwg
