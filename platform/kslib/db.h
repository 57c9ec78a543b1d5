// The host's drawing database.
//
// Every element is a node in the low arena and its handle is the node's address, so a
// reader can look through a handle (type in the first 16 bits, parent group link at
// byte 176). Top-level elements form one ordered list; a group (21, 22) and a
// figure-group definition (31) hold their members in a list of their own; a
// figure-group reference (32) links to its definition. Deleted nodes stay in the arena
// marked dead for the whole session, so a stale handle never names a new element.
// A grid over the extents of the top-level elements, built by the first search, serves
// rectangle searches. Each top-level node keeps its extents rounded outwards to floats,
// which settle most tests of a search; where they do not, the exact extents of a drawn
// element (types 1 to 7) are worked out from its record, and those of a group,
// dimension or figure reference, which take a walk through its members, are kept in a
// table beside the nodes.
// Companions (tag value, extension buffer, tag string, extended tags) are kept per node
// beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/element_record.h"
#include "framework/events.h"
#include "framework/host_interface.h"

namespace kslib {

struct Rect {
    double min_x, max_y, max_x, min_y;
    bool Empty() const { return min_x > max_x || min_y > max_y; }
    void Add(const Rect& r);
    void AddPoint(double x, double y);
    static Rect None() { return {1e300, -1e300, -1e300, 1e300}; }
};

#pragma pack(push, 1)
struct Node {
    KsElement rec;              // 0: the record; its first 16 bits are the type
    std::uint32_t seq;          // 156: creation number within the session
    std::uint32_t prev;         // 160: previous sibling (top-level list or member list)
    std::uint32_t next;         // 164: next sibling
    std::uint32_t first_child;  // 168: first member (groups, definitions)
    std::uint32_t last_child;   // 172: last member
    std::uint32_t parent;       // 176: containing group or definition, 0 at top level
    std::uint32_t member_count; // 180: direct members
    std::uint32_t flags;        // 184: kAlive, kTemp, kIndexed
    std::uint32_t link;         // 188: reference → its definition
    float box[4];               // 192: extents rounded outwards (min x, max y, max x, min y)
};
#pragma pack(pop)
static_assert(offsetof(Node, parent) == KS_NODE_PARENT_OFFSET);
static_assert(offsetof(Node, rec) == KS_NODE_TYPE_OFFSET);
static_assert(sizeof(Node) == 208);

inline constexpr std::uint32_t kAlive = 1;
inline constexpr std::uint32_t kTemp = 2;
inline constexpr std::uint32_t kIndexed = 4;
inline constexpr std::uint32_t kChanged = 8;  // in the list of elements changed since the grid was built

bool IsComposite(std::uint16_t type);  // 21, 22, 31, 32
bool IsSimple(std::uint16_t type);     // 1..7
bool IsGroup(std::uint16_t type);      // 21, 22

struct Companions {
    std::uint32_t tag = 0;
    bool has_exbuf = false;
    std::vector<unsigned char> exbuf;  // KS_EXBUF_SIZE bytes when present
    bool has_tagstr = false;
    std::string tagstr;                // Shift-JIS, < KS_FTAGSTR_SIZE bytes
    std::map<std::int32_t, std::uint32_t> exttags;
    bool Empty() const { return tag == 0 && !has_exbuf && !has_tagstr && exttags.empty(); }
};

struct Layer {
    std::string name;  // Shift-JIS, at most 31 bytes
    bool visible = true;
    bool searchable = true;
};

// Search criteria of a KsSerchMask.
bool MaskAdmitsType(const KsSerchMask& m, std::uint16_t type);
bool MaskAdmitsLayer(const KsSerchMask& m, std::uint16_t layer);

// Placement of a figure-group reference: maps a definition point.
struct Placement {
    double a, b, c, d, e, f;  // x' = a x + b y + e, y' = c x + d y + f
    bool mirror;
};

// A map from non-zero 32-bit keys (handles) to 32-bit values in one open-addressed
// array: no allocation per entry.
class U32Map {
public:
    std::uint32_t* Find(std::uint32_t key);
    const std::uint32_t* Find(std::uint32_t key) const { return const_cast<U32Map*>(this)->Find(key); }
    std::uint32_t& operator[](std::uint32_t key);  // inserts 0 when absent
private:
    struct Slot {
        std::uint32_t key;  // 0: empty
        std::uint32_t value;
    };
    std::size_t Home(std::uint32_t key) const { return (key * 0x9E3779B1u) & (slots_.size() - 1); }
    void Grow();
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

class SpatialGrid;

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Handles.
    Node* Get(std::uint32_t handle) const;  // live node (drawing or temporary) or nullptr
    Node* GetDrawing(std::uint32_t handle) const;  // live node of the drawing, not temporary
    static std::uint32_t HandleOf(const Node* n);

