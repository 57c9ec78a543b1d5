/*
 * Keeps the drawing's elements as nodes in low-memory slabs, each handle being the node's low
 * address, with top-level elements in one doubly linked list and members in child lists under
 * their groups or figure definitions. Every change of a top-level element goes through Reindex,
 * which stores rounded float extents in the node and exact ones for composites in side tables.
 * Reindex also marks the element for the search grid, which is built when first needed and dropped
 * once too many elements change. Extents of figure definitions are cached per definition and
 * recomputed when the definition generation moves on. Searches filter candidates from the grid, or
 * from the whole list for small drawings, by mask, layer and extents. Labels map handles to texts
 * through a linear-probing index, and U32Map is the small open-addressing table used for the
 * composite boxes and the definition cache.
 */
#include "db.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "framework/lowmem.h"

namespace kslib {

namespace {

// Nodes are cut from slabs of this many; a slab is never shrunk or reused, and all are freed
// together in the destructor.
constexpr std::size_t kSlabNodes = 4096;
constexpr int kMaxDepth = 16;          // nesting of groups and figure groups that we follow
constexpr std::size_t kMinGrid = 256;  // below this a search scans the drawing

// The handle is not checked here; Slot and Get are the checked ways from a handle to a node.
Node* N(std::uint32_t h) { return KsLowPtr<Node>(h); }

// Closed rectangles: touching at an edge or a corner counts as overlapping.
bool Overlaps(const Rect& a, const Rect& b) {
    return !(a.max_x < b.min_x || a.min_x > b.max_x || a.max_y < b.min_y || a.min_y > b.max_y);
}
// The edges are inclusive, so a rectangle lies within itself.
bool Within(const Rect& a, const Rect& outer) {
    return a.min_x >= outer.min_x && a.max_x <= outer.max_x && a.min_y >= outer.min_y && a.max_y <= outer.max_y;
}

}  // namespace

// Groups, dimension groups and figure definitions and references have members or a definition;
// every type from KS_LINE to KS_ELLARC is simple.
bool IsComposite(std::uint16_t t) { return t == KS_GROUP || t == KS_DIMGROUP || t == KS_FGRPDEF || t == KS_FGRPREF; }
bool IsSimple(std::uint16_t t) { return t >= KS_LINE && t <= KS_ELLARC; }
bool IsGroup(std::uint16_t t) { return t == KS_GROUP || t == KS_DIMGROUP; }

// Type t is admitted by bit t - 1: type 3 needs bit 0x4. Figure definitions, type 0 and types
// above 32 never match.
bool MaskAdmitsType(const KsSerchMask& m, std::uint16_t type) {
    if (type == 0 || type > 32 || type == KS_FGRPDEF) return false;
    if (m.type_bits & (1u << (type - 1))) return true;
    // 0x7fff, the bits of types 1 to 15 all set, is the host's "every type".
    return IsComposite(type) && (m.type_bits & 0x7fffu) == 0x7fffu;
}

bool MaskAdmitsLayer(const KsSerchMask& m, std::uint16_t layer) {
    // Layers above 255 are treated as layer 0. The layer picks block layer / 16 and bit layer %
    // 16: layer 37 needs bit 2 of block_bits and bit 5 of layer_bits[2].
    if (layer > 255) layer = 0;
    const unsigned block = layer / 16u, bit = layer % 16u;
    return (m.block_bits & (1u << block)) != 0 && (m.layer_bits[block] & (1u << bit)) != 0;
}

// A grid over the extents of the top-level elements (the nodes' rounded ones), built
// when a search needs it, with no copy of the extents: the cells of the drawing's bounding rectangle in rows, each cell's elements
// in one shared array. Elements that cover many cells, or whose extents are not finite,
// are kept in a list of their own and tested on every query. The grid is not changed
// afterwards: the database keeps the elements changed since the build in a list that
// every search tests as well, and drops the grid when that list grows long.
class SpatialGrid {
public:
    // each(f) calls f(handle, extents) for every indexed top-level element, in the same
    // order every time; the grid walks them a few times instead of copying them.
    template <typename Each>
    explicit SpatialGrid(Each each) {
        // First pass: count every element and join the finite extents; when none is finite, every
        // element goes to the list tested on each query.
        Rect all = Rect::None();
        each([&](std::uint32_t, const Rect& r) {
            ++size_;
            if (Finite(r)) all.Add(r);
        });
        if (all.Empty()) {
            each([&](std::uint32_t h, const Rect&) { big_.push_back(h); });
            return;
        }
        const double wx = all.max_x - all.min_x, wy = all.max_y - all.min_y;
        if (!std::isfinite(wx) || !std::isfinite(wy)) {
            // Extents that span more than a double holds: no grid, every element is tested.
            each([&](std::uint32_t h, const Rect&) { big_.push_back(h); });
            return;
        }
        // About four elements per cell for elements spread evenly over the drawing.
        const double w = std::max(wx, wy);
        // The cell is twice the longer side over the square root of the count: a side of 1000 with
        // 10000 elements gives cells of 20, so 50 by 50 cells and four elements per cell.
        cell_ = w > 0 ? 2 * w / std::sqrt(static_cast<double>(std::max<std::size_t>(size_, 1))) : 1;
        if (!(cell_ > 0) || !std::isfinite(cell_)) cell_ = 1;
        x0_ = all.min_x;
        y0_ = all.min_y;
        nx_ = static_cast<std::int64_t>((all.max_x - x0_) / cell_) + 1;
        ny_ = static_cast<std::int64_t>((all.max_y - y0_) / cell_) + 1;
        // One entry per cell plus one, so that start_[c + 1] can first count cell c and then,
        // after the sums below, end it.
        start_.assign(static_cast<std::size_t>(nx_ * ny_) + 1, 0);
        auto spread = [&](const Rect& r, auto f) {
            const std::int64_t ax = Ix(r.min_x), bx = Ix(r.max_x), ay = Iy(r.min_y), by = Iy(r.max_y);
            for (std::int64_t y = ay; y <= by; ++y)
                for (std::int64_t x = ax; x <= bx; ++x) f(static_cast<std::size_t>(y * nx_ + x));
        };
        // The flags are indexed by the order of each(), so the later passes can tell which
        // elements went to big_ without repeating the test.
        std::vector<std::uint8_t> big(size_, 0);
        std::size_t i = 0;
        each([&](std::uint32_t h, const Rect& r) {
            if (!Finite(r) || Span(r) > kBigCells) {
                big[i++] = 1;
                big_.push_back(h);
                return;
            }
            ++i;
            spread(r, [&](std::size_t c) { ++start_[c + 1]; });
        });
        // The running sum turns the counts into start offsets: counts 0, 2, 1, 3 become offsets 0,
        // 2, 3, 6.
        for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
        items_.resize(start_.back());
        // Each cell's next free slot starts at its offset, so the third pass fills every cell in
        // element order.
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        i = 0;
        each([&](std::uint32_t h, const Rect& r) {
            if (!big[i++]) spread(r, [&](std::size_t c) { items_[fill[c]++] = h; });
        });
    }

