// KS_LIB calls on the drawing database: elements, companions, marks, search, groups,
// figure groups, layers and the drawing header.
#include <algorithm>
#include <cstring>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "host_state.h"
#include "progress.h"
#include "kslib/host.h"

using kslib::Db;
using kslib::Node;
using kslib::S;

namespace kslib {

// Handle 0 is refused because order_ uses 0 to mark an emptied slot. place_ maps each handle to
// its index in order_, and live_ counts the handles not removed.
bool MarkSet::Add(std::uint32_t h) {
    if (h == 0 || Contains(h)) return false;
    // A handle added again after its removal takes a new place at the end.
    place_[h] = static_cast<std::uint32_t>(order_.size());
    order_.push_back(h);
    ++live_;
    return true;
}

// The slot in order_ is zeroed rather than erased, so the indices stored in place_ for later
// handles stay valid. The place_ entry is kept, only flagged with kRemoved, so After can still
// resume from a handle removed during a walk.
bool MarkSet::Remove(std::uint32_t h) {
    std::uint32_t* p = place_.Find(h);
    if (p == nullptr || (*p & kRemoved)) return false;
    order_[*p] = 0;
    *p |= kRemoved;
    --live_;
    return true;
}

// Walks the marks in insertion order. previous 0 starts at the first live slot, and an unknown
// previous ends the walk with 0. The kRemoved bit is masked off, so a removed previous still
// resumes after its old slot. Example: order_ {5, 0, 9}: After(5) skips the zeroed slot 1 and
// returns 9; After(9) returns 0.
std::uint32_t MarkSet::After(std::uint32_t previous) const {
    std::size_t i = 0;
    if (previous != 0) {
        const std::uint32_t* p = place_.Find(previous);
        if (p == nullptr) return 0;
        i = (*p & ~kRemoved) + 1;
    }
    for (; i < order_.size(); ++i)
        if (order_[i] != 0) return order_[i];
    return 0;
}

// Returns the live handles in insertion order, skipping zeroed slots. live_ is their exact count,
// so one reservation suffices.
std::vector<std::uint32_t> MarkSet::Members() const {
    std::vector<std::uint32_t> v;
    v.reserve(live_);
    for (std::uint32_t h : order_)
        if (h != 0) v.push_back(h);
    return v;
}

}  // namespace kslib

namespace {

// Mark handles carry the top bit, so that they can never be taken for element handles.
constexpr std::uint32_t kMarkBit = 0x80000000u;

// Unknown marks record a fault naming the calling function and yield nullptr, which every caller
// turns into a 0 result.
kslib::MarkSet* Mark(std::uint32_t mark, const char* call) {
    auto it = S().marks.find(mark);
    if (it == S().marks.end()) {
        kslib::Fault(std::string(call) + ": unknown mark " + std::to_string(mark));
        return nullptr;
    }
    return &it->second;
}

// The counter is post-incremented and or-ed with the top bit: next_mark 3 gives 0x80000003. Zero
// and duplicate members are dropped by Add.
std::uint32_t NewMark(const std::vector<std::uint32_t>& members) {
    const std::uint32_t id = kMarkBit | S().next_mark++;
    kslib::MarkSet& m = S().marks[id];
    for (std::uint32_t h : members) m.Add(h);
    return id;
}

// temp_too widens the lookup from drawing elements to every element Get knows. Handle 0 yields
// nullptr without a fault.
Node* Element(std::uint32_t h, const char* call, bool temp_too = false) {
    Node* n = temp_too ? Db().Get(h) : Db().GetDrawing(h);
    if (n == nullptr && h != 0) kslib::Fault(std::string(call) + ": unknown or deleted handle " + std::to_string(h));
    return n;
}

// Every call that alters the drawing sets this flag. Only successful changes reach it.
void Changed() { S().zumen_flag = 1; }

}  // namespace

// ---------------------------------------------------------------------------------
// Elements

