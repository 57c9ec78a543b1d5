// Working buffers of one export, allocated at its start in the low arena (the DWG
// records they hold pass strings by 32-bit address) and freed at its end.
#pragma once

#include <cstddef>
#include <vector>

#include "transform.h"

namespace quarnex {

struct WorkBuffers {
    unsigned char* header = nullptr;      // 2024 bytes: variables record and its strings
    unsigned char* attributes = nullptr;  // 168 bytes: entity attributes
    unsigned char* data = nullptr;        // 1152 bytes: entity data and its texts
    unsigned char* table = nullptr;       // 1336 bytes: style, line-type and block records
    char* name = nullptr;                 // 264 bytes
};

inline constexpr std::size_t kHeaderBufferSize = 2024;
inline constexpr std::size_t kAttributeBufferSize = 168;
inline constexpr std::size_t kDataBufferSize = 1152;
inline constexpr std::size_t kTableBufferSize = 1336;
inline constexpr std::size_t kNameBufferSize = 264;

WorkBuffers& Buffers();
// Zero-filled buffers; false (and nothing left allocated) when one cannot be had.
bool AllocateWorkBuffers();
void FreeWorkBuffers();

// The vertices of the curve being written (ellipses): one array for the whole export,
// emptied by FreeWorkBuffers.
std::vector<Pt>& CurveVertices();

// A copy of a text in the low arena that lives until FreeWorkBuffers.
char* ExportText(const char* text);
// Low-arena room of `bytes` bytes that lives until FreeWorkBuffers.
void* ExportBlock(std::size_t bytes);

}  // namespace quarnex
