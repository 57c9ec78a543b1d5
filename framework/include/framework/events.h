// Event record, search mask and registration block shared by the host and the
// interactive plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/element_record.h"

// Event codes; a code is also its mask bit.
enum : std::uint32_t {
    KSEV_END = 0,
    KSEV_BACK = 2,
    KSEV_RUBBER = 0x10,
    KSEV_CANCEL = 128,
    KSEV_POINT = 512,
    KSEV_ABORT = 2048,
    KSEV_ELEMENT = 4096,
    KSEV_PBOX = 8192,
    KSEV_LAYER = 0x8000,
    KSEV_SAVEPARA = 0x200000,
};

#pragma pack(push, 1)

struct KsEvent {
    std::uint32_t mask;         // events the command accepts
    std::uint32_t word1;        // TESSIL sets 15; not read by the plug-ins
    KsPoint point;              // KSEV_POINT
    std::uint32_t element;      // KSEV_ELEMENT: picked handle, 0 if none
    std::uint32_t rubber_proc;  // 32-bit address of the rubber-band procedure
    std::uint32_t word10;       // not used by the plug-ins
    std::uint32_t pbox_value;   // KSEV_PBOX: index of the chosen radio button
    std::uint32_t pbox_id;      // KSEV_PBOX: control or menu entry identifier
};

// Search mask: 23 words handed to KsSET_SERCHMASK.
struct KsSerchMask {
    std::uint32_t kind;            // 1 inside, 2 crossing
    std::uint32_t type_bits;       // bit n-1 for type n
    std::uint32_t select_bits;     // passed as given
    std::uint32_t select_bits2;    // passed as given
    std::uint32_t block_bits;      // one bit per layer block
    std::uint32_t layer_bits[16];  // per block: bit k = layer k may be found
    std::uint32_t extra[2];        // passed as given
};

// Registration block handed to KsSetPara; word 29 holds the module handle.
struct KsParaBlock {
    std::uint32_t word[30];
};

#pragma pack(pop)

static_assert(sizeof(KsEvent) == 52);
static_assert(offsetof(KsEvent, point) == 8);
static_assert(offsetof(KsEvent, element) == 32);
static_assert(offsetof(KsEvent, rubber_proc) == 36);
static_assert(offsetof(KsEvent, pbox_value) == 44);
static_assert(offsetof(KsEvent, pbox_id) == 48);
static_assert(sizeof(KsSerchMask) == 23 * 4);
static_assert(offsetof(KsSerchMask, layer_bits) == 5 * 4);
static_assert(offsetof(KsSerchMask, extra) == 21 * 4);
static_assert(sizeof(KsParaBlock) == 120);

inline constexpr int KS_PARA_MODULE_WORD = 29;

// The rubber-band procedure: cursor position and one further argument that the
// plug-ins ignore; returns 1.
using KsRubberBandProc = std::int32_t (*)(KsPoint cursor, std::uint32_t extra);

// Layer-state record filled by KsGET_DB_LAY.
inline constexpr std::size_t KS_DBLAY_VISIBLE_OFFSET = 4;    // 16 x u16 visibility words
inline constexpr std::size_t KS_DBLAY_SEARCH_OFFSET = 132;   // 16 x u16 search words
inline constexpr std::size_t KS_DBLAY_NAMES_OFFSET = 260;    // 256 x 32-byte names
inline constexpr std::size_t KS_DBLAY_SIZE = 260 + 256 * 32;
