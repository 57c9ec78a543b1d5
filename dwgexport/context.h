// The state one export shares between the driver and the converters, and the small
// services on it: element reading with the origin shift, the disk-space guard, member
// walks and the block list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/element_record.h"

namespace quarnex {

inline constexpr std::int16_t kNoDatabase = -123;
// A text style index not asked of the library yet in this export.
inline constexpr std::int16_t kStyleNotLookedUp = INT16_MIN;

#pragma pack(push, 1)
struct BlockEntry {
    std::uint16_t kind;     // BlockKind
    std::uint16_t number;   // the entry's own position
    std::uint32_t element;  // host element whose members fill the block
    char name[256];
};
#pragma pack(pop)
static_assert(sizeof(BlockEntry) == 264);

enum BlockKind : std::uint16_t {
    kBlockGroup = 0,
    kBlockDimension = 1,
    kBlockSerialDimension = 2,
    kBlockFigureGroup = 3,
};

struct ExportContext {
    std::int16_t db = kNoDatabase;
    char output_name[512] = {};
    std::int16_t layer_handles[256] = {};
    std::int32_t layer_use[256] = {};
    std::int16_t current_layer = 0;
    double dx = 0, dy = 0;  // origin shift
    int cont = 1;           // cleared when the disk-space check fails
    int disk_full = 0;      // set when the disk-space message was shown
    BlockEntry* blocks = nullptr;  // in the low arena: block names are passed by address
    std::size_t block_count = 0;
    double scale = 1;
    // Entity writer: block counter and the block being written (−1 model space).
    int block_counter = 0;
    std::int16_t current_block = -1;
    // Style indexes of "STANDARD" and "TATEGAKI" as the library found them ([0] and [1]),
    // looked up at the first text of an export. The text styles
    // are written before the walk and never change during it.
    std::int16_t text_style[2] = {kStyleNotLookedUp, kStyleNotLookedUp};
    // Entity kinds whose default record the library has given in this export (bit per
    // kind); the entity writer keeps the records and copies them for each entity.
    std::uint32_t default_kinds = 0;
    std::int16_t default_db = kNoDatabase;  // the database they were asked of
    // Figure-group member recolouring.
    bool recolour = false;
    int recolour_dwg = 0;
    // Elements left out because their geometry lies far outside the drawing: coordinates
    // and radii beyond far_limit (from the sheet size), or ellipse ratios beyond 1e6.
    double far_limit = 1e9;
    std::size_t skipped = 0;
    // What the library refused during this export (entities, table entries), and the
    // first refusal in words; the driver's outcome carries them to the command.
    std::size_t refused = 0;
    std::string first_refusal;
    // Figure contents written so far (DwgOptions::FigureLimit), and what is being
    // converted, for the message when they pass the limit: the top-level element's
    // position in the drawing (from 1), or the block list entry whose contents are written.
    std::uint64_t figure_elements = 0;
    std::size_t top_index = 0;
    int block_entry = -1;
};

// Whether a simple element (types 1..7) can be written: every coordinate, radius and
// angle finite and within the drawing's reach. The export leaves the others out and
// says so once (ReportSkipped).
bool WithinReach(const KsElement& element);
// Counts an element left out.
void NoteSkipped();
// The message about the elements left out, when there were any.
void ReportSkipped();
// Counts something the library refused (`what`, with the library's reason when it gave one).
void NoteRefusal(const char* what);

ExportContext& Ctx();

// Clears the per-export state (keeps the origin shift, which the command computes).
void ResetContext();
// Frees the block list.
void FreeBlockList();

// Origin shift from the raster background or the sheet; returns 1.
int ComputeOriginShift();

// KsGET_ELEMENT with the origin shift applied when TIFFCTRL is on.
std::uint32_t ReadElement(std::uint32_t handle, std::int32_t mode, KsElement& record);
// Adds (dx, dy) to the coordinates of a record by its type.
void ShiftElement(KsElement& record, double dx, double dy);

// 1 when more than 20 clusters are free on the current drive. The system is asked at
// the first check of an export and then again only after as many checks as it had
// clusters free beyond those 20 (each check stands for one entity of at most a cluster).
int CheckDiskSpace();
// The disk-space message; sets the disk-full flag and clears the continue flag.
void ReportDiskFull();
// CheckDiskSpace, and ReportDiskFull when it fails; 1 to go on.
int GuardDiskSpace();

bool IsGroupType(std::uint16_t type);
std::uint32_t FirstMember(std::uint32_t handle);
std::uint32_t NextMember(std::uint32_t handle);
// The member after `handle` that still belongs to `group` itself: NextMember leaves a
// nested group at its end and goes on in the outer one, which a walk over the nested
// group's own members must not follow.
std::uint32_t NextMemberIn(std::uint32_t group, std::uint32_t handle);

// How many more entries the block list takes.
std::size_t BlockRoom();
// Appends a block-list entry; returns its position, or −1 when the list is full or no
// memory is left.
int AppendBlock(std::uint16_t kind, std::uint32_t element);

// Layer handle of a host layer for entities (0 for a layer not created or refused).
std::int16_t LayerHandleOf(int host_layer);

}  // namespace quarnex