std::uint32_t KsGET_ELEMENT(std::uint32_t handle, std::int32_t position, KsElement* rec) {
    // Three modes. With handle 0, the position-th element from the start is returned, counting
    // from 1 (position 3 takes First and then two Next steps). With position 0, the handle itself
    // is returned, temporary elements included. Otherwise the walk takes position steps onward
    // from the handle; a negative position takes no step and returns the handle.
    if (rec == nullptr) return 0;
    kslib::Database& db = Db();  // once: the export walks every element through here
    Node* n = nullptr;
    if (handle == 0) {
        if (position < 1) return 0;
        n = db.First();
        for (std::int32_t i = 1; i < position && n != nullptr; ++i) n = db.Next(n);
    } else if (position == 0) {
        n = Element(handle, "KsGET_ELEMENT", true);
    } else {
        Node* cur = Element(handle, "KsGET_ELEMENT");
        n = cur;
        for (std::int32_t i = 0; i < position && n != nullptr; ++i) n = db.Next(n);
        if (position == 1) kslib::WalkStep();
    }
    if (n == nullptr) return 0;
    *rec = n->rec;
    return kslib::Database::HandleOf(n);
}

std::uint32_t KsAPD_ELEMENT(const KsElement* rec) {
    if (rec == nullptr) return 0;
    // Both figure-group record types are refused here.
    if (rec->type == KS_FGRPREF || rec->type == KS_FGRPDEF) {
        kslib::Fault("KsAPD_ELEMENT: figure groups are made by the host, not appended");
        return 0;
    }
    Node* n = Db().Append(*rec);
    if (n == nullptr) {
        kslib::Fault("KsAPD_ELEMENT: record refused (type " + std::to_string(rec->type) +
                     (rec->type == KS_TEXT ? ", or characters outside the low arena)" : ")"));
        return 0;
    }
    Changed();
    const std::uint32_t h = kslib::Database::HandleOf(n);
    // The entry carries the record as stored in the node, not the caller's copy.
    kslib::Entry().Str("call", "KsAPD_ELEMENT").Str("element", kslib::L(h)).Record("record", n->rec).Done();
    return h;
}

// The mode argument is ignored. The flag and the entry follow only an accepted change.
std::int32_t KsCHG_ELEMENT(std::uint32_t handle, std::int32_t /*mode*/, const KsElement* rec) {
    Node* n = Element(handle, "KsCHG_ELEMENT");
    if (n == nullptr || rec == nullptr) return 0;
    if (!Db().Change(n, *rec)) {
        kslib::Fault("KsCHG_ELEMENT: record refused for " + kslib::L(handle));
        return 0;
    }
    Changed();
    kslib::Entry().Str("call", "KsCHG_ELEMENT").Str("element", kslib::L(handle)).Record("record", n->rec).Done();
    return 1;
}

std::int32_t KsDEL_ELEMENT(std::uint32_t handle, std::int32_t /*mode*/) {
    Node* n = Element(handle, "KsDEL_ELEMENT");
    if (n == nullptr) return 0;
    // The entry is written while the node still exists. The handle is then also dropped from the
    // highlighted set.
    kslib::Entry().Str("call", "KsDEL_ELEMENT").Str("element", kslib::L(handle)).Done();
    Db().Delete(n);
    S().highlighted.erase(handle);
    Changed();
    return 1;
}

// Mark members that are no longer drawing elements are skipped, and the mark itself stays
// allocated. The call answers 1 even when nothing was deleted, but the drawing counts as changed
// only if something was.
std::int32_t KsDEL_ELMS(std::uint32_t mark) {
    kslib::MarkSet* m = Mark(mark, "KsDEL_ELMS");
    if (m == nullptr) return 0;
    nlohmann::json gone = nlohmann::json::array();
    for (std::uint32_t h : m->Members()) {
        Node* n = Db().GetDrawing(h);
        if (n == nullptr) continue;
        gone.push_back(kslib::L(h));
        Db().Delete(n);
        S().highlighted.erase(h);
    }
    kslib::Record("KsDEL_ELMS", {{"elements", gone}});
    if (!gone.empty()) Changed();
    return 1;
}

