#include "db.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "framework/lowmem.h"

namespace kslib {

namespace {

constexpr std::size_t kSlabNodes = 4096;
constexpr int kMaxDepth = 16;
constexpr std::size_t kMinGrid = 256;  // below this a search scans the drawing  // nesting of groups and figure groups that we follow

Node* N(std::uint32_t h) { return KsLowPtr<Node>(h); }

Rect BoxOf(const Node* n) { return {n->box[0], n->box[1], n->box[2], n->box[3]}; }
void SetBox(Node* n, const Rect& r) {
    n->box[0] = r.min_x;
    n->box[1] = r.max_y;
    n->box[2] = r.max_x;
    n->box[3] = r.min_y;
}
bool Overlaps(const Rect& a, const Rect& b) {
    return !(a.max_x < b.min_x || a.min_x > b.max_x || a.max_y < b.min_y || a.min_y > b.max_y);
}
bool Within(const Rect& a, const Rect& outer) {
    return a.min_x >= outer.min_x && a.max_x <= outer.max_x && a.min_y >= outer.min_y && a.max_y <= outer.max_y;
}

}  // namespace

bool IsComposite(std::uint16_t t) { return t == KS_GROUP || t == KS_DIMGROUP || t == KS_FGRPDEF || t == KS_FGRPREF; }
bool IsSimple(std::uint16_t t) { return t >= KS_LINE && t <= KS_ELLARC; }
bool IsGroup(std::uint16_t t) { return t == KS_GROUP || t == KS_DIMGROUP; }

bool MaskAdmitsType(const KsSerchMask& m, std::uint16_t type) {
    if (type == 0 || type > 32 || type == KS_FGRPDEF) return false;
    if (m.type_bits & (1u << (type - 1))) return true;
    // 0x7fff, the bits of types 1 to 15 all set, is the host's "every type".
    return IsComposite(type) && (m.type_bits & 0x7fffu) == 0x7fffu;
}

bool MaskAdmitsLayer(const KsSerchMask& m, std::uint16_t layer) {
    if (layer > 255) layer = 0;
    const unsigned block = layer / 16u, bit = layer % 16u;
    return (m.block_bits & (1u << block)) != 0 && (m.layer_bits[block] & (1u << bit)) != 0;
}

// A hash grid over the extents of the top-level elements. Elements that cover many
// cells are kept in a list of their own and tested on every query.
class SpatialGrid {
public:
    explicit SpatialGrid(double cell) : cell_(cell) {}
    void Insert(std::uint32_t h, const Rect& r) {
        if (Span(r) > kBigCells) {
            big_.push_back(h);
            return;
        }
        ForCells(r, [&](std::uint64_t k) { cells_[k].push_back(h); });
        ++size_;
    }
    void Remove(std::uint32_t h, const Rect& r) {
        if (Span(r) > kBigCells) {
            Erase(big_, h);
            return;
        }
        ForCells(r, [&](std::uint64_t k) {
            auto it = cells_.find(k);
            if (it == cells_.end()) return;
            Erase(it->second, h);
            if (it->second.empty()) cells_.erase(it);
        });
        --size_;
    }
    void Query(const Rect& r, std::vector<std::uint32_t>* out) const {
        out->insert(out->end(), big_.begin(), big_.end());
        if (Span(r) > cells_.size()) {
            for (const auto& [k, v] : cells_) out->insert(out->end(), v.begin(), v.end());
        } else {
            ForCells(r, [&](std::uint64_t k) {
                auto it = cells_.find(k);
                if (it != cells_.end()) out->insert(out->end(), it->second.begin(), it->second.end());
            });
        }
    }

private:
    static constexpr double kBigCells = 256;
    static void Erase(std::vector<std::uint32_t>& v, std::uint32_t h) {
        auto it = std::find(v.begin(), v.end(), h);
        if (it != v.end()) {
            *it = v.back();
            v.pop_back();
        }
    }
    std::int64_t Ix(double x) const {
        const double v = std::floor(x / cell_);
        return static_cast<std::int64_t>(std::clamp(v, -1e9, 1e9));
    }
    double Span(const Rect& r) const {
        return (static_cast<double>(Ix(r.max_x) - Ix(r.min_x)) + 1) * (static_cast<double>(Ix(r.max_y) - Ix(r.min_y)) + 1);
    }
    template <class F>
    void ForCells(const Rect& r, F f) const {
        for (std::int64_t x = Ix(r.min_x); x <= Ix(r.max_x); ++x)
            for (std::int64_t y = Ix(r.min_y); y <= Ix(r.max_y); ++y)
                f((static_cast<std::uint64_t>(x) << 32) ^ (static_cast<std::uint64_t>(y) & 0xffffffffu));
    }
    double cell_;
    std::size_t size_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> big_;
};

Database::Database() {
    head.version = 1;
    head.sheet_width = 420;
    head.sheet_height = 297;
    head.frame_width = 400;
    head.frame_height = 277;
    head.scale = 1;
    current_layer = 0;
}

Database::~Database() {
    for (const auto& [start, capacity] : slabs_) {
        for (std::size_t i = 0; i < capacity; ++i) {
            Node* node = reinterpret_cast<Node*>(start) + i;
            if (node->flags & kAlive) FreeChars(node);
        }
    }
    for (void* b : slab_blocks_) KsLowFree(b);
}

std::uint32_t Database::HandleOf(const Node* n) { return n == nullptr ? 0 : KsLowAddr(n); }

Node* Database::Get(std::uint32_t handle) const {
    if (handle == 0) return nullptr;
    const auto a = static_cast<std::uintptr_t>(handle);
    auto it = slabs_.upper_bound(a);
    if (it == slabs_.begin()) return nullptr;
    --it;
    const std::uintptr_t off = a - it->first;
    if (off % sizeof(Node) != 0 || off / sizeof(Node) >= it->second) return nullptr;
    Node* n = N(handle);
    return (n->flags & kAlive) ? n : nullptr;
}

Node* Database::GetDrawing(std::uint32_t handle) const {
    Node* n = Get(handle);
    return (n != nullptr && !(n->flags & kTemp)) ? n : nullptr;
}

Node* Database::NewNode(const KsElement& rec, std::uint32_t flags) {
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
    std::memset(static_cast<void*>(n), 0, sizeof(Node));
    n->seq = ++seq_;
    n->flags = kAlive | flags;
    if (!StoreRecord(n, rec)) {
        n->flags = 0;
        return nullptr;
    }
    return n;
}

bool Database::StoreRecord(Node* n, const KsElement& rec) {
    const bool had_chars = n->rec.type == KS_TEXT && KsGet(n->rec, ksf::text_chars) != 0;
    const std::uint32_t old = had_chars ? KsGet(n->rec, ksf::text_chars) : 0;
    KsElement copy = rec;
    if (rec.type == KS_TEXT) {
        const std::uint32_t addr = KsGet(rec, ksf::text_chars);
        if (addr != 0 && addr != old) {
            const char* s = KsLowPtr<const char>(addr);
            std::size_t len = 0;
            while (true) {
                if (KsLowContains(s + len, 1) == 0) return false;  // characters not in host reach
                if (s[len] == 0) break;
                if (++len > 65535) return false;
            }
            char* mine = KsLowStrDup(s);
            if (mine == nullptr) return false;
            KsSet(copy, ksf::text_chars, KsLowAddr(mine));
        }
    }
    if (old != 0 && (copy.type != KS_TEXT || KsGet(copy, ksf::text_chars) != old)) KsLowFree(KsLowPtr<char>(old));
    n->rec = copy;
    return true;
}

void Database::FreeChars(Node* n) {
    if (n->rec.type == KS_TEXT) {
        const std::uint32_t addr = KsGet(n->rec, ksf::text_chars);
        if (addr != 0) KsLowFree(KsLowPtr<char>(addr));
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
    Reindex(n);
}

void Database::UnlinkTop(Node* n) {
    if (n->flags & kIndexed) {
        if (grid_) grid_->Remove(HandleOf(n), BoxOf(n));
        n->flags &= ~kIndexed;
    }
    if (n->prev != 0) N(n->prev)->next = n->next;
    else head_ = n->next;
    if (n->next != 0) N(n->next)->prev = n->prev;
    else tail_ = n->prev;
    n->prev = n->next = 0;
    --count_;
}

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

void Database::EndBulk() {
    bulk_ = false;
    grid_.reset();
    for (Node* e = First(); e != nullptr; e = Next(e)) Reindex(e);
    RebuildGrid();
}

void Database::RebuildGrid() {
    Rect all = Rect::None();
    std::size_t n = 0;
    for (Node* e = First(); e != nullptr; e = Next(e))
        if (e->flags & kIndexed) {
            all.Add(BoxOf(e));
            ++n;
        }
    grid_.reset();
    grid_built_ = count_;
    if (count_ < kMinGrid) return;
    const double w = std::max(all.max_x - all.min_x, all.max_y - all.min_y);
    // About four elements per cell for elements spread evenly over the drawing.
    double cell = (w > 0 && std::isfinite(w)) ? 2 * w / std::sqrt(static_cast<double>(std::max<std::size_t>(n, 1))) : 1;
    if (!(cell > 0) || !std::isfinite(cell)) cell = 1;
    grid_ = std::make_unique<SpatialGrid>(cell);
    for (Node* e = First(); e != nullptr; e = Next(e))
        if (e->flags & kIndexed) grid_->Insert(HandleOf(e), BoxOf(e));
}

void Database::Reindex(Node* top) {
    if (bulk_ || top == nullptr || (top->flags & kTemp) || top->parent != 0) return;
    if (top->flags & kIndexed) {
        if (grid_) grid_->Remove(HandleOf(top), BoxOf(top));
        top->flags &= ~kIndexed;
    }
    Rect r{};
    if (top->rec.type == KS_FGRPDEF || !Extents(top, &r)) {
        SetBox(top, Rect::None());
        return;
    }
    SetBox(top, r);
    top->flags |= kIndexed;
    if (grid_) grid_->Insert(HandleOf(top), r);
    // Rebuild the grid when the drawing has grown well past the last build.
    if ((!grid_ && count_ >= kMinGrid && count_ > 2 * grid_built_) || (grid_ && count_ > 2 * grid_built_))
        RebuildGrid();
}

Node* Database::Append(const KsElement& rec) {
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
    Reindex(TopOf(container));
    return n;
}

Node* Database::AppendTemp(const KsElement& rec) {
    if (!IsSimple(rec.type)) return nullptr;
    Node* n = NewNode(rec, kTemp);
    if (n != nullptr) temps_.push_back(HandleOf(n));
    return n;
}

bool Database::Change(Node* n, const KsElement& rec) {
    if (n == nullptr) return false;
    const std::uint16_t was = n->rec.type;
    if (IsComposite(was) ? rec.type != was : !IsSimple(rec.type)) return false;
    if (!StoreRecord(n, rec)) return false;
    if (!(n->flags & kTemp)) Reindex(TopOf(n));
    return true;
}

void Database::Kill(Node* n) {
    for (std::uint32_t c = n->first_child; c != 0;) {
        Node* child = N(c);
        c = child->next;
        Kill(child);
    }
    FreeChars(n);
    DropCompanions(HandleOf(n));
    n->flags = 0;
    n->first_child = n->last_child = 0;
    n->member_count = 0;
}

void Database::Delete(Node* n) {
    if (n == nullptr) return;
    if (n->flags & kTemp) {
        temps_.erase(std::remove(temps_.begin(), temps_.end(), HandleOf(n)), temps_.end());
        Kill(n);
        return;
    }
    Node* top = nullptr;
    if (n->parent != 0) {
        Node* p = N(n->parent);
        UnlinkChild(n);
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
        if (m == nullptr || m->parent != 0 || m->rec.type == KS_FGRPDEF) continue;
        if (std::find(members.begin(), members.end(), m) != members.end()) continue;
        members.push_back(m);
    }
    if (members.empty()) return nullptr;
    KsElement g = KsZeroElement();
    g.type = type;
    g.layer = members.front()->rec.layer;
    g.color = 0xFFFF;
    Node* group = NewNode(g, 0);
    if (group == nullptr) return nullptr;
    for (Node* m : members) {
        UnlinkTop(m);
        LinkChild(group, m);
    }
    LinkTop(group);
    return group;
}

bool Database::SetDefinition(Node* reference, Node* definition) {
    if (reference == nullptr || definition == nullptr || reference->rec.type != KS_FGRPREF ||
        definition->rec.type != KS_FGRPDEF)
        return false;
    reference->link = HandleOf(definition);
    Reindex(TopOf(reference));
    return true;
}

Node* Database::First() const { return head_ == 0 ? nullptr : N(head_); }

Node* Database::Next(const Node* n) const {
    if (n == nullptr || n->parent != 0 || (n->flags & kTemp) || n->next == 0) return nullptr;
    return N(n->next);
}

Node* Database::FlatNext(const Node* n) const {
    if (n == nullptr || n->parent == 0) return nullptr;
    if (IsGroup(n->rec.type) && n->first_child != 0) return N(n->first_child);
    // Climb until a next sibling exists, but never out of the outermost group (the one
    // on the top level, or directly inside a figure-group definition).
    const Node* cur = n;
    for (int depth = 0; depth < 64; ++depth) {
        if (cur->next != 0) return N(cur->next);
        const Node* p = N(cur->parent);
        if (p->parent == 0 || !IsGroup(N(p->parent)->rec.type)) return nullptr;
        cur = p;
    }
    return nullptr;
}

bool Database::Extents(const Node* n, Rect* r) const {
    *r = Rect::None();
    std::function<void(const Node*, const Placement*, int)> walk = [&](const Node* e, const Placement* t, int depth) {
        if (depth > kMaxDepth) return;
        if (IsSimple(e->rec.type)) {
            Rect one{};
            if (RecordExtents(t != nullptr ? PlaceRecord(e->rec, *t) : e->rec, &one)) r->Add(one);
            return;
        }
        if (e->rec.type == KS_FGRPREF) {
            const Node* def = Get(e->link);
            if (def == nullptr) return;
            Placement p = ReferencePlacement(def->rec, e->rec);
            if (t != nullptr) p = Compose(*t, p);
            for (std::uint32_t c = def->first_child; c != 0; c = N(c)->next) walk(N(c), &p, depth + 1);
            return;
        }
        for (std::uint32_t c = e->first_child; c != 0; c = N(c)->next) walk(N(c), t, depth + 1);
    };
    walk(n, nullptr, 0);
    return !r->Empty();
}

bool Database::Admits(const Node* n, const Rect& r, const KsSerchMask& mask) const {
    const Rect box = BoxOf(n);
    if (!Overlaps(box, r)) return false;
    const bool inside = Within(box, r);
    if (inside) return (mask.kind & 1u) != 0;
    if (!(mask.kind & 2u)) return false;
    // Crossing: some part of the element meets the rectangle.
    std::function<bool(const Node*, const Placement*, int)> meets = [&](const Node* e, const Placement* t,
                                                                        int depth) -> bool {
        if (depth > kMaxDepth) return false;
        if (IsSimple(e->rec.type)) return RecordMeetsRect(t != nullptr ? PlaceRecord(e->rec, *t) : e->rec, r);
        if (e->rec.type == KS_FGRPREF) {
            const Node* def = Get(e->link);
            if (def == nullptr) return false;
            Placement p = ReferencePlacement(def->rec, e->rec);
            if (t != nullptr) p = Compose(*t, p);
            for (std::uint32_t c = def->first_child; c != 0; c = N(c)->next)
                if (meets(N(c), &p, depth + 1)) return true;
            return false;
        }
        for (std::uint32_t c = e->first_child; c != 0; c = N(c)->next)
            if (meets(N(c), t, depth + 1)) return true;
        return false;
    };
    return meets(n, nullptr, 0);
}

std::vector<std::uint32_t> Database::Search(const Rect& r, const KsSerchMask& mask) const {
    if (!grid_) return ScanSearch(r, mask);
    std::vector<std::uint32_t> cand;
    grid_->Query(r, &cand);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;  // (seq, handle)
    for (std::uint32_t h : cand) {
        const Node* n = N(h);
        if (!MaskAdmitsType(mask, n->rec.type) || !MaskAdmitsLayer(mask, n->rec.layer)) continue;
        const Layer& lay = layers[n->rec.layer > 255 ? 0 : n->rec.layer];
        if (!lay.visible) continue;
        if (Admits(n, r, mask)) found.emplace_back(n->seq, h);
    }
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

Companions& Database::CompanionsOf(std::uint32_t handle) { return companions_[handle]; }

void Database::DropCompanions(std::uint32_t handle) { companions_.erase(handle); }

void Database::SetLabel(std::uint32_t handle, const std::string& label) {
    labels_[handle] = label;
    label_index_[label] = handle;
}

std::string Database::Label(std::uint32_t handle) const {
    if (auto it = labels_.find(handle); it != labels_.end()) return it->second;
    const Node* n = Get(handle);
    if (n == nullptr) return handle == 0 ? "0" : "dead";
    return (n->flags & kTemp ? "temp#" : "#") + std::to_string(n->seq);
}

std::uint32_t Database::FindLabel(const std::string& label) const {
    auto it = label_index_.find(label);
    if (it == label_index_.end() || Get(it->second) == nullptr) return 0;
    return it->second;
}

const std::string* Database::LabelOf(std::uint32_t handle) const {
    auto it = labels_.find(handle);
    return it == labels_.end() ? nullptr : &it->second;
}

}  // namespace kslib