    // Creation. Text characters are copied into the host. Returns nullptr when the
    // record is refused (unknown type) or the arena is full.
    Node* Append(const KsElement& rec);               // at the end of the top level
    Node* AppendMember(Node* container, const KsElement& rec);  // member of a group/definition
    Node* AppendTemp(const KsElement& rec);
    bool Change(Node* n, const KsElement& rec);
    void Delete(Node* n);                              // with members; unlinks from parent
    void DeleteTemps();
    // Makes a group of the given top-level elements (in that order); nullptr when none fits.
    Node* MakeGroup(const std::vector<std::uint32_t>& handles, std::uint16_t type = KS_GROUP);
    bool SetDefinition(Node* reference, Node* definition);
    // While loading a drawing, extents are computed once at the end.
    void BeginBulk() { bulk_ = true; }
    void EndBulk();

    // Walks.
    Node* First() const;
    Node* Next(const Node* n) const;                    // next top-level element
    Node* FlatNext(const Node* n) const;                 // flat member sequence (see host_interface.h)
    std::size_t Count() const { return count_; }         // live top-level elements
    std::size_t TempCount() const;

    // Extents (true extents for arcs and ellipses; text by its character cells). A
    // figure definition's extents are worked out once and carried to each reference by
    // its placement, so that nested figures cost what the file holds; where a turned
    // reference holds more than a few hundred elements its extents are those of the
    // turned definition's rectangle, which hold the exact ones (*exact is then false).
    bool Extents(const Node* n, Rect* r, bool* exact = nullptr) const;
    // Rectangle search: kind bit 1 inside, 2 crossing.
    std::vector<std::uint32_t> Search(const Rect& r, const KsSerchMask& mask) const;
    std::vector<std::uint32_t> ScanSearch(const Rect& r, const KsSerchMask& mask) const;  // no index

    Companions* FindCompanions(std::uint32_t handle);
    Companions& CompanionsOf(std::uint32_t handle);
    void DropCompanions(std::uint32_t handle);

    // Labels ("id" of the drawing file) for transcripts and saving.
    void SetLabel(std::uint32_t handle, const std::string& label);
    std::string Label(std::uint32_t handle) const;     // label, or "#<seq>"
    std::uint32_t FindLabel(const std::string& label) const;
    const std::string* LabelOf(std::uint32_t handle) const;