std::int32_t KsCalcElemRect(std::uint32_t handle, double* rect) {
    Node* n = Element(handle, "KsCalcElemRect", true);
    if (n == nullptr || rect == nullptr) return 0;
    kslib::Rect r{};
    if (!Db().Extents(n, &r)) return 0;
    // The order is min_x, max_y, max_x, min_y, the same corner order KsSERCH_EW takes.
    rect[0] = r.min_x;
    rect[1] = r.max_y;
    rect[2] = r.max_x;
    rect[3] = r.min_y;
    return 1;
}

// ---------------------------------------------------------------------------------
// Companions

std::uint32_t KsGET_TAGVALUE(std::uint32_t handle) {
    if (Element(handle, "KsGET_TAGVALUE") == nullptr) return 0;
    const kslib::Companions* c = Db().FindCompanions(handle);
    // A missing companion record reads as tag 0, the same as a stored 0.
    return c == nullptr ? 0 : c->tag;
}

std::int32_t KsSET_TAGVALUE(std::uint32_t handle, std::uint32_t value) {
    if (Element(handle, "KsSET_TAGVALUE") == nullptr) return 0;
    // Unlike FindCompanions, CompanionsOf yields a reference that can be written.
    Db().CompanionsOf(handle).tag = value;
    return 1;
}

std::int32_t KsGET_EXBUF(std::uint32_t handle, void* buf) {
    if (Element(handle, "KsGET_EXBUF") == nullptr || buf == nullptr) return 0;
    const kslib::Companions* c = Db().FindCompanions(handle);
    if (c == nullptr || !c->has_exbuf) return 0;
    // Exactly KS_EXBUF_SIZE bytes are copied in each direction, so the caller's buffer must hold
    // that many.
    std::memcpy(buf, c->exbuf.data(), KS_EXBUF_SIZE);
    return static_cast<std::int32_t>(KS_EXBUF_SIZE);
}

std::int32_t KsSET_EXBUF(std::uint32_t handle, const void* buf) {
    if (Element(handle, "KsSET_EXBUF") == nullptr || buf == nullptr) return 0;
    kslib::Companions& c = Db().CompanionsOf(handle);
    c.has_exbuf = true;
    c.exbuf.assign(static_cast<const unsigned char*>(buf), static_cast<const unsigned char*>(buf) + KS_EXBUF_SIZE);
    return 1;
}

std::int32_t KsGET_FTAGSTR(std::uint32_t handle, char* buf) {
    if (Element(handle, "KsGET_FTAGSTR") == nullptr || buf == nullptr) return 0;
    const kslib::Companions* c = Db().FindCompanions(handle);
    if (c == nullptr || !c->has_tagstr) return 0;
    // Copies the text with its terminator and returns the length including it: "AB" returns 3.
    std::memcpy(buf, c->tagstr.c_str(), c->tagstr.size() + 1);
    return static_cast<std::int32_t>(c->tagstr.size()) + 1;
}

std::int32_t KsSET_FTAGSTR(std::uint32_t handle, const char* text) {
    if (Element(handle, "KsSET_FTAGSTR") == nullptr || text == nullptr) return 0;
    kslib::Companions& c = Db().CompanionsOf(handle);
    c.has_tagstr = true;
    // strnlen stops at the terminator or after KS_FTAGSTR_SIZE - 1 characters. A stored string
    // plus its terminator therefore always fits KS_FTAGSTR_SIZE bytes.
    c.tagstr.assign(text, strnlen(text, KS_FTAGSTR_SIZE - 1));
    return 1;
}

std::uint32_t KsGET_EXTTAGVALUE(std::uint32_t handle, std::int32_t number) {
    if (Element(handle, "KsGET_EXTTAGVALUE") == nullptr) return 0;
    const kslib::Companions* c = Db().FindCompanions(handle);
    if (c == nullptr) return 0;
    auto it = c->exttags.find(number);
    // An unset number reads as 0.
    return it == c->exttags.end() ? 0 : it->second;
}