    std::size_t Size() const { return size_; }

    // Every element whose extents may meet r (some more than once).
    void Query(const Rect& r, std::vector<std::uint32_t>* out) const {
        // Every element kept apart is a candidate for every query, even one that lies outside the
        // grid.
        out->insert(out->end(), big_.begin(), big_.end());
        if (nx_ == 0 || r.Empty()) return;
        // A query wholly outside the grid returns now; one that partly leaves it is clamped to the
        // edge cells by Cell.
        if (r.max_x < x0_ || r.max_y < y0_ || r.min_x > x0_ + static_cast<double>(nx_) * cell_ ||
            r.min_y > y0_ + static_cast<double>(ny_) * cell_)
            return;
        const std::int64_t ax = Ix(r.min_x), bx = Ix(r.max_x), ay = Iy(r.min_y), by = Iy(r.max_y);
        for (std::int64_t y = ay; y <= by; ++y) {
            const std::size_t row = static_cast<std::size_t>(y * nx_);
            // The cells of a row lie side by side in items_, so one insert copies all of a row's
            // cells from ax to bx.
            out->insert(out->end(), items_.begin() + start_[row + static_cast<std::size_t>(ax)],
                        items_.begin() + start_[row + static_cast<std::size_t>(bx) + 1]);
        }
    }

private:
    // Elements covering more cells than this go to big_, so one huge element does not fill
    // hundreds of cells.
    static constexpr double kBigCells = 256;
    static bool Finite(const Rect& r) {
        // Empty rectangles count as not finite, so their elements also go to big_.
        return std::isfinite(r.min_x) && std::isfinite(r.max_x) && std::isfinite(r.min_y) && std::isfinite(r.max_y) &&
               !r.Empty();
    }
    // Values are clamped to cells 0 to n - 1: with origin 0, cells of 20 and n = 50, v = 45 falls
    // in cell 2 and v = -5 in cell 0.
    static std::int64_t Cell(double v, double origin, double cell, std::int64_t n) {
        const double c = std::floor((v - origin) / cell);
        if (!(c > 0)) return 0;  // also NaN
        return c >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::int64_t>(c);
    }
    std::int64_t Ix(double x) const { return Cell(x, x0_, cell_, nx_); }
    std::int64_t Iy(double y) const { return Cell(y, y0_, cell_, ny_); }
    // The number of cells the rectangle covers: two columns by three rows give 6.
    double Span(const Rect& r) const {
        return (static_cast<double>(Ix(r.max_x) - Ix(r.min_x)) + 1) * (static_cast<double>(Iy(r.max_y) - Iy(r.min_y)) + 1);
    }
    double cell_ = 1, x0_ = 0, y0_ = 0;
    std::int64_t nx_ = 0, ny_ = 0;
    std::size_t size_ = 0;
    std::vector<std::uint32_t> start_;  // cell c holds items_[start_[c] .. start_[c + 1])
    std::vector<std::uint32_t> items_;
    std::vector<std::uint32_t> big_;
};

Database::Database() {
    // The header defaults of a new, empty drawing.
    head.version = 1;
    head.sheet_width = 420;
    head.sheet_height = 297;
    head.frame_width = 400;
    head.frame_height = 277;
    head.scale = 1;
    current_layer = 0;
}

Database::~Database() {
    // Every slot of each slab is visited, and the text characters of any live node are freed
    // before the slab memory itself.
    for (const auto& [start, capacity] : slabs_) {
        for (std::size_t i = 0; i < capacity; ++i) {
            Node* node = reinterpret_cast<Node*>(start) + i;
            if (node->flags & kAlive) FreeChars(node);
        }
    }
    for (void* b : slab_blocks_) KsLowFree(b);
}

// The handle is the node's low address; a null node gives 0, which no live node has.
std::uint32_t Database::HandleOf(const Node* n) { return n == nullptr ? 0 : KsLowAddr(n); }

Node* Database::Get(std::uint32_t handle) const {
    // Slot rejects addresses outside the slabs or between nodes; the kAlive flag then rejects
    // deleted nodes, whose slots are never given out again.
    Node* n = Slot(handle);
    return (n != nullptr && (n->flags & kAlive)) ? n : nullptr;
}

Node* Database::GetDrawing(std::uint32_t handle) const {
    Node* n = Get(handle);
    // Temporary elements are left out, so callers see only the drawing.
    return (n != nullptr && !(n->flags & kTemp)) ? n : nullptr;
}

Node* Database::NewNode(const KsElement& rec, std::uint32_t flags) {
    // A new slab is taken only when the current one is used up; a failed allocation returns
    // nullptr before any state changes.
    if (slab_left_ == 0) {
        void* block = KsLowAlloc(kSlabNodes * sizeof(Node));
        if (block == nullptr) return nullptr;
        slab_blocks_.push_back(block);
        slabs_[reinterpret_cast<std::uintptr_t>(block)] = kSlabNodes;
        slab_cursor_ = static_cast<Node*>(block);
        slab_left_ = kSlabNodes;
    }
    Node* n = slab_cursor_++;
    --slab_left_;
    // The node is zeroed first so that StoreRecord sees no old text characters to free.
    std::memset(static_cast<void*>(n), 0, sizeof(Node));
    // Sequence numbers start at 1 and rise with each node, so they order elements by creation.
    n->seq = ++seq_;
    n->flags = kAlive | flags;
    if (!StoreRecord(n, rec)) {
        // A node whose record is refused keeps its slot but stays dead.
        n->flags = 0;
        return nullptr;
    }
    return n;
}

bool Database::StoreRecord(Node* n, const KsElement& rec) {
    // The address of the node's current text, read before the copy, so it can be kept when
    // unchanged or freed when replaced.
    const bool had_chars = n->rec.type == KS_TEXT && KsGet(n->rec, ksf::text_chars) != 0;
    const std::uint32_t old = had_chars ? KsGet(n->rec, ksf::text_chars) : 0;
    KsElement copy = rec;
    if (rec.type == KS_TEXT) {
        const std::uint32_t addr = KsGet(rec, ksf::text_chars);
        // Characters at a new address are copied into memory the node owns; when the address is
        // the node's own, they are kept as they are.
        if (addr != 0 && addr != old) {
            const char* s = KsLowPtr<const char>(addr);
            std::size_t len = 0;
            while (true) {
                // Each byte is checked to lie in host memory before it is read, and texts longer
                // than 65535 bytes are refused.
                if (KsLowContains(s + len, 1) == 0) return false;  // characters not in host reach
                if (s[len] == 0) break;
                if (++len > 65535) return false;
            }
            char* mine = KsLowStrDup(s);
            if (mine == nullptr) return false;
            KsSet(copy, ksf::text_chars, KsLowAddr(mine));
        }
    }
    // The old characters are freed only after the copy succeeded, and only when the new record no
    // longer points at them.
    if (old != 0 && (copy.type != KS_TEXT || KsGet(copy, ksf::text_chars) != old)) KsLowFree(KsLowPtr<char>(old));
    n->rec = copy;
    return true;
}

void Database::FreeChars(Node* n) {
    if (n->rec.type == KS_TEXT) {
        const std::uint32_t addr = KsGet(n->rec, ksf::text_chars);
        if (addr != 0) KsLowFree(KsLowPtr<char>(addr));
        // The address is cleared, so a second call frees nothing.
        KsSet(n->rec, ksf::text_chars, std::uint32_t{0});
    }
}

void Database::LinkTop(Node* n) {
    const std::uint32_t h = HandleOf(n);
    n->prev = tail_;
    n->next = 0;
    n->parent = 0;
    if (tail_ != 0) N(tail_)->next = h;
    else head_ = h;
    tail_ = h;
    ++count_;
    // The new element gets its extents and its place in the search index at once.
    Reindex(n);
}

void Database::UnlinkTop(Node* n) {
    n->flags &= ~kIndexed;  // the grid's entry, if any, is passed over from now on
    if (n->prev != 0) N(n->prev)->next = n->next;
    else head_ = n->next;
    if (n->next != 0) N(n->next)->prev = n->prev;
    else tail_ = n->prev;
    n->prev = n->next = 0;
    --count_;
}

// Members go to the end of their container's list. The container's extents are not updated here;
// the callers reindex its top-level element.
void Database::LinkChild(Node* parent, Node* n) {
    const std::uint32_t h = HandleOf(n);
    n->parent = HandleOf(parent);
    n->prev = parent->last_child;
    n->next = 0;
    if (parent->last_child != 0) N(parent->last_child)->next = h;
    else parent->first_child = h;
    parent->last_child = h;
    ++parent->member_count;
}

void Database::UnlinkChild(Node* n) {
    // The parent's first and last child are updated when the node is at either end of the list.
    Node* p = N(n->parent);
    if (n->prev != 0) N(n->prev)->next = n->next;
    else p->first_child = n->next;
    if (n->next != 0) N(n->next)->prev = n->prev;
    else p->last_child = n->prev;
    --p->member_count;
    n->prev = n->next = n->parent = 0;
}

Node* Database::TopOf(Node* n) const {
    int depth = 0;
    while (n != nullptr && n->parent != 0 && depth++ < 64) n = N(n->parent);
    return n;
}

// Reindex does nothing during bulk loading, so all of that work is done here in one pass: the
// figure definitions are invalidated, the grid is dropped and every top-level element is
// reindexed.
void Database::EndBulk() {
    bulk_ = false;
    ++definition_generation_;
    DropGrid();
    for (Node* e = First(); e != nullptr; e = Next(e)) Reindex(e);
}

void Database::DropGrid() const {
    // The kChanged flags are cleared along with the list, so Reindex adds those elements again
    // once a new grid exists.
    for (std::uint32_t h : changed_) N(h)->flags &= ~kChanged;
    changed_.clear();
    changed_.shrink_to_fit();
    grid_.reset();
}

void Database::BuildGrid() const {
    DropGrid();
    // Only indexed top-level elements enter the grid, under their rounded extents.
    grid_ = std::make_unique<SpatialGrid>([this](auto f) {
        for (Node* e = First(); e != nullptr; e = Next(e))
            if (e->flags & kIndexed) f(HandleOf(e), LooseBoxOf(e));
    });
}

Rect Database::BoxOf(const Node* n, bool* exact) const {
    // A composite's extents come from the table that Reindex keeps; one that never had any gives
    // an empty rectangle.
    if (IsComposite(n->rec.type)) {
        const std::uint32_t* i = box_of_.Find(HandleOf(n));
        if (i == nullptr) return Rect::None();
        if (exact != nullptr) *exact = box_exact_[*i - 1] != 0;
        return boxes_[*i - 1];
    }
    // Simple elements are measured each time, and leave *exact as the caller set it.
    Rect r{};
    Extents(n, &r);
    return r;
}

Rect Database::LooseBoxOf(const Node* n) {
    // The node keeps its box in the order min x, max y, max x, min y, the same order as Rect's
    // fields.
    return {n->box[0], n->box[1], n->box[2], n->box[3]};
}

void Database::SetBox(Node* n, const Rect& r, bool exact) {
    // Rounded outwards, so that the floats hold the exact extents (NaN stays NaN, and
    // settles nothing).
    auto down = [](double v) {
        // A double that rounds up is moved one float lower: 0.1 as a float is slightly above 0.1,
        // so the lower bound becomes the next float below it.
        float f = static_cast<float>(v);
        return f > v ? std::nextafter(f, -HUGE_VALF) : f;
    };
    auto up = [](double v) {
        float f = static_cast<float>(v);
        return f < v ? std::nextafter(f, HUGE_VALF) : f;
    };
    n->box[0] = down(r.min_x);
    n->box[1] = up(r.max_y);
    n->box[2] = up(r.max_x);
    n->box[3] = down(r.min_y);
    if (!IsComposite(n->rec.type)) return;
    // Only composites keep their exact double extents and whether they are exact, in a table keyed
    // by handle.
    std::uint32_t& i = box_of_[HandleOf(n)];  // entry number + 1, 0 when new
    if (i == 0) {
        boxes_.push_back(r);
        box_exact_.push_back(exact ? 1 : 0);
        i = static_cast<std::uint32_t>(boxes_.size());
    } else {
        boxes_[i - 1] = r;
        box_exact_[i - 1] = exact ? 1 : 0;
    }
}

void Database::Reindex(Node* top) {
    // The generation moves on before the other tests, so a change to a definition invalidates
    // cached figure extents even during bulk loading.
    if (top != nullptr && top->rec.type == KS_FGRPDEF) ++definition_generation_;
    if (bulk_ || top == nullptr || (top->flags & kTemp) || top->parent != 0) return;
    top->flags &= ~kIndexed;
    Rect r{};
    bool exact = true;
    // Figure definitions and elements with no extents get an empty box and stay out of the index,
    // so no search finds them.
    if (top->rec.type == KS_FGRPDEF || !Extents(top, &r, &exact)) {
        SetBox(top, Rect::None());
        return;
    }
    SetBox(top, r, exact);
    top->flags |= kIndexed;
    // With no grid, the next build sees the new extents; an element already in the changed list is
    // in it once only.
    if (!grid_ || (top->flags & kChanged)) return;
    // The grid may hold this element under its old extents: searches test it from the
    // list of changed elements until the grid is built again.
    if (changed_.size() >= std::max<std::size_t>(1024, grid_->Size() / 4)) {
        DropGrid();
        return;
    }
    top->flags |= kChanged;
    changed_.push_back(HandleOf(top));
}

Node* Database::Append(const KsElement& rec) {
    // Only simple and composite types enter the drawing.
    if (!IsSimple(rec.type) && !IsComposite(rec.type)) return nullptr;
    Node* n = NewNode(rec, 0);
    if (n != nullptr) LinkTop(n);
    return n;
}

Node* Database::AppendMember(Node* container, const KsElement& rec) {
    if (container == nullptr || !(container->rec.type == KS_GROUP || container->rec.type == KS_DIMGROUP ||
                                  container->rec.type == KS_FGRPDEF))
        return nullptr;
    if (!IsSimple(rec.type) && !IsComposite(rec.type)) return nullptr;
    Node* n = NewNode(rec, 0);
    if (n == nullptr) return nullptr;
    LinkChild(container, n);
    // Reindexing the container's top level updates the extents of every level above the new
    // member; for a definition this also moves the generation on.
    Reindex(TopOf(container));
    return n;
}

Node* Database::AppendTemp(const KsElement& rec) {
    if (!IsSimple(rec.type)) return nullptr;
    Node* n = NewNode(rec, kTemp);
    // Temporary elements are only listed, never linked, so only DeleteTemps and Delete reach them.
    if (n != nullptr) temps_.push_back(HandleOf(n));
    return n;
}

bool Database::Change(Node* n, const KsElement& rec) {
    if (n == nullptr) return false;
    const std::uint16_t was = n->rec.type;
    // A composite must keep its own type, while a simple element may become any simple type.
    if (IsComposite(was) ? rec.type != was : !IsSimple(rec.type)) return false;
    if (!StoreRecord(n, rec)) return false;
    if (!(n->flags & kTemp)) Reindex(TopOf(n));
    return true;
}

void Database::Kill(Node* n) {
    if (n->rec.type == KS_FGRPDEF) ++definition_generation_;
    // The next sibling is read before the child is killed, since Kill clears the child's links.
    for (std::uint32_t c = n->first_child; c != 0;) {
        Node* child = N(c);
        c = child->next;
        Kill(child);
    }
    FreeChars(n);
    DropCompanions(HandleOf(n));
    // Clearing the flags makes every handle into this subtree dead to Get.
    n->flags = 0;
    n->first_child = n->last_child = 0;
    n->member_count = 0;
}

void Database::Delete(Node* n) {
    if (n == nullptr) return;
    // Temporary elements are taken off the list of temporaries, and no extents change.
    if (n->flags & kTemp) {
        temps_.erase(std::remove(temps_.begin(), temps_.end(), HandleOf(n)), temps_.end());
        Kill(n);
        return;
    }
    Node* top = nullptr;
    if (n->parent != 0) {
        Node* p = N(n->parent);
        UnlinkChild(n);
        // The top level is found after the unlink, so its extents are worked out without the
        // member.
        top = TopOf(p);
    } else {
        UnlinkTop(n);
    }
    Kill(n);
    if (top != nullptr) Reindex(top);
}

void Database::DeleteTemps() {
    for (std::uint32_t h : temps_)
        if (Node* n = Get(h)) Kill(n);
    temps_.clear();
}

std::size_t Database::TempCount() const { return temps_.size(); }

Node* Database::MakeGroup(const std::vector<std::uint32_t>& handles, std::uint16_t type) {
    std::vector<Node*> members;
    for (std::uint32_t h : handles) {
        Node* m = GetDrawing(h);
        // Deleted handles, temporaries, members, figure definitions and repeated handles are
        // dropped; the rest keep the order of handles.
        if (m == nullptr || m->parent != 0 || m->rec.type == KS_FGRPDEF) continue;
        if (std::find(members.begin(), members.end(), m) != members.end()) continue;
        members.push_back(m);
    }
    if (members.empty()) return nullptr;
    KsElement g = KsZeroElement();
    g.type = type;
    // The group takes the layer of its first member, and colour 0xFFFF.
    g.layer = members.front()->rec.layer;
    g.color = 0xFFFF;
    Node* group = NewNode(g, 0);
    if (group == nullptr) return nullptr;
    for (Node* m : members) {
        // Unlinking takes each member out of the index, and its grid entry is passed over from
        // then on, since it now has a parent.
        UnlinkTop(m);
        LinkChild(group, m);
    }
    // The group goes to the end of the drawing and is indexed as it is linked.
    LinkTop(group);
    return group;
}

bool Database::SetDefinition(Node* reference, Node* definition) {
    if (reference == nullptr || definition == nullptr || reference->rec.type != KS_FGRPREF ||
        definition->rec.type != KS_FGRPDEF)
        return false;
    // The reference keeps the definition's handle, which is looked up again at every use, so a
    // deleted definition simply draws nothing.
    reference->link = HandleOf(definition);
    Reindex(TopOf(reference));
    return true;
}

Node* Database::First() const { return head_ == 0 ? nullptr : N(head_); }

Node* Database::Next(const Node* n) const {
    // Only top-level drawing elements have a next element here; members and temporaries end the
    // walk.
    if (n == nullptr || n->parent != 0 || (n->flags & kTemp) || n->next == 0) return nullptr;
    return N(n->next);
}

Node* Database::FlatNext(const Node* n) const {
    if (n == nullptr || n->parent == 0) return nullptr;
    // Only groups and dimension groups are entered; figure references are not expanded.
    if (IsGroup(n->rec.type) && n->first_child != 0) return N(n->first_child);
    // Climb until a next sibling exists, but never out of the outermost group (the one
    // on the top level, or directly inside a figure-group definition).
    const Node* cur = n;
    for (int depth = 0; depth < 64; ++depth) {
        if (cur->next != 0) return N(cur->next);
        const Node* p = N(cur->parent);
        // The walk stops at the outermost group.
        if (p->parent == 0 || !IsGroup(N(p->parent)->rec.type)) return nullptr;
        cur = p;
    }
    return nullptr;
}

namespace {

// A turned reference is walked member by member, for exact extents, while its figure
// expands to no more drawn elements than this; a bigger one takes its definition's
// rectangle turned.
constexpr std::uint64_t kExactWalk = 256;
// Members looked at by one test of a search against the parts of a figure; past it the
// test answers as the rectangles do (crossing; not inside).
constexpr std::size_t kWalkBudget = 100000;
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 62;
// Figure definitions whose extents are being worked out at once, one inside the other.
constexpr int kMaxDefinitionNesting = 64;

// True for scaling and moving alone, or for a quarter turn, where the image of a rectangle is
// again an exact rectangle.
bool AxisAligned(const Placement& p) { return (p.b == 0 && p.c == 0) || (p.a == 0 && p.d == 0); }

}  // namespace

Rect Database::PlacedBox(const Rect& r, const Placement& p) {
    Rect out = Rect::None();
    if (r.Empty()) return out;
    // Each of the four corners is mapped by x' = a x + b y + e, y' = c x + d y + f. The rectangle
    // x 0 to 2, y 0 to 1 turned a quarter (a = 0, b = -1, c = 1, d = 0) gives x -1 to 0 and y 0 to
    // 2.
    for (const double x : {r.min_x, r.max_x})
        for (const double y : {r.min_y, r.max_y}) out.AddPoint(p.a * x + p.b * y + p.e, p.c * x + p.d * y + p.f);
    return out;
}

const Database::DefinitionBox& Database::DefinitionOf(const Node* def) const {
    // A figure that contains itself, or definitions nested past what we follow, add
    // nothing (and are never walked member by member).
    static const DefinitionBox kNothing{Rect::None(), kSaturated, 0, true, false};
    // Past the nesting limit, or for a definition already being worked out, the constant empty box
    // is returned with a saturated count.
    if (definition_nesting_ > kMaxDefinitionNesting) return kNothing;
    std::uint32_t& slot = definition_of_[HandleOf(def)];
    if (slot == 0) {
        definitions_.push_back(DefinitionBox{Rect::None(), 0, 0, true, false});
        slot = static_cast<std::uint32_t>(definitions_.size());
    }
    // The index is kept instead, so a table grown by nested calls is read afresh each time.
    const std::size_t i = slot - 1;  // `slot` and references into the table move as they grow
    if (definitions_[i].busy) return kNothing;
    // The cached entry holds while no definition has changed since it was worked out.
    if (definitions_[i].generation == definition_generation_) return definitions_[i];
    definitions_[i].busy = true;
    ++definition_nesting_;
    Rect r = Rect::None();
    bool exact = true;
    std::uint64_t expanded = 0;
    // Drawn elements below e, references expanded.
    std::function<std::uint64_t(const Node*, int)> count = [&](const Node* e, int d) -> std::uint64_t {
        if (IsSimple(e->rec.type)) return 1;
        if (d > kMaxDepth) return 0;
        if (e->rec.type == KS_FGRPREF) {
            const Node* inner = Get(e->link);
            // A reference counts the drawn elements its definition expands to, through the same
            // cache.
            return inner == nullptr ? 0 : DefinitionOf(inner).expanded;
        }
        std::uint64_t n = 0;
        // The sum stops at kSaturated, so deep nesting of large figures cannot overflow.
        for (std::uint32_t c = e->first_child; c != 0; c = N(c)->next) n = std::min(kSaturated, n + count(N(c), d + 1));
        return n;
    };
    // The members in the definition's own coordinates: groups nested in it count from 1.
    for (std::uint32_t c = def->first_child; c != 0; c = N(c)->next) {
        AddExtents(N(c), nullptr, 1, &r, &exact);
        expanded = std::min(kSaturated, expanded + count(N(c), 1));
    }
    --definition_nesting_;
    // Storing the new generation clears busy, so the definition can be worked out again once its
    // cached entry is outdated.
    definitions_[i] = DefinitionBox{r, expanded, definition_generation_, exact, false};
    return definitions_[i];
}

void Database::AddExtents(const Node* e, const Placement* t, int depth, Rect* r, bool* exact) const {
    if (depth > kMaxDepth) return;
    if (IsSimple(e->rec.type)) {
        Rect one{};
        // A record with no extents adds nothing; a placed one is moved and turned first.
        if (RecordExtents(t != nullptr ? PlaceRecord(e->rec, *t) : e->rec, &one)) r->Add(one);
        return;
    }
    if (e->rec.type == KS_FGRPREF) {
        const Node* def = Get(e->link);
        if (def == nullptr) return;
        Placement p = ReferencePlacement(def->rec, e->rec);
        if (t != nullptr) p = Compose(*t, p);
        const DefinitionBox d = DefinitionOf(def);
        // A turned figure of at most kExactWalk drawn elements is measured member by member, for
        // tighter extents than a turned rectangle gives.
        if (!AxisAligned(p) && d.expanded <= kExactWalk) {
            for (std::uint32_t c = def->first_child; c != 0; c = N(c)->next) AddExtents(N(c), &p, depth + 1, r, exact);
            return;
        }
        // Scaled and moved (or turned by a quarter): the rectangle's image is exact.
        r->Add(PlacedBox(d.r, p));
        // The result is exact only when the definition's box was exact and the placement keeps
        // rectangles as rectangles.
        if (!d.exact || !AxisAligned(p)) *exact = false;
        return;
    }
    // Groups add their members with the same placement, one level deeper.
    for (std::uint32_t c = e->first_child; c != 0; c = N(c)->next) AddExtents(N(c), t, depth + 1, r, exact);
}

bool Database::Extents(const Node* n, Rect* r, bool* exact) const {
    *r = Rect::None();
    bool mine = true;
    AddExtents(n, nullptr, 0, r, &mine);
    if (exact != nullptr) *exact = mine;
    // False when nothing is drawn, so the caller leaves the element out of the index.
    return !r->Empty();
}

bool Database::Meets(const Node* e, const Placement* t, int depth, const Rect& r, std::size_t* budget) const {
    if (depth > kMaxDepth) return false;
    // Each node visited uses one unit of budget; once it runs out the answer is "meets", as the
    // rectangles already overlap.
    if (*budget == 0) return true;  // as the rectangles say: they overlap
    --*budget;
    if (IsSimple(e->rec.type)) return RecordMeetsRect(t != nullptr ? PlaceRecord(e->rec, *t) : e->rec, r);
    if (e->rec.type == KS_FGRPREF) {
        const Node* def = Get(e->link);
        if (def == nullptr) return false;
        Placement p = ReferencePlacement(def->rec, e->rec);
        if (t != nullptr) p = Compose(*t, p);
        const Rect placed = PlacedBox(DefinitionOf(def).r, p);
        // The placed definition box prunes the walk: no overlap means no member can meet the
        // rectangle.
        if (placed.Empty() || !Overlaps(placed, r)) return false;
        if (Within(placed, r)) return true;  // something is drawn, and all of it inside
        for (std::uint32_t c = def->first_child; c != 0; c = N(c)->next)
            if (Meets(N(c), &p, depth + 1, r, budget)) return true;
        return false;
    }
    for (std::uint32_t c = e->first_child; c != 0; c = N(c)->next)
        if (Meets(N(c), t, depth + 1, r, budget)) return true;
    return false;
}

bool Database::AllWithin(const Node* e, const Placement* t, int depth, const Rect& r, std::size_t* budget) const {
    // Levels past the depth limit are taken as inside, and are never walked.
    if (depth > kMaxDepth) return true;
    if (*budget == 0) return false;  // as the rectangles say: not inside
    --*budget;
    if (IsSimple(e->rec.type)) {
        Rect one{};
        // A record without extents draws nothing, so it cannot lie outside.
        return !RecordExtents(t != nullptr ? PlaceRecord(e->rec, *t) : e->rec, &one) || Within(one, r);
    }
    if (e->rec.type == KS_FGRPREF) {
        const Node* def = Get(e->link);
        if (def == nullptr) return true;
        Placement p = ReferencePlacement(def->rec, e->rec);
        if (t != nullptr) p = Compose(*t, p);
        const Rect placed = PlacedBox(DefinitionOf(def).r, p);
        // A placed box inside the rectangle settles it without walking the members.
        if (placed.Empty() || Within(placed, r)) return true;
        if (!Overlaps(placed, r)) return false;
        for (std::uint32_t c = def->first_child; c != 0; c = N(c)->next)
            if (!AllWithin(N(c), &p, depth + 1, r, budget)) return false;
        return true;
    }
    for (std::uint32_t c = e->first_child; c != 0; c = N(c)->next)
        if (!AllWithin(N(c), t, depth + 1, r, budget)) return false;
    return true;
}

bool Database::Admits(const Node* n, const Rect& r, const KsSerchMask& mask) const {
    // The rounded extents hold the exact ones: outside them is outside, inside them inside.
    const Rect loose = LooseBoxOf(n);
    if (!Overlaps(loose, r)) return false;
    // The float box holds the exact one, so if it lies inside, the element lies inside.
    bool inside = Within(loose, r);
    if (!inside) {
        bool exact = true;
        const Rect box = BoxOf(n, &exact);
        if (!Overlaps(box, r)) return false;
        inside = Within(box, r);
        // When neither box settles it and the box is not exact, the members are walked.
        if (!inside && !exact) {
            std::size_t budget = kWalkBudget;
            inside = AllWithin(n, nullptr, 0, r, &budget);
        }
    }
    // Bit 0 of kind admits elements wholly inside, and bit 1 admits elements that cross.
    if (inside) return (mask.kind & 1u) != 0;
    if (!(mask.kind & 2u)) return false;
    // Crossing: some part of the element meets the rectangle.
    std::size_t budget = kWalkBudget;
    return Meets(n, nullptr, 0, r, &budget);
}

std::vector<std::uint32_t> Database::Search(const Rect& r, const KsSerchMask& mask) const {
    // Drawings of fewer than kMinGrid top-level elements are scanned in list order, without
    // building a grid.
    if (count_ < kMinGrid) return ScanSearch(r, mask);
    if (!grid_) BuildGrid();
    std::vector<std::uint32_t> cand;
    grid_->Query(r, &cand);
    // Elements changed since the build are tested under their new extents; their old grid entries
    // may come too, and are removed as duplicates below.
    cand.insert(cand.end(), changed_.begin(), changed_.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;  // (seq, handle)
    for (std::uint32_t h : cand) {
        const Node* n = N(h);
        // Entries of elements deleted, grouped or changed since the grid was built.
        if ((n->flags & (kAlive | kIndexed | kTemp)) != (kAlive | kIndexed) || n->parent != 0) continue;
        if (!MaskAdmitsType(mask, n->rec.type) || !MaskAdmitsLayer(mask, n->rec.layer)) continue;
        const Layer& lay = layers[n->rec.layer > 255 ? 0 : n->rec.layer];
        if (!lay.visible) continue;
        if (Admits(n, r, mask)) found.emplace_back(n->seq, h);
    }
    // Sorting by sequence number gives creation order, and puts each element's repeated entries
    // side by side for unique to remove.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::uint32_t> out;
    out.reserve(found.size());
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

std::vector<std::uint32_t> Database::ScanSearch(const Rect& r, const KsSerchMask& mask) const {
    std::vector<std::uint32_t> out;
    for (const Node* n = First(); n != nullptr; n = Next(n)) {
        // Elements out of the index, such as definitions or elements with no extents, are never
        // found.
        if (!(n->flags & kIndexed)) continue;
        if (!MaskAdmitsType(mask, n->rec.type) || !MaskAdmitsLayer(mask, n->rec.layer)) continue;
        if (!layers[n->rec.layer > 255 ? 0 : n->rec.layer].visible) continue;
        if (Admits(n, r, mask)) out.push_back(HandleOf(n));
    }
    return out;
}

Companions* Database::FindCompanions(std::uint32_t handle) {
    auto it = companions_.find(handle);
    return it == companions_.end() ? nullptr : &it->second;
}

// The companions are created empty on first use.
Companions& Database::CompanionsOf(std::uint32_t handle) { return companions_[handle]; }

void Database::DropCompanions(std::uint32_t handle) { companions_.erase(handle); }

Node* Database::Slot(std::uint32_t handle) const {
    if (handle == 0) return nullptr;
    const auto a = static_cast<std::uintptr_t>(handle);
    // The slab holding the handle is the last one that starts at or before it.
    auto it = slabs_.upper_bound(a);
    if (it == slabs_.begin()) return nullptr;
    --it;
    const std::uintptr_t off = a - it->first;
    // The handle must fall exactly on a node inside the slab's capacity; if a node took 128 bytes,
    // the slab's start plus 256 is its third node, and the start plus 100 is rejected.
    if (off % sizeof(Node) != 0 || off / sizeof(Node) >= it->second) return nullptr;
    return N(handle);
}

std::uint32_t Database::LabelNumber(std::uint32_t handle) const {
    const Node* n = Slot(handle);
    // The label number is looked up by sequence number: 0 means no label, k means label_text_[k -
    // 1].
    if (n == nullptr || n->seq >= label_of_seq_.size()) return 0;
    return label_of_seq_[n->seq];
}

std::size_t Database::LabelHome(std::string_view text) const {
    // The mask needs the index size to be a power of two, which the rebuild below keeps.
    return std::hash<std::string_view>{}(text) & (label_index_.size() - 1);
}

void Database::SetLabel(std::uint32_t handle, const std::string& label) {
    const Node* n = Slot(handle);
    if (n == nullptr || n->seq == 0) return;
    std::uint32_t number = LabelNumber(handle);
    if (number != 0) {
        // The old text's index entry now names a label with another text: lookups pass it by.
        label_text_[number - 1] = label;
    } else {
        label_text_.push_back(label);
        label_handle_.push_back(handle);
        number = static_cast<std::uint32_t>(label_text_.size());
        // The table grows at least to twice its size, so labelling elements in creation order
        // costs little.
        if (label_of_seq_.size() <= n->seq) label_of_seq_.resize(std::max<std::size_t>(n->seq + 1, label_of_seq_.size() * 2));
        label_of_seq_[n->seq] = number;
    }
    // The index is rebuilt while it holds fewer than twice as many slots as texts. The first label
    // gives 1024 slots; at 513 labels 1024 is too few, and the rebuild makes 4096, the first power
    // of two of at least four times 513.
    if (label_index_.size() < 2 * label_text_.size()) {
        // Twice the entries at least: rebuilt from the texts.
        std::size_t size = 1024;
        while (size < 4 * label_text_.size()) size *= 2;
        label_index_.assign(size, 0);
        for (std::uint32_t k = 1; k <= label_text_.size(); ++k) {
            // The current label is left out of the rebuild because it is entered just below.
            if (k == number) continue;
            const std::string& t = label_text_[k - 1];
            std::size_t i = LabelHome(t);
            // A later label of the same text takes the entry, as a new label does below.
            while (label_index_[i] != 0 && label_text_[label_index_[i] - 1] != t) i = (i + 1) & (size - 1);
            label_index_[i] = k;
        }
    }
    std::size_t i = LabelHome(label);
    while (label_index_[i] != 0 && label_text_[label_index_[i] - 1] != label) i = (i + 1) & (label_index_.size() - 1);
    label_index_[i] = number;
}

std::string Database::Label(std::uint32_t handle) const {
    if (const std::uint32_t k = LabelNumber(handle)) return label_text_[k - 1];
    const Node* n = Get(handle);
    // Without a label, handle 0 reads "0", a dead handle "dead", and a live one "#" or "temp#"
    // followed by its sequence number.
    if (n == nullptr) return handle == 0 ? "0" : "dead";
    return (n->flags & kTemp ? "temp#" : "#") + std::to_string(n->seq);
}

std::uint32_t Database::FindLabel(const std::string& label) const {
    if (label_index_.empty()) return 0;
    std::size_t i = LabelHome(label);
    while (label_index_[i] != 0) {
        const std::uint32_t k = label_index_[i];
        // A text found whose element is dead gives 0, rather than looking further for an older
        // label of that text.
        if (label_text_[k - 1] == label) return Get(label_handle_[k - 1]) == nullptr ? 0 : label_handle_[k - 1];
        i = (i + 1) & (label_index_.size() - 1);
    }
    return 0;
}

const std::string* Database::LabelOf(std::uint32_t handle) const {
    const std::uint32_t k = LabelNumber(handle);
    return k == 0 ? nullptr : &label_text_[k - 1];
}

std::uint32_t* U32Map::Find(std::uint32_t key) {
    // Key 0 marks an empty slot, so it is never found.
    if (key == 0 || slots_.empty()) return nullptr;
    for (std::size_t i = Home(key);; i = (i + 1) & (slots_.size() - 1)) {
        if (slots_[i].key == key) return &slots_[i].value;
        if (slots_[i].key == 0) return nullptr;
    }
}

std::uint32_t& U32Map::operator[](std::uint32_t key) {
    if (std::uint32_t* v = Find(key)) return *v;
    // The table grows before it can become more than half full, so the probe below always reaches
    // an empty slot.
    if (2 * (size_ + 1) > slots_.size()) Grow();
    std::size_t i = Home(key);
    while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {key, 0};
    ++size_;
    return slots_[i].value;
}

void U32Map::Grow() {
    std::vector<Slot> old = std::move(slots_);
    // The table starts with 16 slots and doubles, and every key is placed again under the new
    // size.
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, 0});
    for (const Slot& e : old) {
        if (e.key == 0) continue;
        std::size_t i = Home(e.key);
        while (slots_[i].key != 0) i = (i + 1) & (slots_.size() - 1);
        slots_[i] = e;
    }
}

}  // namespace kslib