    KsDbHead head{};
    Layer layers[256];
    std::uint16_t current_layer = 0;
    bool has_raster = false;
    KsRasterDesc raster{};
    std::vector<std::uint32_t> selection;  // the host's selection before the command
    // The drawing's own tolerances (EPS, EPSANGLE), when its file states them.
    bool has_tolerances = false;
    double eps = 0, eps_angle = 0;

private:
    Node* NewNode(const KsElement& rec, std::uint32_t flags);
    bool StoreRecord(Node* n, const KsElement& rec);  // copies the record, owns its characters
    void FreeChars(Node* n);
    void LinkTop(Node* n);
    void UnlinkTop(Node* n);
    void LinkChild(Node* parent, Node* n);
    void UnlinkChild(Node* n);
    void Kill(Node* n);
    void BuildGrid() const;
    void DropGrid() const;
    void AddExtents(const Node* e, const Placement* t, int depth, Rect* r, bool* exact) const;
    bool Meets(const Node* e, const Placement* t, int depth, const Rect& r, std::size_t* budget) const;
    bool AllWithin(const Node* e, const Placement* t, int depth, const Rect& r, std::size_t* budget) const;
    // Extents of a figure definition in its own coordinates, and the number of drawn
    // elements its references expand to (saturating); kept until a definition changes.
    struct DefinitionBox {
        Rect r;
        std::uint64_t expanded;
        std::uint32_t generation;
        bool exact;
        bool busy;  // being worked out (a figure that contains itself adds nothing)
    };
    const DefinitionBox& DefinitionOf(const Node* def) const;
    // The definition's extents carried by a placement: their rectangle's corners mapped.
    static Rect PlacedBox(const Rect& r, const Placement& p);
    void Reindex(Node* top);                            // recomputes extents of a top-level node
    Node* TopOf(Node* n) const;
    bool Admits(const Node* n, const Rect& r, const KsSerchMask& mask) const;
    // Extents of an indexed top-level element: exact (what Extents gives; kept for
    // composites, worked out for the others), or the node's outward-rounded ones.
    Rect BoxOf(const Node* n, bool* exact = nullptr) const;
    static Rect LooseBoxOf(const Node* n);
    void SetBox(Node* n, const Rect& r, bool exact = true);

    std::map<std::uintptr_t, std::size_t> slabs_;       // start → node capacity
    Node* slab_cursor_ = nullptr;
    std::size_t slab_left_ = 0;
    std::vector<void*> slab_blocks_;
    std::uint32_t seq_ = 0;
    std::uint32_t head_ = 0, tail_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> temps_;
    std::unordered_map<std::uint32_t, Companions> companions_;
    // Labels: label number (from 1) of each node by its creation number, the texts and
    // handles by label number, and an open-addressed index of label numbers by text.
    Node* Slot(std::uint32_t handle) const;  // node of a handle, alive or not
    std::uint32_t LabelNumber(std::uint32_t handle) const;
    std::size_t LabelHome(std::string_view text) const;
    std::vector<std::uint32_t> label_of_seq_;
    std::deque<std::string> label_text_;
    std::vector<std::uint32_t> label_handle_;
    std::vector<std::uint32_t> label_index_;  // 0 empty, else label number
    // Extents of the top-level composites by handle: an entry of boxes_ (stale entries
    // of deleted ones stay; handles are not used again).
    U32Map box_of_;
    std::vector<Rect> boxes_;
    std::vector<std::uint8_t> box_exact_;
    mutable U32Map definition_of_;                   // definition handle → entry + 1
    mutable std::vector<DefinitionBox> definitions_;
    mutable std::uint32_t definition_generation_ = 1;  // raised when any definition changes
    mutable int definition_nesting_ = 0;
    // Built by the first search after loading, or after it was dropped for too many changes.
    mutable std::unique_ptr<SpatialGrid> grid_;
    mutable std::vector<std::uint32_t> changed_;  // top-level elements changed since the build
    bool bulk_ = false;
};

// Geometry of extents and rectangle tests (extents.cpp).
bool RecordExtents(const KsElement& e, Rect* r);
// 1 when the simple element (types 1..7) meets the closed rectangle.
bool RecordMeetsRect(const KsElement& e, const Rect& r);
Placement ReferencePlacement(const KsElement& definition, const KsElement& reference);
Placement Compose(const Placement& outer, const Placement& inner);
KsElement PlaceRecord(const KsElement& e, const Placement& t);  // simple types only
double NormalizeAngle(double a);
bool AngleInSweep(double a, double start, double end);  // ccw from start to end

}  // namespace kslib