std::int32_t KsSET_EXTTAGVALUE(std::uint32_t handle, std::int32_t number, std::uint32_t value) {
    if (Element(handle, "KsSET_EXTTAGVALUE") == nullptr) return 0;
    Db().CompanionsOf(handle).exttags[number] = value;
    return 1;
}

// ---------------------------------------------------------------------------------
// Marks

std::uint32_t KsMARK_MAKE() { return NewMark({}); }

std::int32_t KsMARK_FREE(std::uint32_t mark) {
    if (Mark(mark, "KsMARK_FREE") == nullptr) return 0;
    // Only the mark is discarded; the elements it lists are untouched.
    S().marks.erase(mark);
    return 1;
}

std::int32_t KsSET_MARKINDEX(std::uint32_t mark, std::uint32_t handle) {
    kslib::MarkSet* m = Mark(mark, "KsSET_MARKINDEX");
    // Temporary elements may be marked. The answer is 1 even when the handle was already a member.
    if (m == nullptr || Element(handle, "KsSET_MARKINDEX", true) == nullptr) return 0;
    m->Add(handle);
    return 1;
}

std::uint32_t KsGET_MARKINDEX(std::uint32_t mark, std::uint32_t previous) {
    kslib::MarkSet* m = Mark(mark, "KsGET_MARKINDEX");
    // Pass 0 to get the first member, then each result to get the next, until 0.
    return m == nullptr ? 0 : m->After(previous);
}

std::int32_t KsDEL_MARKINDEX(std::uint32_t mark, std::uint32_t handle) {
    kslib::MarkSet* m = Mark(mark, "KsDEL_MARKINDEX");
    // Answers 0 for a non-member or a handle already removed.
    return (m != nullptr && m->Remove(handle)) ? 1 : 0;
}

// The EXTR calls are aliases of the INDEX calls on the same mark.
std::int32_t KsSET_MARKEXTR(std::uint32_t mark, std::uint32_t handle) { return KsSET_MARKINDEX(mark, handle); }
std::uint32_t KsGET_MARKEXTR(std::uint32_t mark, std::uint32_t previous) { return KsGET_MARKINDEX(mark, previous); }
std::int32_t KsDEL_MARKEXTR(std::uint32_t mark, std::uint32_t handle) { return KsDEL_MARKINDEX(mark, handle); }

std::int32_t KsCOUNT_MARKINDEX(std::uint32_t mark) {
    kslib::MarkSet* m = Mark(mark, "KsCOUNT_MARKINDEX");
    return m == nullptr ? 0 : static_cast<std::int32_t>(m->Count());
}

std::int32_t KsMARK_CEHCK(std::uint32_t mark, std::uint32_t handle) {
    kslib::MarkSet* m = Mark(mark, "KsMARK_CEHCK");
    return (m != nullptr && m->Contains(handle)) ? 1 : 0;
}

// Takes the host selection, drops handles that no longer resolve in the drawing, and clears the
// selection in every case. A second call therefore answers 0 until something is selected again. No
// mark is created for an empty result.
std::uint32_t KsGET_SYSTEMMARK() {
    std::vector<std::uint32_t> live;
    for (std::uint32_t h : Db().selection)
        if (Db().GetDrawing(h) != nullptr) live.push_back(h);
    Db().selection.clear();
    if (live.empty()) return 0;
    nlohmann::json names = nlohmann::json::array();
    for (std::uint32_t h : live) names.push_back(kslib::L(h));
    kslib::Record("KsGET_SYSTEMMARK", {{"elements", names}});
    return NewMark(live);
}

// ---------------------------------------------------------------------------------
// Search and layers

std::int32_t KsSET_SERCHMASK(const KsSerchMask* mask) {
    if (mask == nullptr) return 0;
    // From here on CurrentMask returns this copy instead of the default.
    S().mask = *mask;
    S().mask_set = true;
    return 1;
}

namespace kslib {

// The mask in force: the command's, or until it sets one, every element.
const KsSerchMask& CurrentMask() {
    // The default is built once, on first use, with every type, block and layer bit set.
    static KsSerchMask all = [] {
        KsSerchMask m{};
        m.kind = 3;
        m.type_bits = 0xffffffffu;
        m.block_bits = 0xffff;
        for (auto& w : m.layer_bits) w = 0xffff;
        return m;
    }();
    return S().mask_set ? S().mask : all;
}

std::uint32_t SearchMark(const Rect& r) {
    std::vector<std::uint32_t> found = Db().Search(r, CurrentMask());
    // No mark is created for an empty search; 0 stands for nothing found.
    return found.empty() ? 0 : NewMark(found);
}

}  // namespace kslib

std::uint32_t KsSERCH_EW(double min_x, double max_y, double max_x, double min_y) {
    // The corners are normalised, so they may be given in either order: (10, 0, 0, 5) searches x
    // 0..10 and y 0..5. The record keeps the arguments as passed.
    kslib::Rect r{std::min(min_x, max_x), std::max(min_y, max_y), std::max(min_x, max_x), std::min(min_y, max_y)};
    const std::uint32_t mark = kslib::SearchMark(r);
    kslib::Record("KsSERCH_EW", {{"rect", {min_x, max_y, max_x, min_y}},
                                 {"found", mark == 0 ? 0 : S().marks[mark].Count()}});
    return mark;
}

namespace kshost {
std::vector<std::uint32_t> SearchWithoutIndex(double min_x, double max_y, double max_x, double min_y) {
    // The same normalisation as KsSERCH_EW, but it scans without the index and returns the handles
    // instead of making a mark.
    const kslib::Rect r{std::min(min_x, max_x), std::max(min_y, max_y), std::max(min_x, max_x), std::min(min_y, max_y)};
    return Db().ScanSearch(r, kslib::CurrentMask());
}
}  // namespace kshost

std::uint32_t KsSERCH_TAGSTR(const char* text) {
    if (text == nullptr) return 0;
    std::vector<std::uint32_t> found;
    // Every element is visited and compared exactly with its tag string; elements without one
    // never match.
    for (Node* n = Db().First(); n != nullptr; n = Db().Next(n)) {
        const std::uint32_t h = kslib::Database::HandleOf(n);
        const kslib::Companions* c = Db().FindCompanions(h);
        if (c != nullptr && c->has_tagstr && c->tagstr == text) found.push_back(h);
    }
    return found.empty() ? 0 : NewMark(found);
}

std::int32_t KsGET_DB_LAY(void* record) {
    if (record == nullptr) return 0;
    auto* b = static_cast<unsigned char*>(record);
    // The whole record is zeroed first, so unused bytes, and the tail of each name slot, read as
    // zero.
    std::memset(b, 0, KS_DBLAY_SIZE);
    const kslib::Database& db = Db();
    const std::uint16_t cur = db.current_layer;
    std::memcpy(b, &cur, 2);
    // Layer number block * 16 + k is bit k of its block's word, so layer 18 is bit 2 of block 1. A
    // layer counts as searchable only while it is also visible. The words are copied in native
    // byte order.
    for (int block = 0; block < 16; ++block) {
        std::uint16_t vis = 0, search = 0;
        for (int k = 0; k < 16; ++k) {
            const kslib::Layer& l = db.layers[block * 16 + k];
            if (l.visible) vis = static_cast<std::uint16_t>(vis | (1u << k));
            if (l.visible && l.searchable) search = static_cast<std::uint16_t>(search | (1u << k));
        }
        std::memcpy(b + KS_DBLAY_VISIBLE_OFFSET + 2 * block, &vis, 2);
        std::memcpy(b + KS_DBLAY_SEARCH_OFFSET + 2 * block, &search, 2);
    }
    for (int n = 0; n < 256; ++n) {
        const std::string& name = db.layers[n].name;
        // Each name gets a 32-byte slot with at most 31 characters, so the zero fill always
        // terminates it.
        std::memcpy(b + KS_DBLAY_NAMES_OFFSET + 32 * n, name.data(), std::min<std::size_t>(name.size(), 31));
    }
    return 1;
}

// ---------------------------------------------------------------------------------
// Groups and figure groups

std::uint32_t KsGET_FIRSTMEMBER(std::uint32_t group) {
    Node* g = Element(group, "KsGET_FIRSTMEMBER");
    if (g == nullptr || !kslib::IsGroup(g->rec.type)) return 0;
    // Non-group elements answer 0.
    return g->first_child;
}

std::uint32_t KsGET_NEXTMEMBER(std::uint32_t handle) {
    Node* n = Element(handle, "KsGET_NEXTMEMBER");
    if (n == nullptr) return 0;
    Node* parent = Db().Get(n->parent);
    // Answers only for a member whose parent is a group.
    if (parent == nullptr || !kslib::IsGroup(parent->rec.type)) return 0;
    return kslib::Database::HandleOf(Db().FlatNext(n));
}

std::int32_t KsGET_MEMBERCOUNT(std::uint32_t group) {
    Node* g = Element(group, "KsGET_MEMBERCOUNT");
    if (g == nullptr || !kslib::IsGroup(g->rec.type)) return 0;
    return static_cast<std::int32_t>(g->member_count);
}

std::uint32_t KsMAKE_GRP(std::uint32_t mark) {
    kslib::MarkSet* m = Mark(mark, "KsMAKE_GRP");
    if (m == nullptr) return 0;
    Node* g = Db().MakeGroup(m->Members());
    if (g == nullptr) return 0;
    Changed();
    const std::uint32_t h = kslib::Database::HandleOf(g);
    nlohmann::json names = nlohmann::json::array();
    // The member names are read by following the next links from first_child. The mark stays
    // allocated.
    for (std::uint32_t c = g->first_child; c != 0; c = KsLowPtr<Node>(c)->next) names.push_back(kslib::L(c));
    kslib::Record("KsMAKE_GRP", {{"group", kslib::L(h)}, {"members", names}});
    return h;
}

std::uint32_t KsGET_FGRPHEADER(std::uint32_t reference) {
    Node* r = Element(reference, "KsGET_FGRPHEADER");
    if (r == nullptr || r->rec.type != KS_FGRPREF) return 0;
    // The reference's link is returned only while it still resolves, temporary elements included.
    return Db().Get(r->link) != nullptr ? r->link : 0;
}

std::uint32_t KsGET_FGRPMEMBER(std::uint32_t handle) {
    Node* n = Element(handle, "KsGET_FGRPMEMBER");
    if (n == nullptr) return 0;
    // On a definition this answers its first member. On a member of a definition it answers the
    // following member, so repeated calls walk the definition. Anything else gives 0.
    if (n->rec.type == KS_FGRPDEF) return n->first_child;
    Node* parent = Db().Get(n->parent);
    if (parent == nullptr || parent->rec.type != KS_FGRPDEF) return 0;
    return n->next;
}

// ---------------------------------------------------------------------------------
// Drawing header and raster background

std::int32_t KsGET_DB_HEAD(KsDbHead* head) {
    if (head == nullptr) return 0;
    *head = Db().head;
    return 1;
}

std::int32_t VwRst_CHKRSTR() { return Db().has_raster ? 1 : 0; }

std::int32_t VwRst_SYSINFO(KsRstSysInfo* info) {
    if (info == nullptr || !Db().has_raster) return 0;
    // The descriptor is allocated once in the low arena and then reused. Each call refreshes it
    // from the current raster and hands out its low address.
    if (S().raster_desc == nullptr) S().raster_desc = static_cast<KsRasterDesc*>(KsLowAlloc(sizeof(KsRasterDesc)));
    if (S().raster_desc == nullptr) return 0;
    *S().raster_desc = Db().raster;
    std::memset(info, 0, sizeof *info);
    info->size = sizeof *info;
    info->has_raster = 1;
    info->desc = KsLowAddr(S().raster_desc);
    return 1;
}
