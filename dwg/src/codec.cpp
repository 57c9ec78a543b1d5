// R13 (AC1012) file layout:
//
//   file header   "AC1012", code page, section locators (header variables, classes, object
//                 map), CRC, sentinel
//   variables     sentinel, RL size, bit-coded variables (fields.h: VisitHeader), CRC, sentinel
//   classes       sentinel, RL size, class records, CRC, sentinel, RL 0
//   objects       each: MS size, bit-coded data then its handle stream, RS CRC
//   object map    pages of (UMC handle delta, MC offset delta) with a big-endian size and
//                 CRC; the last page is empty
//   second header sentinel, section locators and control-object handles again, CRC, sentinel
//
// Handles are given out in writing order, so the objects lie in the file sorted by handle
// and the map is sorted as it must be.
#include "codec.h"
#include "extents.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace txdwg {

namespace {

using Sentinel = std::uint8_t[16];
constexpr Sentinel kFileHeaderEnd = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                     0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
constexpr Sentinel kVarsBegin = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                 0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr Sentinel kVarsEnd = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                               0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
constexpr Sentinel kClassBegin = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                  0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr Sentinel kClassEnd = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
constexpr Sentinel kSecondBegin = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                   0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
constexpr Sentinel kSecondEnd = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                 0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};

constexpr std::uint16_t kCrcSeed = 0xC0C1;
constexpr std::size_t kLocatorStart = 0x19;
constexpr unsigned kSections = 3;     // header variables, classes, object map
constexpr unsigned kMaxLocators = 6;  // real files carry up to three more
constexpr std::size_t kMapPageLimit = 2030;  // page data bytes before a page is closed

void PutSentinel(std::vector<std::uint8_t>& out, const Sentinel& s) {
    out.insert(out.end(), s, s + 16);
}
void PutRS(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void PutRL(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutRS(out, std::uint16_t(v));
    PutRS(out, std::uint16_t(v >> 16));
}
void SetRL(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
std::uint32_t GetRL(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// ---- visitors --------------------------------------------------------------------------
// An object's handle stream, kept as references until the object's data is complete; then
// written after it.
struct HandleList {
    std::vector<HandleRef> refs;  // the first `count`
    std::size_t count = 0;
    TXDWG_HOT_INLINE void h(std::uint8_t code, std::uint32_t value) {
        if (count == refs.size()) refs.resize(count ? 2 * count : 16);
        refs[count++] = {code, value};
    }
    void clear() { count = 0; }
};

// HS: the object's HandleList, or the data's own BitWriter (header variables).
template <class HS>
struct WriteVisitor {
    BitWriter& d;
    HS& hs;
    static bool reading() { return false; }
    static bool count_ok(std::int64_t, unsigned) { return true; }
    void b(const char*, bool& v, int) { d.b(v); }
    void bb(const char*, std::uint8_t& v, int) { d.bb(v); }
    void bits4(const char*, std::uint8_t& v, int) { d.bits4(v); }
    void rc(const char*, std::uint8_t& v, int) { d.rc(v); }
    void bs(const char*, std::int16_t& v, int) { d.bs(v); }
    void bl(const char*, std::int32_t& v, int) { d.bl(v); }
    void bd(const char*, double& v, int) { d.bd(v); }
    void rd(const char*, double& v, int) { d.rd(v); }
    void rd2(const char*, Vec2& v, int) { d.rd2(v); }
    void bd3(const char*, Vec3& v, int) { d.bd3(v); }
    void tv(const char*, std::string& v, int) { d.tv(v); }
    void bytes(const char*, std::uint8_t* p, std::size_t n) { d.raw(p, n); }
    void h(const char*, std::uint32_t& v, std::uint8_t code, int) { hs.h(code, v); }
};

// The value a handle reference stands for: codes 6 and 8 are the referring object's
// handle plus and minus one, codes A and C add and subtract their value (R14 writers use
// them); every other code carries the value itself.
std::uint32_t Abs(const HandleRef& r, std::uint32_t own) {
    switch (r.code) {
    case 6: return own + 1;
    case 8: return own - 1;
    case 0xA: return own + r.value;
    case 0xC: return own - r.value;
    default: return r.value;
    }
}

struct ReadVisitor {
    BitReader& d;
    BitReader& hs;
    std::uint32_t own = 0;  // handle of the object read (relative references)
    static bool reading() { return true; }
    // A count read from the file is believed only when that many items of at least
    // `min_bits` each fit in what is left of the object.
    bool count_ok(std::int64_t n, unsigned min_bits) {
        if (n < 0 || std::uint64_t(n) * min_bits > d.remaining() + hs.remaining()) {
            d.fail();
            return false;
        }
        return true;
    }
    void b(const char*, bool& v, int) { v = d.b(); }
    void bb(const char*, std::uint8_t& v, int) { v = std::uint8_t(d.bb()); }
    void bits4(const char*, std::uint8_t& v, int) { v = std::uint8_t(d.bits4()); }
    void rc(const char*, std::uint8_t& v, int) { v = d.rc(); }
    void bs(const char*, std::int16_t& v, int) { v = d.bs(); }
    void bl(const char*, std::int32_t& v, int) { v = d.bl(); }
    void bd(const char*, double& v, int) { v = d.bd(); }
    void rd(const char*, double& v, int) { v = d.rd(); }
    void rd2(const char*, Vec2& v, int) { v = d.rd2(); }
    void bd3(const char*, Vec3& v, int) { v = d.bd3(); }
    void tv(const char*, std::string& v, int) { v = d.tv(); }
    void bytes(const char*, std::uint8_t* p, std::size_t n) { d.raw(p, n); }
    void h(const char*, std::uint32_t& v, std::uint8_t, int) { v = Abs(hs.h(), own); }
};

// ---- objects as read: where their parts lie ---------------------------------------------
// The parts of an object of a file read: the data bits are copied as they are when the
// object is written back, only its handle stream is rebuilt.
struct ObjectParts {
    bool ok = false;
    const std::uint8_t* data = nullptr;  // after the MS size
    std::size_t size = 0;
    std::size_t eed_from = 0, eed_to = 0;  // extended data, its closing zero size included
    std::uint32_t bitsize = 0;
    std::size_t bitsize_at = 0;  // where the RL of the data size lies
    bool entity = false;
    std::uint8_t entmode = 0;
    std::int32_t reactors = 0;
    bool bylayerlt = true, nolinks = false;
    std::size_t nolinks_bit = 0;
    std::vector<HandleRef> handles;  // the whole handle stream
};

ObjectParts Parts(const ParsedFile& f, const std::uint8_t* bytes, const ParsedObject& o) {
    ObjectParts p;
    BitReader head(bytes + o.offset, 4);
    head.ms();
    p.data = bytes + o.offset + head.pos() / 8;
    p.size = o.size;
    BitReader d(p.data, p.size);
    d.bs();
    d.h();
    p.eed_from = d.pos();
    for (;;) {
        std::uint16_t eed = std::uint16_t(d.bs());
        if (eed == 0 || !d.ok()) break;
        d.h();
        for (unsigned i = 0; i < eed && d.ok(); ++i) d.rc();
    }
    p.eed_to = d.pos();
    p.entity = IsEntityType(f, o.type);
    if (p.entity && d.b()) {
        std::uint32_t n = d.rl();
        for (std::uint32_t i = 0; i < n && d.ok(); ++i) d.rc();
    }
    p.bitsize_at = d.pos();
    p.bitsize = d.rl();
    if (p.entity) {
        p.entmode = std::uint8_t(d.bb());
        p.reactors = d.bl();
        p.bylayerlt = d.b();
        p.nolinks_bit = d.pos();
        p.nolinks = d.b();
    } else {
        p.reactors = d.bl();
    }
    BitReader hs(p.data, p.size);
    hs.seek(p.bitsize);
    while (hs.ok() && hs.remaining() >= 8) {
        HandleRef r = hs.h();
        if (!hs.ok()) break;
        p.handles.push_back(r);
    }
    p.ok = d.ok() && p.reactors >= 0;
    return p;
}

// ---- writer ----------------------------------------------------------------------------
struct Handles {
    std::uint32_t next = 1;
    std::uint32_t take() { return next++; }
};

struct BlockHandles {
    std::uint32_t header = 0, block = 0, endblk = 0;
    std::vector<std::uint32_t> ents;  // first handle of each entity (POLYLINE: its own)
};

class Writer {
public:
    // With a sink, the image goes to it front to back; without, run() returns it. The
    // entities of `stream` end the model space.
    Writer(const Drawing& d, const ByteSink* sink, const TemplateSource* tpl = nullptr,
           std::vector<std::string>* notes = nullptr, const EntityStream* stream = nullptr)
        : d_(d), tpl_(tpl && tpl->file && tpl->bytes ? tpl : nullptr), notes_(notes),
          stream_(stream), sink_(sink) {}
    std::vector<std::uint8_t> run();

private:
    friend struct EntityStream::Encoder;
    // ---- writing over a template (pass-through) ----
    const ParsedObject* tpl_object(std::uint32_t h) const {
        if (!tpl_) return nullptr;
        auto it = tpl_->file->objects.find(h);
        return it == tpl_->file->objects.end() ? nullptr : &it->second;
    }
    void note(std::string s) {
        if (notes_) notes_->push_back(std::move(s));
    }
    void refs_tpl();
    void assign_handles_tpl();
    void assign_block_tpl(const Block& b, BlockHandles& bh);
    void choose_left_out();
    void write_objects_tpl();
    void write_template_object(const ParsedObject& o, bool relink, std::uint32_t prev, std::uint32_t next);
    // `tail_next`: what follows the block's last entity (the stream's first), 0 for nothing.
    void write_chain_tpl(const Block& b, const BlockHandles& bh, std::uint8_t entmode,
                         std::uint32_t tail_next = 0);
    std::vector<std::uint32_t> chain_order(const Block& b, const BlockHandles& bh) const;
    void emit_object();
    std::set<std::uint32_t> left_out_, covered_;
    const BlockHeaderRec* template_header(const Block& b) const {
        const ParsedObject* o = b.handle ? tpl_object(b.handle) : nullptr;
        return o ? std::get_if<BlockHeaderRec>(&o->rec) : nullptr;
    }
    std::uint32_t template_first(const Block& b) const {
        const BlockHeaderRec* x = template_header(b);
        return x ? x->first : 0;
    }
    std::uint32_t template_last(const Block& b) const {
        const BlockHeaderRec* x = template_header(b);
        return x ? x->last : 0;
    }

    void assign_handles();
    void assign_block(const Block& b, BlockHandles& bh);
    void write_objects();
    // `carry`: an object of the template written anew keeps its extended data, reactors
    // and extension dictionary.
    void begin_object(std::uint16_t type, std::uint32_t handle, bool entity);
    void carry_prefix(std::uint32_t handle, std::uint32_t owner);
    void end_object();
    void write_table_object_start(std::uint16_t type, std::uint32_t handle, std::uint32_t owner);
    void write_controls();
    void write_entries();
    void write_block(const Block& b, const BlockHandles& bh, std::uint8_t entmode);
    void write_entity_common(std::uint16_t type, std::uint32_t handle, const Entity& e,
                             std::uint8_t entmode, std::uint32_t owner, std::uint32_t prev,
                             std::uint32_t next);
    void write_entity(const Entity& e, std::uint32_t handle, std::uint8_t entmode,
                      std::uint32_t owner, std::uint32_t prev, std::uint32_t next);
    std::uint32_t layer_handle(std::int16_t i) const;
    std::uint32_t block_header_handle(std::int16_t i) const;
    std::vector<std::uint8_t> header_section();
    void classes_section(std::vector<std::uint8_t>& out);
    void object_map(std::vector<std::uint8_t>& out);
    void second_header(std::vector<std::uint8_t>& out, const std::uint32_t (&loc)[3][2]);

    const Drawing& d_;
    const TemplateSource* tpl_ = nullptr;
    std::vector<std::string>* notes_ = nullptr;
    const EntityStream* stream_ = nullptr;  // saving: the model space's encoded entities
    const ByteSink* sink_ = nullptr;
    // Encoding entities ahead of the save: objects go here, block numbers resolve there.
    EncodedObjects* enc_ = nullptr;
    EntityStream* enc_blocks_ = nullptr;
    std::vector<std::uint8_t> obj_;
    Handles h_;
    HeaderRefs r_;
    std::vector<std::uint32_t> layer_h_, style_h_, ltype_h_, vport_h_, appid_h_, dimstyle_h_;
    BlockHandles ms_, ps_;
    std::vector<BlockHandles> blocks_;
    std::size_t pos() const { return flushed_ + out_.size(); }

    std::size_t flushed_ = 0;  // bytes of the file before out_
    std::size_t stream_base_ = 0;  // where the stream's objects start in the file
    std::vector<std::uint8_t> out_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> map_;  // handle, offset
    BitWriter data_;
    HandleList hdl_;
    std::size_t bitsize_pos_ = 0;
    std::uint32_t cur_handle_ = 0;
};

void Writer::assign_handles() {
    r_.block_ctrl = h_.take();
    r_.layer_ctrl = h_.take();
    r_.style_ctrl = h_.take();
    r_.ltype_ctrl = h_.take();
    r_.view_ctrl = h_.take();
    r_.ucs_ctrl = h_.take();
    r_.vport_ctrl = h_.take();
    r_.appid_ctrl = h_.take();
    r_.dimstyle_ctrl = h_.take();
    r_.vx_ctrl = h_.take();
    r_.dict_named = h_.take();
    r_.dict_group = h_.take();
    r_.dict_mlinestyle = h_.take();
    r_.ltype_bylayer = h_.take();
    r_.ltype_byblock = h_.take();
    for (std::size_t i = 0; i < d_.linetypes.size(); ++i) ltype_h_.push_back(h_.take());
    for (std::size_t i = 0; i < d_.layers.size(); ++i) layer_h_.push_back(h_.take());
    for (std::size_t i = 0; i < d_.styles.size(); ++i) style_h_.push_back(h_.take());
    for (std::size_t i = 0; i < d_.vports.size(); ++i) vport_h_.push_back(h_.take());
    for (std::size_t i = 0; i < d_.appids.size(); ++i) appid_h_.push_back(h_.take());
    for (std::size_t i = 0; i < d_.dimstyles.size(); ++i) dimstyle_h_.push_back(h_.take());
    // Headers of every block first (entities refer to them), then each block's objects.
    ms_.header = h_.take();
    ps_.header = h_.take();
    blocks_.resize(d_.blocks.size());
    for (auto& bh : blocks_) bh.header = h_.take();
    assign_block(d_.model_space, ms_);
    assign_block(d_.paper_space, ps_);
    for (std::size_t i = 0; i < d_.blocks.size(); ++i) assign_block(d_.blocks[i], blocks_[i]);
    r_.handseed = h_.next;
    r_.ms_block = ms_.header;
    r_.ps_block = ps_.header;
    auto find_lt = [&](const char* name) -> std::uint32_t {
        for (std::size_t i = 0; i < d_.linetypes.size(); ++i)
            if (d_.linetypes[i].name == name) return ltype_h_[i];
        return 0;
    };
    r_.ltype_continuous = find_lt("CONTINUOUS");
    r_.clayer = layer_h_.empty() ? 0 : layer_h_[0];
    r_.textstyle = style_h_.empty() ? 0 : style_h_[0];
    r_.celtype = r_.ltype_bylayer;
    r_.dimstyle = dimstyle_h_.empty() ? 0 : dimstyle_h_[0];
    r_.dimtxsty = r_.textstyle;
}

void Writer::assign_block(const Block& b, BlockHandles& bh) {
    bh.block = h_.take();
    bh.ents.reserve(b.entities.size());
    for (const auto& e : b.entities) {
        // A polyline's vertices take the handles just below its own and its SEQEND the
        // one just above (see write_entity).
        if (e->type == OT_POLYLINE_2D)
            h_.next += std::uint32_t(static_cast<const PolylineEnt&>(*e).vertices.size());
        bh.ents.push_back(h_.take());
        if (e->type == OT_POLYLINE_2D) h_.take();
    }
    bh.endblk = h_.take();
}

std::uint32_t Writer::layer_handle(std::int16_t i) const {
    if (i < 0 || std::size_t(i) >= layer_h_.size()) return layer_h_.empty() ? 0 : layer_h_[0];
    return layer_h_[std::size_t(i)];
}

std::uint32_t Writer::block_header_handle(std::int16_t i) const {
    if (enc_blocks_ && i >= 0) return enc_blocks_->block_handle(std::size_t(i));
    if (i < 0 || std::size_t(i) >= blocks_.size())
        throw std::runtime_error("an entity refers to block number " + std::to_string(i) +
                                 ", which the drawing does not have");
    return blocks_[std::size_t(i)].header;
}

void Writer::begin_object(std::uint16_t type, std::uint32_t handle, bool entity) {
    data_.clear();
    hdl_.clear();
    cur_handle_ = handle;
    data_.bs(type);
    data_.h(0, handle);
    data_.bs(0);  // no extended data
    if (entity) data_.b(false);  // no preview graphics
    bitsize_pos_ = data_.bit_size();
    data_.rl(0);
}

void Writer::end_object() {
    data_.patch_rl(bitsize_pos_, std::uint32_t(data_.bit_size()));
    emit_object();
}

void Writer::emit_object() {
    for (std::size_t i = 0; i < hdl_.count; ++i) data_.h(hdl_.refs[i].code, hdl_.refs[i].value);
    data_.pad_to_byte();
    std::vector<std::uint8_t>& out = enc_ ? obj_ : out_;
    std::size_t start = 0;
    if (!enc_) {
        if (pos() > 0xFFFFFFF0u) throw std::runtime_error("the drawing would exceed 4 GB");
        map_.emplace_back(cur_handle_, std::uint32_t(pos()));
        start = out.size();
    }
    // MS size, the data, the CRC of both
    std::size_t size = data_.byte_size();
    std::size_t head = size > 0x7FFF ? 4 : 2;
    std::size_t total = head + size + 2;
    if (out.size() < start + total) out.resize(start + total);
    std::uint8_t* p = out.data() + start;
    if (head == 4) {
        std::uint32_t lo = (size & 0x7FFFu) | 0x8000u, hi = std::uint32_t(size >> 15);
        p[0] = std::uint8_t(lo);
        p[1] = std::uint8_t(lo >> 8);
        p[2] = std::uint8_t(hi);
        p[3] = std::uint8_t(hi >> 8);
    } else {
        p[0] = std::uint8_t(size);
        p[1] = std::uint8_t(size >> 8);
    }
    std::memcpy(p + head, data_.data(), size);
    std::uint16_t crc = Crc16(kCrcSeed, p, head + size);
    p[head + size] = std::uint8_t(crc);
    p[head + size + 1] = std::uint8_t(crc >> 8);
    if (enc_) enc_->add(cur_handle_, p, total);
}

void Writer::write_table_object_start(std::uint16_t type, std::uint32_t handle,
                                      std::uint32_t owner) {
    if (tpl_object(handle)) {
        begin_object(type, handle, false);
        carry_prefix(handle, owner);
        return;
    }
    begin_object(type, handle, false);
    data_.bl(0);  // reactors
    hdl_.h(4, owner);
    hdl_.h(3, 0);  // no extension dictionary
}

// A template object written anew: its extended data, reactors and extension dictionary
// as read (references to objects left out become null). Called right after begin_object.
void Writer::carry_prefix(std::uint32_t handle, std::uint32_t owner) {
    const ParsedObject* o = tpl_object(handle);
    ObjectParts p = Parts(*tpl_->file, tpl_->bytes, *o);
    if (!p.ok || std::size_t(p.reactors) + 2 > p.handles.size() + 1) {
        data_.bl(0);
        hdl_.h(4, owner);
        hdl_.h(3, 0);
        return;
    }
    // replace the empty extended data begin_object wrote by the template's
    BitWriter head;
    head.bs(std::int32_t(o->type));
    head.h(0, handle);
    head.copy_bits(p.data, p.eed_from, p.eed_to);
    bitsize_pos_ = head.bit_size();
    head.rl(0);
    data_ = std::move(head);
    data_.bl(p.reactors);
    hdl_.h(4, owner);
    auto ref = [&](std::size_t i) {
        std::uint32_t v = i < p.handles.size() ? Abs(p.handles[i], handle) : 0;
        return left_out_.count(v) ? 0u : v;
    };
    for (std::int32_t i = 0; i < p.reactors; ++i) hdl_.h(4, ref(1 + std::size_t(i)));
    hdl_.h(3, ref(1 + std::size_t(p.reactors)));
}

void Writer::write_controls() {
    WriteVisitor<HandleList> v{data_, hdl_};
    auto control = [&](std::uint16_t type, std::uint32_t handle,
                       const std::vector<std::uint32_t>& entries, std::uint32_t x1,
                       std::uint32_t x2) {
        ControlRec c;
        c.count = std::int32_t(entries.size());
        c.entries = entries;
        c.extra1 = x1;
        c.extra2 = x2;
        write_table_object_start(type, handle, 0);
        VisitControl(v, type, c);
        end_object();
    };
    std::vector<std::uint32_t> block_entries;
    for (const auto& b : blocks_) block_entries.push_back(b.header);
    control(OT_BLOCK_CONTROL, r_.block_ctrl, block_entries, ms_.header, ps_.header);
    control(OT_LAYER_CONTROL, r_.layer_ctrl, layer_h_, 0, 0);
    control(OT_STYLE_CONTROL, r_.style_ctrl, style_h_, 0, 0);
    control(OT_LTYPE_CONTROL, r_.ltype_ctrl, ltype_h_, r_.ltype_byblock, r_.ltype_bylayer);
    control(OT_VIEW_CONTROL, r_.view_ctrl, {}, 0, 0);
    control(OT_UCS_CONTROL, r_.ucs_ctrl, {}, 0, 0);
    control(OT_VPORT_CONTROL, r_.vport_ctrl, vport_h_, 0, 0);
    control(OT_APPID_CONTROL, r_.appid_ctrl, appid_h_, 0, 0);
    control(OT_DIMSTYLE_CONTROL, r_.dimstyle_ctrl, dimstyle_h_, 0, 0);
    control(OT_VX_CONTROL, r_.vx_ctrl, {}, 0, 0);

    auto dict = [&](std::uint32_t handle, std::uint32_t owner,
                    std::vector<std::string> names, std::vector<std::uint32_t> items) {
        DictRec x;
        x.count = std::int32_t(names.size());
        x.names = std::move(names);
        x.items = std::move(items);
        write_table_object_start(OT_DICTIONARY, handle, owner);
        VisitDictionary(v, x);
        end_object();
    };
    dict(r_.dict_named, 0, {"ACAD_GROUP", "ACAD_MLINESTYLE"}, {r_.dict_group, r_.dict_mlinestyle});
    dict(r_.dict_group, r_.dict_named, {}, {});
    dict(r_.dict_mlinestyle, r_.dict_named, {}, {});
}

void Writer::write_entries() {
    WriteVisitor<HandleList> v{data_, hdl_};
    auto ltype = [&](std::uint32_t handle, const LineTypeEntry& e) {
        LtypeRec x;
        x.e = e;
        x.count = std::uint8_t(std::min<std::size_t>(e.dashes.size(), 255));
        x.e.dashes.resize(x.count);
        write_table_object_start(OT_LTYPE, handle, r_.ltype_ctrl);
        VisitLtype(v, x);
        end_object();
    };
    LineTypeEntry bylayer, byblock;
    bylayer.name = "BYLAYER";
    byblock.name = "BYBLOCK";
    ltype(r_.ltype_bylayer, bylayer);
    ltype(r_.ltype_byblock, byblock);
    for (std::size_t i = 0; i < d_.linetypes.size(); ++i) ltype(ltype_h_[i], d_.linetypes[i]);

    for (std::size_t i = 0; i < d_.layers.size(); ++i) {
        LayerRec x;
        x.e = d_.layers[i];
        x.frozen = x.e.flags & 1;
        x.frozen_new = x.e.flags & 2;
        x.locked = x.e.flags & 4;
        x.off = x.e.color < 0;
        std::int16_t lt = x.e.linetype;
        x.ltype = (lt >= 0 && std::size_t(lt) < ltype_h_.size()) ? ltype_h_[std::size_t(lt)]
                                                                  : r_.ltype_continuous;
        write_table_object_start(OT_LAYER, layer_h_[i], r_.layer_ctrl);
        VisitLayer(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.styles.size(); ++i) {
        StyleRec x;
        x.e = d_.styles[i];
        x.shape = x.e.flags & 1;
        x.vertical = x.e.flags & 4;
        write_table_object_start(OT_STYLE, style_h_[i], r_.style_ctrl);
        VisitStyle(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.vports.size(); ++i) {
        VportRec x;
        x.e = d_.vports[i];
        x.view_width = x.e.view_height * x.e.aspect_ratio;
        write_table_object_start(OT_VPORT, vport_h_[i], r_.vport_ctrl);
        VisitVport(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.appids.size(); ++i) {
        AppidRec x;
        x.name = d_.appids[i];
        write_table_object_start(OT_APPID, appid_h_[i], r_.appid_ctrl);
        VisitAppid(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.dimstyles.size(); ++i) {
        DimstyleRec x;
        x.name = d_.dimstyles[i];
        x.d = d_.vars;
        x.txsty = r_.textstyle;
        write_table_object_start(OT_DIMSTYLE, dimstyle_h_[i], r_.dimstyle_ctrl);
        VisitDimstyle(v, x);
        end_object();
    }
    auto header = [&](const Block& b, const BlockHandles& bh) {
        BlockHeaderRec x;
        x.name = b.name;
        x.anonymous = b.flags & 1;
        x.hasattrs = b.flags & 2;
        x.base = b.base;
        x.xref_path = b.xref_path;
        x.block_entity = bh.block;
        x.first = bh.ents.empty() ? 0 : bh.ents.front();
        x.last = bh.ents.empty() ? 0 : bh.ents.back();
        x.endblk = bh.endblk;
        write_table_object_start(OT_BLOCK_HEADER, bh.header, r_.block_ctrl);
        VisitBlockHeader(v, x);
        end_object();
    };
    header(d_.model_space, ms_);
    header(d_.paper_space, ps_);
    for (std::size_t i = 0; i < d_.blocks.size(); ++i) header(d_.blocks[i], blocks_[i]);
}

void Writer::write_entity_common(std::uint16_t type, std::uint32_t handle, const Entity& e,
                                 std::uint8_t entmode, std::uint32_t owner,
                                 std::uint32_t prev, std::uint32_t next) {
    bool bylayer = e.linetype == -1;
    // Neighbours just below and above in handle order go without links: readers take
    // handle - 1 and handle + 1.
    bool nolinks = prev && next && prev + 1 == handle && handle + 1 == next;
    // entity mode (BB), no reactors (BL 0: 10), line type BYLAYER (B), no links (B)
    std::uint64_t mode = (std::uint64_t(entmode & 3u) << 4) | (2u << 2) | (bylayer ? 2u : 0u) | (nolinks ? 1u : 0u);
    if (type > 0 && type < 256) {
        // As begin_object writes it, in one step: type (BS 01 and the byte), handle (code
        // 0, byte count, bytes), no extended data (BS 0: 10), no preview graphics (B 0);
        // then the bit size to come (RL) and the above.
        data_.clear();
        hdl_.clear();
        cur_handle_ = handle;
        unsigned n = unsigned(std::bit_width(handle) + 7) / 8;
        std::uint64_t x = 0x100u | type;
        x = (x << (8 + 8 * n)) | (std::uint64_t(n) << (8 * n)) | handle;
        data_.bits((x << 3) | 4u, 10 + 8 + 8 * n + 3);
        bitsize_pos_ = data_.bit_size();
        data_.bits(mode, 32 + 6);
    } else {
        begin_object(type, handle, true);
        data_.bits(mode, 6);
    }
    data_.bs(e.color);
    data_.bits(0x6u, 4);  // line-type scale 1.0 (BD 01), visible (BS 0: 10)
    if (entmode == 0) hdl_.h(4, owner);
    hdl_.h(3, 0);  // no extension dictionary
    hdl_.h(5, layer_handle(e.layer));
    if (!bylayer) {
        std::uint32_t lt = r_.ltype_byblock;
        if (e.linetype >= 0 && std::size_t(e.linetype) < ltype_h_.size())
            lt = ltype_h_[std::size_t(e.linetype)];
        else if (e.linetype >= 0)
            lt = r_.ltype_continuous;
        hdl_.h(5, lt);
    }
    if (!nolinks) {
        hdl_.h(4, prev);
        hdl_.h(4, next);
    }
}

void Writer::write_entity(const Entity& e, std::uint32_t handle, std::uint8_t entmode,
                          std::uint32_t owner, std::uint32_t prev, std::uint32_t next) {
    WriteVisitor<HandleList> v{data_, hdl_};
    if (e.type != OT_POLYLINE_2D) write_entity_common(e.type, handle, e, entmode, owner, prev, next);
    switch (e.type) {  // each case leaves one object open for the end_object below
    case OT_LINE: VisitLine(v, const_cast<LineEnt&>(static_cast<const LineEnt&>(e))); break;
    case OT_POINT: VisitPoint(v, const_cast<PointEnt&>(static_cast<const PointEnt&>(e))); break;
    case OT_CIRCLE: VisitCircle(v, const_cast<CircleEnt&>(static_cast<const CircleEnt&>(e))); break;
    case OT_ARC: VisitArc(v, const_cast<ArcEnt&>(static_cast<const ArcEnt&>(e))); break;
    case OT_SOLID: VisitSolid(v, const_cast<SolidEnt&>(static_cast<const SolidEnt&>(e))); break;
    case OT_TEXT: {
        auto& t = const_cast<TextEnt&>(static_cast<const TextEnt&>(e));
        std::uint32_t style = (t.style >= 0 && std::size_t(t.style) < style_h_.size())
                                  ? style_h_[std::size_t(t.style)]
                                  : r_.textstyle;
        VisitText(v, t, style);
        break;
    }
    case OT_INSERT: {
        auto& ins = const_cast<InsertEnt&>(static_cast<const InsertEnt&>(e));
        std::uint32_t bh = block_header_handle(ins.block);
        VisitInsert(v, ins, bh);
        break;
    }
    case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN: case OT_DIM_RADIUS:
    case OT_DIM_DIAMETER: {
        auto& dim = const_cast<DimensionEnt&>(static_cast<const DimensionEnt&>(e));
        DimRefs refs{dimstyle_h_.empty() ? 0 : dimstyle_h_[0], block_header_handle(dim.block)};
        VisitDimension(v, dim, refs);
        break;
    }
    case OT_POLYLINE_2D: {
        // Handles: the vertices just below the polyline, SEQEND just above it. Readers
        // differ in the order they visit objects: one goes from the highest handle down and
        // takes vertices only when it meets their polyline first (so vertices must lie
        // below it); another goes up and wants a SEQEND's owner read before the SEQEND (so
        // SEQEND must lie above it). Written in handle order.
        auto& pl = const_cast<PolylineEnt&>(static_cast<const PolylineEnt&>(e));
        std::uint32_t n = std::uint32_t(pl.vertices.size());
        PolylineRefs refs;
        refs.first = n ? handle - n : 0;
        refs.last = n ? handle - 1 : 0;
        refs.seqend = handle + 1;
        Entity attrs = pl;  // vertices take the polyline's layer, line type and colour
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t vh = refs.first + i;
            write_entity_common(OT_VERTEX_2D, vh, attrs, 0, handle, i ? vh - 1 : 0,
                                i + 1 < n ? vh + 1 : 0);
            VisitVertex(v, pl.vertices[i]);
            end_object();
        }
        write_entity_common(OT_POLYLINE_2D, handle, e, entmode, owner, prev, next);
        VisitPolyline(v, pl, refs);
        end_object();
        write_entity_common(OT_SEQEND, refs.seqend, attrs, 0, handle, 0, 0);
        break;
    }
    default:
        throw std::runtime_error("the drawing holds an entity of a kind this library cannot write");
    }
    end_object();
}

void Writer::write_block(const Block& b, const BlockHandles& bh, std::uint8_t entmode) {
    // BLOCK and ENDBLK of *MODEL_SPACE and *PAPER_SPACE carry the space as their mode;
    // those of other blocks are owned by the block header.
    Entity plain;
    plain.linetype = -1;
    write_entity_common(OT_BLOCK, bh.block, plain, entmode, bh.header, 0, 0);
    std::string name = b.name;
    data_.tv(name);
    end_object();
    for (std::size_t i = 0; i < b.entities.size(); ++i)
        write_entity(*b.entities[i], bh.ents[i], entmode, bh.header, i ? bh.ents[i - 1] : 0,
                     i + 1 < b.entities.size() ? bh.ents[i + 1] : 0);
    write_entity_common(OT_ENDBLK, bh.endblk, plain, entmode, bh.header, 0, 0);
    end_object();
}

void Writer::write_objects() {
    if (tpl_) {
        write_objects_tpl();
        return;
    }
    write_controls();
    write_entries();
    write_block(d_.model_space, ms_, 2);
    write_block(d_.paper_space, ps_, 1);
    for (std::size_t i = 0; i < d_.blocks.size(); ++i) write_block(d_.blocks[i], blocks_[i], 0);
}


// ---- writing over a template -------------------------------------------------------------
// R14 kinds with an R13 form: fixed types (DICTIONARY re-encoded, LEADER shortened) and these
// classes, whose encoding is the same in both versions. An LWPOLYLINE under its fixed type
// number (some writers use it instead of a class) has none: its POLYLINE stands in for it.
constexpr std::uint16_t kGroupType = 72;

bool HasR13Form(const ParsedFile& f, const ParsedObject& o) {
    if (o.type == OT_LWPOLYLINE_FIXED) return false;
    if (o.type < 500) return true;  // LEADER: without the point R14 adds (LeaderR14Point)
    static const std::set<std::string> kClasses = {"XRECORD", "DICTIONARYVAR", "ACDBPLACEHOLDER",
                                                   "IDBUFFER"};
    return kClasses.count(TypeName(f, o.type)) != 0;
}

void Writer::choose_left_out() {
    const ParsedFile& f = *tpl_->file;
    // An LWPOLYLINE is written as its POLYLINE (the model holds that one), in an R13 file
    // of a writer that put one there as well: never both.
    for (const auto& [h, o] : f.objects) {
        const auto* op = std::get_if<OpaqueRec>(&o.rec);
        if ((op && op->as_polyline) || (f.r14() && !HasR13Form(f, o))) left_out_.insert(h);
    }
    // The block records of the further layouts (*PAPER_SPACE0, ...): R13 has one paper
    // space, and a layout block without its LAYOUT is one a reader removes.
    for (const auto& [h, o] : f.objects)
        if (const auto* b = std::get_if<BlockHeaderRec>(&o.rec); b && f.r14() && h != f.refs.ps_block) {
            std::string name = b->name;
            for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (name.size() > 12 && name.compare(0, 12, "*PAPER_SPACE") == 0) {
                left_out_.insert(h);
                if (b->block_entity) left_out_.insert(b->block_entity);
                if (b->endblk) left_out_.insert(b->endblk);
            }
        }
    // What a left-out object owns goes with it; so does a group whose every member went
    // (an empty group is one a reader removes).
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [h, o] : f.objects) {
            if (left_out_.count(h)) continue;
            bool goes = o.owner && left_out_.count(o.owner);
            if (!goes && o.type == kGroupType)
                if (const auto* op = std::get_if<OpaqueRec>(&o.rec)) {
                    std::size_t members = 0, gone = 0;
                    for (const HandleRef& r : op->handles)
                        if (r.code == 5 && r.value) {
                            ++members;
                            gone += left_out_.count(Abs(r, h));
                        }
                    goes = members > 0 && gone == members;
                }
            if (goes) {
                left_out_.insert(h);
                grew = true;
            }
        }
    }
    for (std::uint32_t h : left_out_) {
        const ParsedObject& o = f.objects.at(h);
        const auto* op = std::get_if<OpaqueRec>(&o.rec);
        if (op && op->as_polyline) note(TypeName(f, o.type) + " " + HandleText(h) + ": written as POLYLINE with VERTEX and SEQEND");
        else note(TypeName(f, o.type) + " " + HandleText(h) + ": left out (an R14 object without an R13 form, or owned by one)");
    }
}

// What the template gives every writer over it: the objects left out, the first free
// handle, the header's references (none to an object left out) and the entries of the
// tables the model does not hold.
void Writer::refs_tpl() {
    const ParsedFile& f = *tpl_->file;
    choose_left_out();
    std::uint32_t top = 0;
    for (const auto& [h, o] : f.objects) top = std::max(top, h);
    h_.next = std::max<std::uint32_t>(f.refs.handseed, top + 1);
    r_ = f.refs;
    for (std::uint32_t* ref : {&r_.vx_current, &r_.clayer, &r_.textstyle, &r_.celtype, &r_.dimstyle,
                               &r_.cmlstyle, &r_.pucsname, &r_.ucsname, &r_.dimtxsty,
                               &r_.dict_group, &r_.dict_mlinestyle})
        if (left_out_.count(*ref)) *ref = 0;
    auto entries = [&](std::uint32_t ctl, std::vector<std::uint32_t>& out) {
        const ParsedObject* o = tpl_object(ctl);
        if (const ControlRec* c = o ? std::get_if<ControlRec>(&o->rec) : nullptr)
            for (std::uint32_t e : c->entries)
                if (e) out.push_back(e);
    };
    entries(r_.appid_ctrl, appid_h_);
    entries(r_.dimstyle_ctrl, dimstyle_h_);
}

void Writer::assign_handles_tpl() {
    refs_tpl();
    if (stream_) h_.next = std::max(h_.next, stream_->next_handle());
    auto keep = [&](std::uint32_t h) { return h ? h : h_.take(); };
    for (const auto& e : d_.linetypes) ltype_h_.push_back(keep(e.handle));
    for (const auto& e : d_.layers) layer_h_.push_back(keep(e.handle));
    for (const auto& e : d_.styles) style_h_.push_back(keep(e.handle));
    for (const auto& e : d_.vports) vport_h_.push_back(keep(e.handle));
    ms_.header = d_.model_space.handle ? d_.model_space.handle : r_.ms_block;
    ps_.header = d_.paper_space.handle ? d_.paper_space.handle : r_.ps_block;
    blocks_.resize(d_.blocks.size());
    for (std::size_t i = 0; i < d_.blocks.size(); ++i) blocks_[i].header = keep(d_.blocks[i].handle);
    assign_block_tpl(d_.model_space, ms_);
    assign_block_tpl(d_.paper_space, ps_);
    for (std::size_t i = 0; i < d_.blocks.size(); ++i) assign_block_tpl(d_.blocks[i], blocks_[i]);
    r_.handseed = h_.next;
}

void Writer::assign_block_tpl(const Block& b, BlockHandles& bh) {
    const ParsedObject* o = b.handle ? tpl_object(b.handle) : nullptr;
    const BlockHeaderRec* x = o ? std::get_if<BlockHeaderRec>(&o->rec) : nullptr;
    bh.block = x ? x->block_entity : h_.take();
    for (std::size_t i = 0; i < b.entities.size(); ++i) {
        const auto& e = b.entities[i];
        if (e->handle) {
            bh.ents.push_back(e->handle);
            continue;
        }
        if (stream_ && &b == &d_.model_space && stream_->given(i)) {  // numbered by the stream
            bh.ents.push_back(stream_->given(i));
            continue;
        }
        if (e->type == OT_POLYLINE_2D)
            h_.next += std::uint32_t(static_cast<const PolylineEnt&>(*e).vertices.size());
        bh.ents.push_back(h_.take());
        if (e->type == OT_POLYLINE_2D) h_.take();
    }
    bh.endblk = x ? x->endblk : h_.take();
}

// The entity chain of a block: modelled entities and the template's others, in order.
std::vector<std::uint32_t> Writer::chain_order(const Block& b, const BlockHandles& bh) const {
    std::vector<std::uint32_t> out;
    out.reserve(bh.ents.size() + b.foreign.size());
    std::size_t fi = 0;
    auto foreign_before = [&](std::size_t i) {
        for (; fi < b.foreign.size() && b.foreign[fi].first <= i; ++fi)
            if (!left_out_.count(b.foreign[fi].second)) out.push_back(b.foreign[fi].second);
    };
    for (std::size_t i = 0; i < bh.ents.size(); ++i) {
        foreign_before(i);
        out.push_back(bh.ents[i]);
    }
    foreign_before(std::size_t(-1));
    return out;
}

// An R14 LEADER carries one point R13 does not: the projection of its end point, after
// the offset to the block's insertion point. The bits of that point within the data,
// {0, 0} when the object cannot be read that far.
std::pair<std::size_t, std::size_t> LeaderR14Point(const ObjectParts& p) {
    BitReader d(p.data, p.size);
    d.set_limit(p.bitsize);
    d.seek(p.nolinks_bit + 1);
    d.bs();  // colour
    d.bd();  // line-type scale
    d.bs();  // invisibility
    d.b();
    d.bs();  // annotation type
    d.bs();  // path type
    const std::int32_t n = d.bl();
    if (!d.ok() || n < 0 || std::size_t(n) > d.remaining() / 6) return {0, 0};
    for (std::int32_t i = 0; i < n + 4 && d.ok(); ++i) d.bd3();  // points, origin, extrusion, x axis, offset
    const std::size_t from = d.pos();
    d.bd3();
    if (!d.ok()) return {0, 0};
    return {from, d.pos()};
}

// One object of the template as read: byte for byte when nothing in it changes; with its
// handle stream rebuilt when its chain links change or when it refers to objects left
// out. (Relative references, codes 6 to C, are R13 as well: they stay as they are.)
void Writer::write_template_object(const ParsedObject& o, bool relink, std::uint32_t prev,
                                   std::uint32_t next) {
    const ParsedFile& f = *tpl_->file;
    WriteVisitor<HandleList> v{data_, hdl_};
    if (f.r14() && o.type == OT_DICTIONARY) {  // R14 dictionaries carry one byte more
        DictRec x = std::get<DictRec>(o.rec);
        DictRec y;
        for (std::size_t i = 0; i < x.items.size(); ++i)
            if (!left_out_.count(x.items[i])) {
                y.names.push_back(x.names[i]);
                y.items.push_back(x.items[i]);
            }
        y.count = std::int32_t(y.items.size());
        write_table_object_start(OT_DICTIONARY, o.handle, left_out_.count(o.owner) ? 0 : o.owner);
        VisitDictionary(v, y, false);
        end_object();
        return;
    }
    ObjectParts p = Parts(f, tpl_->bytes, o);
    std::vector<HandleRef> hs;
    bool rewrite = false, flip = false;
    std::pair<std::size_t, std::size_t> cut{0, 0};  // data bits an R13 object does not have
    if (f.r14() && o.type == OT_LEADER && p.ok && p.entity) {
        cut = LeaderR14Point(p);
        rewrite = cut.second > cut.first;
    }
    if (p.ok) {
        hs.reserve(p.handles.size() + 2);
        for (const HandleRef& r : p.handles) {
            std::uint32_t value = Abs(r, o.handle);
            if (value && left_out_.count(value)) {  // a reference to an object left out: null
                hs.push_back({std::uint8_t(r.code >= 6 ? 5 : r.code), 0});
                rewrite = true;
            } else {
                hs.push_back(r);  // as read (relative ones stay relative to the same handle)
            }
        }
        if (p.entity && relink) {
            std::size_t at = (p.entmode == 0 ? 1 : 0) + std::size_t(p.reactors) + 2 + (p.bylayerlt ? 0 : 1);
            const EntityCommon* c = Common(o);
            bool same = c && c->prev == prev && c->next == next;
            if (p.nolinks && c && c->next == next + 0 && next == o.handle + 1) same = true;
            if (!same && at <= hs.size()) {
                rewrite = true;
                if (p.nolinks) {
                    hs.insert(hs.begin() + std::ptrdiff_t(at), {HandleRef{4, prev}, HandleRef{4, next}});
                    flip = true;
                } else if (at + 1 < hs.size()) {
                    hs[at] = {4, prev};
                    hs[at + 1] = {4, next};
                }
            }
        }
    }
    if (!rewrite) {
        BitReader head(tpl_->bytes + o.offset, 4);
        head.ms();
        std::size_t total = head.pos() / 8 + o.size + 2;
        map_.emplace_back(o.handle, std::uint32_t(pos()));
        out_.insert(out_.end(), tpl_->bytes + o.offset, tpl_->bytes + o.offset + total);
        return;
    }
    data_.clear();
    hdl_.clear();
    cur_handle_ = o.handle;
    if (cut.second > cut.first) {
        data_.copy_bits(p.data, 0, cut.first);
        data_.copy_bits(p.data, cut.second, p.bitsize);
        data_.patch_rl(p.bitsize_at, std::uint32_t(p.bitsize - (cut.second - cut.first)));
    } else {
        data_.copy_bits(p.data, 0, p.bitsize);
    }
    if (flip) data_.set_bit(p.nolinks_bit, false);
    for (const auto& r : hs) hdl_.h(r.code, r.value);
    emit_object();
}

void Writer::write_chain_tpl(const Block& b, const BlockHandles& bh, std::uint8_t entmode,
                             std::uint32_t tail_next) {
    if (!tpl_object(b.handle)) {  // a block added since
        write_block(b, bh, entmode);
        return;
    }
    std::vector<std::uint32_t> order = chain_order(b, bh);
    std::unordered_map<std::uint32_t, const Entity*> added;
    for (std::size_t i = 0; i < b.entities.size(); ++i)
        if (!b.entities[i]->handle) added[bh.ents[i]] = b.entities[i].get();
    for (std::size_t k = 0; k < order.size(); ++k) {
        std::uint32_t h = order[k];
        bool at_end = k + 1 == order.size() && !tail_next;
        std::uint32_t prev = k ? order[k - 1] : 0,
                      next = k + 1 < order.size() ? order[k + 1] : tail_next;
        auto it = added.find(h);
        if (it != added.end()) write_entity(*it->second, h, entmode, bh.header, prev, next);
        else if (const ParsedObject* o = tpl_object(h)) {
            // an end of the chain that stays an end keeps its links as read
            const EntityCommon* c = Common(*o);
            bool ends_as_read = c && (!at_end || o->handle == template_last(b)) &&
                                (k > 0 || o->handle == template_first(b));
            bool relink = !(ends_as_read && c->nolinks && (!at_end ? next == h + 1 : true));
            write_template_object(*o, relink, prev, next);
        }
    }
}

void Writer::write_objects_tpl() {
    const ParsedFile& f = *tpl_->file;
    WriteVisitor<HandleList> v{data_, hdl_};
    const std::uint32_t controls[] = {r_.block_ctrl, r_.layer_ctrl, r_.style_ctrl, r_.ltype_ctrl,
                                      r_.vport_ctrl};
    covered_.insert(std::begin(controls), std::end(controls));
    for (const auto* hv : {&ltype_h_, &layer_h_, &style_h_, &vport_h_}) covered_.insert(hv->begin(), hv->end());
    covered_.insert(ms_.header);
    covered_.insert(ps_.header);
    std::vector<std::vector<std::uint32_t>> chains;
    chains.push_back(chain_order(d_.model_space, ms_));
    chains.push_back(chain_order(d_.paper_space, ps_));
    for (std::size_t i = 0; i < d_.blocks.size(); ++i) chains.push_back(chain_order(d_.blocks[i], blocks_[i]));
    for (const auto& c : chains) covered_.insert(c.begin(), c.end());
    for (const auto& b : blocks_) covered_.insert(b.header);

    // 1. what the model does not hold, as read
    for (std::uint32_t h : f.map_order)
        if (!covered_.count(h) && !left_out_.count(h)) write_template_object(f.objects.at(h), false, 0, 0);

    // 2. table controls: as read while their entries are the same
    auto control = [&](std::uint16_t type, std::uint32_t handle, const std::vector<std::uint32_t>& entries,
                       std::uint32_t x1, std::uint32_t x2) {
        const ParsedObject* o = tpl_object(handle);
        if (const ControlRec* c = o ? std::get_if<ControlRec>(&o->rec) : nullptr) {
            std::vector<std::uint32_t> had;
            for (std::uint32_t e : c->entries)
                if (e) had.push_back(e);
            if (had == entries && c->extra1 == x1 && c->extra2 == x2) {
                write_template_object(*o, false, 0, 0);
                return;
            }
        }
        ControlRec c;
        c.count = std::int32_t(entries.size());
        c.entries = entries;
        c.extra1 = x1;
        c.extra2 = x2;
        write_table_object_start(type, handle, o ? o->owner : 0);
        VisitControl(v, type, c);
        end_object();
    };
    std::vector<std::uint32_t> block_entries;
    for (const auto& b : blocks_)
        if (!left_out_.count(b.header)) block_entries.push_back(b.header);
    control(OT_BLOCK_CONTROL, r_.block_ctrl, block_entries, ms_.header, ps_.header);
    control(OT_LAYER_CONTROL, r_.layer_ctrl, layer_h_, 0, 0);
    control(OT_STYLE_CONTROL, r_.style_ctrl, style_h_, 0, 0);
    control(OT_LTYPE_CONTROL, r_.ltype_ctrl, ltype_h_, r_.ltype_byblock, r_.ltype_bylayer);
    control(OT_VPORT_CONTROL, r_.vport_ctrl, vport_h_, 0, 0);

    // 3. table entries: unchanged ones as read, the others from the field tables
    auto as_read = [&](std::uint32_t h, bool changed) {
        const ParsedObject* o = changed ? nullptr : tpl_object(h);
        if (o) write_template_object(*o, false, 0, 0);
        return o != nullptr;
    };
    for (std::size_t i = 0; i < d_.linetypes.size(); ++i) {
        const LineTypeEntry& e = d_.linetypes[i];
        if (as_read(e.handle, e.changed)) continue;
        LtypeRec x;
        x.e = e;
        x.count = std::uint8_t(std::min<std::size_t>(e.dashes.size(), 255));
        x.e.dashes.resize(x.count);
        write_table_object_start(OT_LTYPE, ltype_h_[i], r_.ltype_ctrl);
        VisitLtype(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.layers.size(); ++i) {
        const LayerEntry& e = d_.layers[i];
        if (as_read(e.handle, e.changed)) continue;
        LayerRec x;
        x.e = e;
        x.frozen = e.flags & 1;
        x.frozen_new = e.flags & 2;
        x.locked = e.flags & 4;
        x.off = e.color < 0;
        std::int16_t lt = e.linetype;
        x.ltype = (lt >= 0 && std::size_t(lt) < ltype_h_.size()) ? ltype_h_[std::size_t(lt)] : r_.ltype_continuous;
        write_table_object_start(OT_LAYER, layer_h_[i], r_.layer_ctrl);
        VisitLayer(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.styles.size(); ++i) {
        const StyleEntry& e = d_.styles[i];
        if (as_read(e.handle, e.changed)) continue;
        StyleRec x;
        x.e = e;
        x.shape = e.flags & 1;
        x.vertical = e.flags & 4;
        write_table_object_start(OT_STYLE, style_h_[i], r_.style_ctrl);
        VisitStyle(v, x);
        end_object();
    }
    for (std::size_t i = 0; i < d_.vports.size(); ++i) {
        const VportEntry& e = d_.vports[i];
        if (as_read(e.handle, e.changed)) continue;
        VportRec x;
        x.e = e;
        x.view_width = e.view_height * e.aspect_ratio;
        write_table_object_start(OT_VPORT, vport_h_[i], r_.vport_ctrl);
        VisitVport(v, x);
        end_object();
    }

    // 4. block headers: as read while their entity list is the same
    auto header = [&](const Block& b, const BlockHandles& bh, const std::vector<std::uint32_t>& chain,
                      const EntityStream* more = nullptr) {
        std::uint32_t first = chain.empty() ? 0 : chain.front(), last = chain.empty() ? 0 : chain.back();
        if (more && more->first()) {
            if (!first) first = more->first();
            last = more->last();
        }
        const ParsedObject* o = b.handle ? tpl_object(b.handle) : nullptr;
        if (const BlockHeaderRec* t = o ? std::get_if<BlockHeaderRec>(&o->rec) : nullptr) {
            if (t->first == first && t->last == last) {
                write_template_object(*o, false, 0, 0);
                return;
            }
            BlockHeaderRec x = *t;
            x.first = first;
            x.last = last;
            write_table_object_start(OT_BLOCK_HEADER, bh.header, o->owner);
            VisitBlockHeader(v, x);
            end_object();
            return;
        }
        BlockHeaderRec x;
        x.name = b.name;
        x.anonymous = b.flags & 1;
        x.hasattrs = b.flags & 2;
        x.base = b.base;
        x.xref_path = b.xref_path;
        x.block_entity = bh.block;
        x.first = first;
        x.last = last;
        x.endblk = bh.endblk;
        write_table_object_start(OT_BLOCK_HEADER, bh.header, r_.block_ctrl);
        VisitBlockHeader(v, x);
        end_object();
    };
    header(d_.model_space, ms_, chains[0], stream_);
    header(d_.paper_space, ps_, chains[1]);
    for (std::size_t i = 0; i < d_.blocks.size(); ++i)
        if (!left_out_.count(blocks_[i].header)) header(d_.blocks[i], blocks_[i], chains[i + 2]);

    // 5. the entities of every block, relinked where the chain changed
    write_chain_tpl(d_.model_space, ms_, 2, stream_ ? stream_->first() : 0);
    write_chain_tpl(d_.paper_space, ps_, 1);
    for (std::size_t i = 0; i < d_.blocks.size(); ++i)
        if (!left_out_.count(blocks_[i].header)) write_chain_tpl(d_.blocks[i], blocks_[i], 0);
}

std::vector<std::uint8_t> Writer::header_section() {
    BitWriter w;
    BitWriter unused;
    WriteVisitor<BitWriter> v{w, w};  // the variables keep their handles in line
    HeaderVars vars = d_.vars;
    VisitHeader(v, vars, r_);
    w.pad_to_byte();
    std::vector<std::uint8_t> s;
    PutSentinel(s, kVarsBegin);
    PutRL(s, std::uint32_t(w.byte_size()));
    s.insert(s.end(), w.data(), w.data() + w.byte_size());
    PutRS(s, Crc16(kCrcSeed, s.data() + 16, s.size() - 16));
    PutSentinel(s, kVarsEnd);
    return s;
}

void Writer::classes_section(std::vector<std::uint8_t>& out) {
    BitWriter w;
    if (tpl_) {
        // The template's classes, all of them under their numbers: readers find a class by
        // its place in the list, so none may go even when no object of it is written.
        for (const auto& c : tpl_->file->classes) {
            w.bs(c.number);
            w.bs(c.proxy_flags);
            w.tv(c.app_name);
            w.tv(c.cpp_name);
            w.tv(c.dxf_name);
            w.b(c.was_zombie);
            w.bs(c.item_class_id);
        }
    }
    // One class record at least: readers expect the section not to be empty.
    if (w.bit_size() == 0) {
    w.bs(500);
    w.bs(0);
    w.tv("ObjectDBX Classes");
    w.tv("AcDbDictionaryVar");
    w.tv("DICTIONARYVAR");
    w.b(false);
    w.bs(0x1F3);
    }
    w.pad_to_byte();
    std::size_t start = out.size();
    PutSentinel(out, kClassBegin);
    PutRL(out, std::uint32_t(w.byte_size()));
    out.insert(out.end(), w.data(), w.data() + w.byte_size());
    PutRS(out, Crc16(kCrcSeed, out.data() + start + 16, out.size() - start - 16));
    PutSentinel(out, kClassEnd);
}

void Writer::object_map(std::vector<std::uint8_t>& out) {
    // Objects of a template come in its order, the new ones after: the map is by handle.
    // The stream's objects (in handle order already, after the others in the file) are
    // merged in as they come.
    std::sort(map_.begin(), map_.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    entries.reserve(map_.size());
    std::size_t mi = 0;
    if (stream_) {
        const EncodedObjects& s = stream_->objects();
        std::size_t base = stream_base_;
        for (std::size_t k = 0; k < s.offsets.size(); ++k) {
            if (s.offsets[k] == EncodedObjects::kNone) continue;
            std::uint32_t handle = s.first_handle + std::uint32_t(k);
            for (; mi < map_.size() && map_[mi].first < handle; ++mi) entries.push_back(map_[mi]);
            entries.emplace_back(handle, std::uint32_t(base + s.offsets[k]));
        }
    }
    for (; mi < map_.size(); ++mi) entries.push_back(map_[mi]);
    std::uint32_t top = 0;
    for (const auto& e : entries) top = std::max(top, e.first);

    // Readers take a handle above twice the map's size in bytes for a damaged map (a file
    // whose objects were deleted leaves such gaps; so does a template whose R14 objects
    // were left out). The numbers are then written in more bytes than they need (a longer
    // form of the same number, up to the 4 bytes every reader takes) until the map is
    // large enough for its highest handle: no handle changes.
    auto encode = [&](std::size_t pad_budget) {
        std::vector<std::uint8_t> m;
        std::size_t page = 0;
        m.push_back(0);
        m.push_back(0);
        std::uint32_t last_handle = 0;
        std::uint32_t last_offset = 0;
        auto close_page = [&]() {
            std::size_t size = m.size() - page;
            m[page] = std::uint8_t(size >> 8);
            m[page + 1] = std::uint8_t(size);
            std::uint16_t crc = Crc16(kCrcSeed, m.data() + page, size);
            m.push_back(std::uint8_t(crc >> 8));
            m.push_back(std::uint8_t(crc));
        };
        for (const auto& [handle, offset] : entries) {
            // UMC handle delta, MC offset delta: 7 bits a byte, low first (MC's last byte
            // keeps 6 and the sign)
            std::uint8_t b[16];
            unsigned n = 0;
            auto widen = [&](unsigned width) {
                while (pad_budget > 0 && width < 4) {
                    ++width;
                    --pad_budget;
                }
                return width;
            };
            // (the handle's last byte keeps its 0x40 bit clear when widened: readers that
            // take both numbers as signed read the same value)
            std::uint64_t u = handle - last_handle;
            unsigned width = 1;
            for (std::uint64_t v = u; v >= 0x80; v >>= 7) ++width;
            if (width < 4 && (u >> (7 * (width - 1))) < 0x40) width = widen(width);
            for (unsigned i = 1; i < width; ++i, u >>= 7) b[n++] = std::uint8_t((u & 0x7Fu) | 0x80u);
            b[n++] = std::uint8_t(u);
            std::int64_t delta = std::int64_t(offset) - std::int64_t(last_offset);
            bool neg = delta < 0;
            u = neg ? std::uint64_t(-delta) : std::uint64_t(delta);
            width = 1;
            for (std::uint64_t v = u; v >= 0x40; v >>= 7) ++width;
            width = widen(width);
            for (unsigned i = 1; i < width; ++i, u >>= 7) b[n++] = std::uint8_t((u & 0x7Fu) | 0x80u);
            b[n++] = std::uint8_t(u | (neg ? 0x40u : 0u));
            m.insert(m.end(), b, b + n);
            last_handle = handle;
            last_offset = offset;
            if (m.size() - page > kMapPageLimit) {
                close_page();
                page = m.size();
                m.push_back(0);
                m.push_back(0);
                last_handle = 0;
                last_offset = 0;
            }
        }
        if (m.size() - page > 2) {
            close_page();
            page = m.size();
            m.push_back(0);
            m.push_back(0);
        }
        close_page();  // the empty last page
        return m;
    };
    std::size_t budget = 0;
    std::vector<std::uint8_t> m = encode(budget);
    for (int round = 0; round < 4 && 2 * std::uint64_t(m.size()) < top; ++round) {
        budget += (top + 1) / 2 - m.size() + 16;
        m = encode(budget);
    }
    out.insert(out.end(), m.begin(), m.end());
}

void Writer::second_header(std::vector<std::uint8_t>& out, const std::uint32_t (&loc)[3][2]) {
    std::size_t start = out.size();
    std::size_t address = pos();
    PutSentinel(out, kSecondBegin);
    BitWriter w;
    w.rl(0);  // size, set below
    w.bl(std::int64_t(address));
    const char version[11] = {'A', 'C', '1', '0', '1', '2', 0, 0, 0, 0, 0};
    w.raw(reinterpret_cast<const std::uint8_t*>(version), 11);
    w.rc(0);     // maintenance release
    w.rc(1);
    w.bs(0x13);  // writer version
    w.rs(std::uint16_t(d_.vars.codepage));
    w.bs(kSections);
    for (unsigned i = 0; i < kSections; ++i) {
        w.rc(std::uint8_t(i));
        w.bl(loc[i][0]);
        w.bl(loc[i][1]);
    }
    const std::uint32_t handles[14] = {r_.handseed,  r_.block_ctrl,  r_.layer_ctrl,
                                       r_.style_ctrl, r_.ltype_ctrl, r_.view_ctrl,
                                       r_.ucs_ctrl,   r_.vport_ctrl, r_.appid_ctrl,
                                       r_.dimstyle_ctrl, r_.vx_ctrl, r_.dict_named,
                                       r_.dict_mlinestyle, r_.dict_group};
    w.bs(14);
    for (unsigned i = 0; i < 14; ++i) {
        unsigned n = 0;
        for (std::uint32_t t = handles[i]; t; t >>= 8) ++n;
        w.rc(std::uint8_t(n));
        w.rc(std::uint8_t(i));
        for (unsigned k = n; k-- > 0;) w.rc(std::uint8_t(handles[i] >> (8 * k)));
    }
    w.pad_to_byte();
    std::vector<std::uint8_t> body = w.bytes();
    SetRL(body, 0, std::uint32_t(body.size() + 2));  // size, data and CRC, as CAD programs count
    out.insert(out.end(), body.begin(), body.end());
    PutRS(out, Crc16(kCrcSeed, out.data() + start + 16, body.size()));
    PutSentinel(out, kSecondEnd);
}

std::vector<std::uint8_t> Writer::run() {
    if (tpl_) assign_handles_tpl();
    else assign_handles();
    if (stream_ && (!tpl_ || !stream_->sealed()))
        throw std::runtime_error("entities encoded ahead need their template and a sealed end");
    // File header: fixed 0x19 bytes, three locators, CRC, sentinel.
    std::vector<std::uint8_t> head(kLocatorStart + 9 * kSections, 0);
    std::memcpy(head.data(), "AC1012", 6);
    head[0x0C] = 1;
    head[0x11] = 0x13;  // writer version
    head[0x13] = std::uint8_t(d_.vars.codepage);
    head[0x14] = std::uint8_t(std::uint16_t(d_.vars.codepage) >> 8);
    SetRL(head, 0x15, kSections);
    std::size_t crc_pos = head.size();
    head.resize(head.size() + 2);
    PutSentinel(head, kFileHeaderEnd);

    // Everything but the stream's objects is made in memory first, so that the locators
    // are known before the first byte goes out.
    std::uint32_t loc[3][2] = {};
    std::vector<std::uint8_t> vars = header_section();
    loc[0][0] = std::uint32_t(head.size());
    loc[0][1] = std::uint32_t(vars.size());
    std::vector<std::uint8_t> classes;
    classes_section(classes);
    loc[1][0] = std::uint32_t(head.size() + vars.size());
    loc[1][1] = std::uint32_t(classes.size());
    PutRL(classes, 0);  // between classes and objects
    flushed_ = head.size() + vars.size() + classes.size();
    out_.clear();
    write_objects();
    std::vector<std::uint8_t> objects = std::move(out_);
    out_ = {};
    stream_base_ = flushed_ + objects.size();
    flushed_ = stream_base_ + (stream_ ? stream_->objects().size : 0);
    if (flushed_ > 0xFFFFFFF0u) throw std::runtime_error("the drawing would exceed 4 GB");
    loc[2][0] = std::uint32_t(pos());
    object_map(out_);
    loc[2][1] = std::uint32_t(pos() - loc[2][0]);
    second_header(out_, loc);

    for (unsigned i = 0; i < kSections; ++i) {
        std::size_t at = kLocatorStart + 9 * i;
        head[at] = std::uint8_t(i);
        SetRL(head, at + 1, loc[i][0]);
        SetRL(head, at + 5, loc[i][1]);
    }
    std::uint16_t crc = Crc16(kCrcSeed, head.data(), crc_pos);
    head[crc_pos] = std::uint8_t(crc);
    head[crc_pos + 1] = std::uint8_t(crc >> 8);

    std::vector<std::uint8_t> image;
    ByteSink to_image = [&](const std::uint8_t* p, std::size_t n) { image.insert(image.end(), p, p + n); };
    const ByteSink& sink = sink_ ? *sink_ : to_image;
    if (!sink_) image.reserve(flushed_ + out_.size());
    for (const auto* part : {&head, &vars, &classes, &objects}) sink(part->data(), part->size());
    objects = {};
    if (stream_) {
        stream_->objects().copy_to(sink);
    }
    sink(out_.data(), out_.size());
    return image;
}

// An R14 LWPOLYLINE (data after the object's handle and sizes) as a 2D POLYLINE: flags 512
// closed and 256 linetype generation become POLYLINE flags 1 and 128; widths and bulges go
// to the vertices. Null when the data does not hold together.
std::shared_ptr<const PolylineEnt> ReadLwpolyline(BitReader& d) {
    d.bb();  // entity mode
    d.bl();  // reactors
    d.b();   // by-layer line type
    d.b();   // no links
    std::int16_t color = d.bs();
    d.bd();  // line-type scale
    d.bs();  // invisible
    auto pl = std::make_shared<PolylineEnt>();
    pl->type = OT_POLYLINE_2D;
    pl->color = color;
    pl->open = false;
    std::uint16_t flag = std::uint16_t(d.bs());
    pl->flags = std::int16_t(((flag & 512) ? 1 : 0) | ((flag & 256) ? 128 : 0));
    if (flag & 4) pl->start_width = pl->end_width = d.bd();
    if (flag & 8) pl->elevation = d.bd();
    if (flag & 2) pl->thickness = d.bd();
    if (flag & 1) pl->extrusion = d.bd3();
    std::int32_t points = d.bl();
    std::int32_t bulges = (flag & 16) ? d.bl() : 0;
    std::int32_t widths = (flag & 32) ? d.bl() : 0;
    auto fits = [&](std::int32_t n, std::size_t bits) {
        return n >= 0 && std::uint64_t(n) * bits <= d.remaining();
    };
    if (!d.ok() || !fits(points, 128) || !fits(bulges, 2) || !fits(widths, 4)) return nullptr;
    pl->vertices.resize(std::size_t(points));
    for (auto& v : pl->vertices) {
        v.type = OT_VERTEX_2D;
        v.color = color;
        Vec2 p = d.rd2();
        v.pos = {p.x, p.y, 0};
        v.start_width = v.end_width = pl->start_width;
    }
    for (std::int32_t i = 0; i < bulges; ++i) {
        double b = d.bd();
        if (i < points) pl->vertices[std::size_t(i)].bulge = b;
    }
    for (std::int32_t i = 0; i < widths; ++i) {
        double a = d.bd(), b = d.bd();
        if (i < points) {
            pl->vertices[std::size_t(i)].start_width = a;
            pl->vertices[std::size_t(i)].end_width = b;
        }
    }
    if (!d.ok()) return nullptr;
    return pl;
}

// ---- reader ----------------------------------------------------------------------------
//
// Real files differ from ours: a preview image before the variables, five or six section
// locators (3: an R13 section of unknown use, 4: a 4-byte measurement value), objects on
// both sides of the object map, map pages of any size, the second header after section 3
// or missing. The reader takes all of that; what it cannot trust it refuses with the
// section and the object named.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n, ParsedFile& f) : p_(p), n_(n), f_(f) {}
    bool run(std::string& error);

private:
    bool fail(std::string msg) {
        if (err_.empty()) err_ = std::move(msg);
        return false;
    }
    bool fail_object(std::uint32_t handle, unsigned type, const std::string& what) {
        std::string t = type ? " (" + TypeName(f_, type) + ")" : std::string();
        return fail("objects section: object " + HandleText(handle) + t + " " + what);
    }
    bool section(unsigned i, std::size_t& addr, std::size_t& size);
    bool sentinel_section(const char* name, std::size_t addr, std::size_t size,
                          const Sentinel& begin, const Sentinel& end, std::uint32_t& len);
    bool read_header_vars(std::size_t addr, std::size_t size);
    bool read_classes(std::size_t addr, std::size_t size);
    bool read_map(std::size_t addr, std::size_t size, std::vector<std::pair<std::uint32_t, std::size_t>>& map);
    bool read_object(std::uint32_t handle, std::size_t offset);
    bool read_opaque(ParsedObject& o, BitReader& d, BitReader& hs, bool entity);
    bool read_second_header(std::size_t from);
    bool second_header_at(std::size_t at);

    const std::uint8_t* p_;
    std::size_t n_;
    ParsedFile& f_;
    std::string err_;
    std::uint32_t loc_[kMaxLocators][2] = {};
    bool has_loc_[kMaxLocators] = {};
    std::set<std::uint16_t> entity_classes_;
};

bool Reader::section(unsigned i, std::size_t& addr, std::size_t& size) {
    static const char* const kNames[kSections] = {"header variables", "classes", "object map"};
    if (!has_loc_[i]) return fail(std::string("the file header has no locator of the ") + kNames[i] + " section");
    addr = loc_[i][0];
    size = loc_[i][1];
    if (addr > n_ || size > n_ - addr)
        return fail(std::string("the ") + kNames[i] + " section (section " + std::to_string(i) +
                    ") lies outside the file (damaged or truncated file)");
    return true;
}

bool Reader::sentinel_section(const char* name, std::size_t addr, std::size_t size,
                              const Sentinel& begin, const Sentinel& end, std::uint32_t& len) {
    std::string s = std::string("the ") + name + " section";
    if (size < 38 || std::memcmp(p_ + addr, begin, 16) != 0) return fail(s + " is damaged (no start sentinel)");
    len = GetRL(p_ + addr + 16);
    if (len > kMaxSectionSize) return fail(s + " is larger than this library reads");
    if (std::size_t(len) + 38 > size) return fail(s + " has a wrong size");
    std::uint16_t crc = std::uint16_t(p_[addr + 20 + len] | p_[addr + 21 + len] << 8);
    if (Crc16(kCrcSeed, p_ + addr + 16, len + 4) != crc) return fail(s + " has a wrong CRC");
    if (std::memcmp(p_ + addr + 22 + len, end, 16) != 0) return fail(s + " is damaged (no end sentinel)");
    return true;
}

bool Reader::read_header_vars(std::size_t addr, std::size_t size) {
    std::uint32_t len = 0;
    if (!sentinel_section("header variables", addr, size, kVarsBegin, kVarsEnd, len)) return false;
    BitReader r(p_ + addr + 20, len);
    ReadVisitor v{r, r};
    VisitHeader(v, f_.vars, f_.refs, f_.r14());
    if (!r.ok()) return fail("the header variables section is truncated");
    return true;
}

bool Reader::read_classes(std::size_t addr, std::size_t size) {
    std::uint32_t len = 0;
    if (!sentinel_section("classes", addr, size, kClassBegin, kClassEnd, len)) return false;
    BitReader r(p_ + addr + 20, len);
    // Records to the end of the data; the last byte may hold only padding.
    while (r.remaining() >= 8 * 6 && r.ok()) {
        ClassRec c;
        c.number = r.bs();
        c.proxy_flags = r.bs();
        c.app_name = r.tv(1024);
        c.cpp_name = r.tv(1024);
        c.dxf_name = r.tv(1024);
        c.was_zombie = r.b();
        c.item_class_id = r.bs();
        if (!r.ok()) break;
        if (f_.classes.size() >= kMaxClasses) return fail("the classes section holds more classes than this library reads");
        if (c.number < 500) return fail("the classes section numbers class " + c.dxf_name + " " + std::to_string(c.number) + " (below 500)");
        if (c.item_class_id == 0x1F2) entity_classes_.insert(std::uint16_t(c.number));
        f_.classes.push_back(std::move(c));
    }
    if (!r.ok()) return fail("the classes section is truncated after " + std::to_string(f_.classes.size()) + " classes");
    return true;
}

bool Reader::read_map(std::size_t addr, std::size_t size,
                      std::vector<std::pair<std::uint32_t, std::size_t>>& map) {
    std::size_t pos = addr, end = addr + size;
    bool unsorted = false;
    for (unsigned page_no = 0;; ++page_no) {
        std::string where = "object map page " + std::to_string(page_no);
        if (end - pos < 2) return fail("the object map is truncated (" + where + ")");
        std::size_t page = std::size_t(p_[pos]) << 8 | p_[pos + 1];
        if (page < 2 || page + 2 > end - pos) return fail("the object map has a page of impossible size (" + where + ")");
        std::uint16_t crc = std::uint16_t(p_[pos + page] << 8 | p_[pos + page + 1]);
        if (Crc16(kCrcSeed, p_ + pos, page) != crc) return fail("the object map has a wrong CRC (" + where + ")");
        if (page == 2) break;
        BitReader r(p_ + pos + 2, page - 2);
        std::uint64_t handle = 0;
        std::int64_t offset = 0;
        while (r.remaining() >= 16 && r.ok()) {
            std::uint64_t dh = r.umc();
            std::int64_t doff = r.mc();
            if (!r.ok()) break;
            handle += dh;
            offset += doff;
            if (handle > 0xFFFFFFFFu || offset < 0 || std::uint64_t(offset) >= n_)
                return fail("the object map points outside the file (" + where + ", handle " +
                            HandleText(std::uint32_t(handle)) + ")");
            if (map.size() >= kMaxObjects) return fail("the object map lists more objects than this library reads");
            if (!map.empty() && handle <= map.back().first) unsorted = true;
            map.emplace_back(std::uint32_t(handle), std::size_t(offset));
        }
        if (!r.ok() || r.remaining()) return fail("the object map is damaged (" + where + ")");
        pos += page + 2;
        if (pos == end) break;  // some writers leave out the empty last page
    }
    if (unsorted) f_.problems.push_back("the object map is not sorted by handle");
    return true;
}

// Between its sentinels: RL size, the locators and handles, the CRC (from the size on);
// R14 writers put eight more bytes after the CRC. Files made by CAD programs count the
// whole stretch between the sentinels in the size; older files of ours counted only the
// data after the size.
bool Reader::second_header_at(std::size_t at) {
    if (n_ - at < 16 + 4 + 2 + 16) return fail("the second file header is truncated");
    std::size_t len = GetRL(p_ + at + 16);
    std::size_t room = n_ - at - 32;
    std::size_t end = 0;  // offset of the end sentinel
    if (len <= room && std::memcmp(p_ + at + 16 + len, kSecondEnd, 16) == 0) end = at + 16 + len;
    else if (len + 6 <= room && std::memcmp(p_ + at + 22 + len, kSecondEnd, 16) == 0) end = at + 22 + len;
    if (!end) {
        if (len > room) return fail("the second file header is truncated");
        return fail("the second file header is damaged (no end sentinel)");
    }
    bool crc_ok = false;
    for (std::size_t tail : {std::size_t(2), std::size_t(10)}) {
        if (end - at < 16 + 4 + tail) continue;
        std::size_t crc_at = end - tail;
        std::uint16_t crc = std::uint16_t(p_[crc_at] | p_[crc_at + 1] << 8);
        if (Crc16(kCrcSeed, p_ + at + 16, crc_at - at - 16) == crc) crc_ok = true;
    }
    if (!crc_ok) return fail("the second file header has a wrong CRC");
    f_.second_header = true;
    return true;
}

// The second header follows the object map (R14) or section 3 (R13); some writers leave
// it out. Begun and cut short, it is damage; absent, a note for the audit.
bool Reader::read_second_header(std::size_t at) {
    std::size_t left = n_ - at;
    std::size_t cmp = std::min<std::size_t>(left, 16);
    if (cmp > 0 && std::memcmp(p_ + at, kSecondBegin, cmp) == 0) return second_header_at(at);
    const std::uint8_t* hit = std::search(p_ + at, p_ + n_, kSecondBegin, kSecondBegin + 16);
    if (hit != p_ + n_) return second_header_at(std::size_t(hit - p_));
    f_.problems.push_back("the file has no second file header");
    return true;
}

// Objects of kinds we do not decode: the common data is read (entities: for their chain
// links), the data bits are left as they are and the handle stream is kept whole.
bool Reader::read_opaque(ParsedObject& o, BitReader& d, BitReader& hs, bool entity) {
    OpaqueRec x;
    x.entity = entity;
    std::size_t hs_start = hs.pos();
    if (entity) {
        EntityCommon& c = x.c;
        c.entmode = std::uint8_t(d.bb());
        std::int32_t reactors = d.bl();
        c.isbylayerlt = d.b();
        c.nolinks = d.b();
        c.color = d.bs();
        c.ltype_scale = d.bd();
        c.invisible = d.bs();
        if (reactors < 0 || std::size_t(reactors) * 8 > hs.remaining()) d.fail();
        if (c.entmode == 0) c.owner = Abs(hs.h(), o.handle);
        for (std::int32_t i = 0; i < reactors && d.ok(); ++i) hs.h();
        hs.h();
        c.layer = Abs(hs.h(), o.handle);
        if (!c.isbylayerlt) c.ltype = Abs(hs.h(), o.handle);
        if (!c.nolinks) {
            c.prev = Abs(hs.h(), o.handle);
            c.next = Abs(hs.h(), o.handle);
        } else {  // links by neighbouring handles
            c.prev = o.handle - 1;
            c.next = o.handle + 1;
        }
        o.owner = c.owner;
    } else {
        std::int32_t reactors = d.bl();
        if (reactors < 0 || std::size_t(reactors) * 8 > hs.remaining()) d.fail();
        o.owner = Abs(hs.h(), o.handle);
    }
    if (!d.ok() || !hs.ok()) return false;
    hs.seek(hs_start);
    while (hs.remaining() >= 8 && hs.ok()) {
        HandleRef r = hs.h();
        if (!hs.ok()) break;
        x.handles.push_back(r);
    }
    hs = BitReader();  // fully consumed; trailing padding is not an error
    o.rec = std::move(x);
    return true;
}

bool Reader::read_object(std::uint32_t handle, std::size_t offset) {
    BitReader head(p_ + offset, std::min<std::size_t>(4, n_ - offset));
    std::uint32_t size = head.ms();
    std::size_t ms_len = head.pos() / 8;
    if (!head.ok() || size > kMaxObjectSize || size > n_ - offset - ms_len ||
        n_ - offset - ms_len - size < 2)
        return fail_object(handle, 0, "at offset " + std::to_string(offset) + " has a size beyond the file");
    for (unsigned i = 0; i < kSections; ++i) {  // objects lie outside the other sections
        std::size_t a = loc_[i][0], e = a + loc_[i][1];
        if (offset < e && offset + ms_len + size + 2 > a)
            return fail_object(handle, 0, "runs into section " + std::to_string(i) + " (size beyond its place)");
    }
    const std::uint8_t* data = p_ + offset + ms_len;
    std::uint16_t crc = std::uint16_t(data[size] | data[size + 1] << 8);
    if (Crc16(kCrcSeed, p_ + offset, ms_len + size) != crc) return fail_object(handle, 0, "has a wrong CRC");
    BitReader d(data, size);
    ParsedObject o;
    o.offset = offset;
    o.size = size;
    o.type = std::uint16_t(d.bs());
    if (!d.ok()) return fail_object(handle, 0, "is truncated");
    bool known_type = o.type < 500 ? TypeName(f_, o.type) != "UNKNOWN"
                                   : (o.type <= 0x1F3 || TypeName(f_, o.type) != "UNKNOWN");
    if (!known_type)
        return fail_object(handle, 0, "has the unknown object type " + std::to_string(o.type));
    HandleRef self = d.h();
    if (!d.ok() || self.value != handle)
        return fail_object(handle, o.type, "at offset " + std::to_string(offset) + " does not carry the handle the map gives");
    o.handle = handle;
    for (;;) {  // extended data: skipped, bounded by the object size
        std::uint16_t eed = std::uint16_t(d.bs());
        if (eed == 0 || !d.ok()) break;
        d.h();
        if (std::size_t(eed) * 8 > d.remaining()) d.fail();
        for (unsigned i = 0; i < eed && d.ok(); ++i) d.rc();
    }
    bool entity = IsEntityType(f_, o.type);
    if (entity && d.b()) {  // preview graphics: skipped
        std::uint32_t psize = d.rl();
        if (std::size_t(psize) * 8 > d.remaining()) d.fail();
        for (std::uint32_t i = 0; i < psize && d.ok(); ++i) d.rc();
    }
    std::uint32_t bitsize = d.rl();
    if (!d.ok() || bitsize > std::size_t(size) * 8 || bitsize < d.pos())
        return fail_object(handle, o.type, "is damaged (bad data size)");
    o.bitsize = bitsize;
    const std::size_t data_start = d.pos();
    BitReader hs(data, size);
    hs.seek(bitsize);
    d.set_limit(bitsize);
    ReadVisitor v{d, hs, handle};
    auto table_start = [&]() {
        std::int32_t reactors = d.bl();
        if (reactors < 0 || std::size_t(reactors) * 8 > hs.remaining()) d.fail();
        o.owner = Abs(hs.h(), handle);
        for (std::int32_t i = 0; i < reactors && d.ok(); ++i) hs.h();
        hs.h();  // extension dictionary
    };
    bool decoded = true;
    switch (o.type) {
    case OT_BLOCK_CONTROL: case OT_LAYER_CONTROL: case OT_STYLE_CONTROL: case OT_LTYPE_CONTROL:
    case OT_VIEW_CONTROL: case OT_UCS_CONTROL: case OT_VPORT_CONTROL: case OT_APPID_CONTROL:
    case OT_DIMSTYLE_CONTROL: case OT_VX_CONTROL: {
        ControlRec x;
        table_start();
        VisitControl(v, o.type, x);
        o.rec = std::move(x);
        break;
    }
    case OT_DICTIONARY: { DictRec x; table_start(); VisitDictionary(v, x, f_.r14()); o.rec = std::move(x); break; }
    case OT_BLOCK_HEADER: { BlockHeaderRec x; table_start(); VisitBlockHeader(v, x); o.rec = std::move(x); break; }
    case OT_LAYER: { LayerRec x; table_start(); VisitLayer(v, x); o.rec = std::move(x); break; }
    case OT_STYLE: { StyleRec x; table_start(); VisitStyle(v, x); o.rec = std::move(x); break; }
    case OT_LTYPE: { LtypeRec x; table_start(); VisitLtype(v, x); o.rec = std::move(x); break; }
    case OT_VPORT: { VportRec x; table_start(); VisitVport(v, x); o.rec = std::move(x); break; }
    case OT_APPID: { AppidRec x; table_start(); VisitAppid(v, x); o.rec = std::move(x); break; }
    case OT_DIMSTYLE: { DimstyleRec x; table_start(); VisitDimstyle(v, x); o.rec = std::move(x); break; }
    case OT_TEXT: case OT_BLOCK: case OT_ENDBLK: case OT_SEQEND: case OT_INSERT:
    case OT_VERTEX_2D: case OT_POLYLINE_2D: case OT_ARC: case OT_CIRCLE: case OT_LINE:
    case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN: case OT_DIM_RADIUS:
    case OT_DIM_DIAMETER: case OT_POINT: case OT_SOLID: {
        EntityRec x;
        EntityCommon& c = x.c;
        c.entmode = std::uint8_t(d.bb());
        std::int32_t reactors = d.bl();
        c.isbylayerlt = d.b();
        c.nolinks = d.b();
        c.color = d.bs();
        c.ltype_scale = d.bd();
        c.invisible = d.bs();
        if (reactors < 0 || std::size_t(reactors) * 8 > hs.remaining()) d.fail();
        if (c.entmode == 0) c.owner = Abs(hs.h(), handle);
        for (std::int32_t i = 0; i < reactors && d.ok(); ++i) hs.h();
        hs.h();  // extension dictionary
        c.layer = Abs(hs.h(), handle);
        if (!c.isbylayerlt) c.ltype = Abs(hs.h(), handle);
        if (!c.nolinks) {
            c.prev = Abs(hs.h(), handle);
            c.next = Abs(hs.h(), handle);
        } else {  // links by neighbouring handles
            c.prev = handle - 1;
            c.next = handle + 1;
        }
        o.owner = c.owner;
        auto make = [&](auto* g) {
            g->type = o.type;
            g->color = c.color;
            x.geom.reset(g);
            return g;
        };
        switch (o.type) {
        case OT_LINE: VisitLine(v, *make(new LineEnt)); break;
        case OT_POINT: VisitPoint(v, *make(new PointEnt)); break;
        case OT_CIRCLE: VisitCircle(v, *make(new CircleEnt)); break;
        case OT_ARC: VisitArc(v, *make(new ArcEnt)); break;
        case OT_SOLID: VisitSolid(v, *make(new SolidEnt)); break;
        case OT_TEXT: VisitText(v, *make(new TextEnt), x.ref1); break;
        case OT_INSERT: {
            auto* ins = make(new InsertEnt);
            VisitInsert(v, *ins, x.ref1);
            // attributes follow as handles: the model has none, keep the object as read
            if (d.ok() && hs.ok() && hs.remaining() >= 8 * 3) decoded = false;
            break;
        }
        case OT_VERTEX_2D: VisitVertex(v, *make(new VertexEnt)); break;
        case OT_POLYLINE_2D: VisitPolyline(v, *make(new PolylineEnt), x.pl); break;
        case OT_BLOCK: x.block_name = d.tv(); break;
        case OT_ENDBLK: case OT_SEQEND: break;
        default: {
            DimRefs refs;
            VisitDimension(v, *make(new DimensionEnt), refs);
            x.ref1 = refs.dimstyle;
            x.ref2 = refs.block;
            break;
        }
        }
        if (decoded) o.rec = std::move(x);
        break;
    }
    default:
        decoded = false;
        break;
    }
    if (!decoded) {
        BitReader d2(data, size), hs2(data, size);
        d2.seek(data_start);
        d2.set_limit(bitsize);
        hs2.seek(bitsize);
        if (!read_opaque(o, d2, hs2, entity)) return fail_object(handle, o.type, "is truncated or damaged");
        if (entity && TypeName(f_, o.type) == "LWPOLYLINE") {
            BitReader d3(data, size);
            d3.seek(data_start);
            d3.set_limit(bitsize);
            auto pl = ReadLwpolyline(d3);
            if (!pl) return fail_object(handle, o.type, "is truncated or damaged");
            std::get<OpaqueRec>(o.rec).as_polyline = std::move(pl);
        }
        f_.objects.emplace(handle, std::move(o));
        return true;
    }
    if (!d.ok() || !hs.ok()) return fail_object(handle, o.type, "is truncated or damaged");
    f_.objects.emplace(handle, std::move(o));
    return true;
}

// The release a version string of another drawing belongs to, for the sentence that
// refuses it: " (AutoCAD R12 or earlier)", " (AutoCAD 2000 or later)" or "".
static std::string VersionRelease(const std::string& v) {
    // R1.x and R2.x name their release in the string itself (AC1.2, AC1.40, AC1.50, AC2.10).
    if (v.size() >= 4 && v[2] >= '1' && v[2] <= '9' && v[3] == '.') return " (AutoCAD R2.10 or earlier, before R13)";
    bool digits = v.size() == 6;
    for (std::size_t i = 2; i < v.size() && digits; ++i) digits = v[i] >= '0' && v[i] <= '9';
    if (!digits) return "";
    const int n = std::stoi(v.substr(2));
    if (n < 1012) return " (AutoCAD R12 or earlier, before R13)";
    if (n > 1014) return " (AutoCAD 2000 or later)";
    return "";
}

bool Reader::run(std::string& error) {
    bool ok = [&] {
        if (n_ < kLocatorStart + 4) return fail("the file is too short to be a drawing");
        if (n_ > kMaxFileSize) return fail("the file is larger than this library reads");
        if (std::memcmp(p_, "AC", 2) != 0) return fail("the file is not a DWG drawing");
        f_.version.assign(reinterpret_cast<const char*>(p_), 6);
        for (char& c : f_.version)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
        if (f_.version != "AC1012" && f_.version != "AC1014") {
            return fail("the drawing has version " + f_.version + VersionRelease(f_.version) +
                        "; this library reads AutoCAD R13 and R14 drawings (AC1012, AC1014) only");
        }
        f_.maintenance = p_[0x0B];
        f_.codepage = std::int16_t(p_[0x13] | p_[0x14] << 8);
        std::uint32_t count = GetRL(p_ + 0x15);
        if (count < kSections || count > kMaxLocators) return fail("the file header has an impossible section count");
        std::size_t crc_pos = kLocatorStart + 9 * count;
        if (crc_pos + 18 > n_) return fail("the file header is truncated");
        for (unsigned i = 0; i < count; ++i) {
            const std::uint8_t* l = p_ + kLocatorStart + 9 * i;
            if (l[0] < kMaxLocators) {
                loc_[l[0]][0] = GetRL(l + 1);
                loc_[l[0]][1] = GetRL(l + 5);
                has_loc_[l[0]] = true;
            }
        }
        std::uint16_t crc = std::uint16_t(p_[crc_pos] | p_[crc_pos + 1] << 8);
        if (Crc16(kCrcSeed, p_, crc_pos) != crc) return fail("the file header has a wrong CRC");
        std::size_t addr, size;
        if (!section(0, addr, size) || !read_header_vars(addr, size)) return false;
        if (!section(1, addr, size) || !read_classes(addr, size)) return false;
        if (!section(2, addr, size)) return false;
        std::vector<std::pair<std::uint32_t, std::size_t>> map;
        if (!read_map(addr, size, map)) return false;
        std::size_t after = addr + size;
        if (has_loc_[3] && loc_[3][1] && loc_[3][0] == after && loc_[3][1] <= n_ - after)
            after += loc_[3][1];  // R13: the second header follows section 3
        if (!read_second_header(after)) return false;
        f_.map_order.reserve(map.size());
        for (const auto& [h, off] : map) {
            if (f_.objects.count(h)) return fail("the object map lists handle " + HandleText(h) + " twice");
            f_.map_order.push_back(h);
            if (!read_object(h, off)) return false;
        }
        f_.vars.codepage = f_.codepage;
        return true;
    }();
    if (!ok) error = err_;
    return ok;
}

}  // namespace

// ---- extents of entities kept as read ------------------------------------------------------
namespace {

// The plane of an entity given by its normal: only (0, 0, 1) and (0, 0, -1) occur in flat
// drawings; the second mirrors x. Other normals: the points as they are (a box that may be
// off for a tilted entity, never one that is empty).
Vec3 OnPlane(const Vec3& n, double x, double y, double z) {
    const bool mirrored = n.z < 0 && std::fabs(n.x) < 1e-9 && std::fabs(n.y) < 1e-9;
    return {mirrored ? -x : x, y, z};
}

void AddCircleBox(Box& b, const Vec3& n, double cx, double cy, double z, double r) {
    r = std::fabs(r);
    b.add(OnPlane(n, cx - r, cy - r, z));
    b.add(OnPlane(n, cx + r, cy + r, z));
}

// HATCH: the boundary paths (lines, arcs and ellipses by their whole circle, splines by
// their control points, polylines by their points and bulged segments by their circle).
bool HatchBox(BitReader& d, Box& b) {
    const double z = d.bd();
    const Vec3 n = d.bd3();
    d.tv();
    d.b();
    d.b();
    const std::int32_t paths = d.bl();
    if (!d.ok() || paths < 0 || std::size_t(paths) > d.remaining()) return false;
    for (std::int32_t i = 0; i < paths && d.ok(); ++i) {
        const std::int32_t flag = d.bl();
        if (!(flag & 2)) {
            const std::int32_t segs = d.bl();
            if (segs < 0 || std::size_t(segs) > d.remaining()) return false;
            for (std::int32_t k = 0; k < segs && d.ok(); ++k) {
                switch (d.rc()) {
                case 1: {
                    const Vec2 p = d.rd2(), q = d.rd2();
                    b.add(OnPlane(n, p.x, p.y, z));
                    b.add(OnPlane(n, q.x, q.y, z));
                    break;
                }
                case 2: {
                    const Vec2 c = d.rd2();
                    const double r = d.bd();
                    d.bd();
                    d.bd();
                    d.b();
                    AddCircleBox(b, n, c.x, c.y, z, r);
                    break;
                }
                case 3: {
                    const Vec2 c = d.rd2(), m = d.rd2();
                    d.bd();
                    d.bd();
                    d.bd();
                    d.b();
                    AddCircleBox(b, n, c.x, c.y, z, std::hypot(m.x, m.y));
                    break;
                }
                case 4: {
                    d.bl();
                    const bool rational = d.b();
                    d.b();
                    const std::int32_t knots = d.bl(), points = d.bl();
                    if (knots < 0 || points < 0 || std::size_t(knots) + std::size_t(points) > d.remaining()) return false;
                    for (std::int32_t j = 0; j < knots && d.ok(); ++j) d.bd();
                    for (std::int32_t j = 0; j < points && d.ok(); ++j) {
                        const Vec2 p = d.rd2();
                        if (rational) d.bd();
                        b.add(OnPlane(n, p.x, p.y, z));
                    }
                    break;
                }
                default: return false;
                }
            }
        } else {
            const bool bulges = d.b();
            d.b();
            const std::int32_t points = d.bl();
            if (points < 0 || std::size_t(points) > d.remaining()) return false;
            Vec2 prev{};
            double prev_bulge = 0;
            for (std::int32_t j = 0; j < points && d.ok(); ++j) {
                const Vec2 p = d.rd2();
                const double bulge = bulges ? d.bd() : 0;
                b.add(OnPlane(n, p.x, p.y, z));
                if (j > 0 && prev_bulge != 0 && std::isfinite(prev_bulge)) {
                    // the arc lies in the circle through both ends with the bulge's radius
                    const double chord = std::hypot(p.x - prev.x, p.y - prev.y);
                    const double r = chord * (1 + prev_bulge * prev_bulge) / (4 * std::fabs(prev_bulge));
                    AddCircleBox(b, n, (p.x + prev.x) / 2, (p.y + prev.y) / 2, z, r + chord / 2);
                }
                prev = p;
                prev_bulge = bulge;
            }
        }
        const std::int32_t refs = d.bl();  // boundary objects: handles, in the handle stream
        if (refs < 0) return false;
    }
    return d.ok();
}

}  // namespace

bool ForeignInsert(const ParsedFile& f, const std::uint8_t* bytes, const ParsedObject& o, InsertEnt& x,
                   std::uint32_t& block_header) {
    if (o.type != OT_INSERT) return false;
    const ObjectParts p = Parts(f, bytes, o);
    if (!p.ok || !p.entity) return false;
    BitReader d(p.data, p.size);
    d.set_limit(p.bitsize);
    d.seek(p.nolinks_bit + 1);
    d.bs();  // colour
    d.bd();  // line-type scale
    d.bs();  // invisibility
    x.ins = d.bd3();
    x.scale = d.bd3();
    x.rotation = d.bd();
    x.extrusion = d.bd3();
    if (!d.ok()) return false;
    // owner (owned entities), reactors, extension dictionary, layer, line type (when not
    // by layer), the chain links (when the entity has them), then the block
    const std::size_t at = (p.entmode == 0 ? 1 : 0) + std::size_t(p.reactors) + 2 + (p.bylayerlt ? 0 : 1) +
                           (p.nolinks ? 0 : 2);
    if (at >= p.handles.size()) return false;
    block_header = Abs(p.handles[at], o.handle);
    return true;
}

int ForeignEntityBox(const ParsedFile& f, const std::uint8_t* bytes, const ParsedObject& o, Box& b) {
    if (!IsEntityType(f, o.type)) return 0;
    const std::string kind = TypeName(f, o.type);
    static const std::set<std::string> kKnown = {"3DFACE", "SOLID", "TRACE", "MTEXT", "HATCH", "LEADER", "LWPOLYLINE"};
    if (!kKnown.count(kind)) return 0;
    if (const auto* op = std::get_if<OpaqueRec>(&o.rec); op && op->as_polyline) {
        for (const auto& v : op->as_polyline->vertices) b.add(v.pos);
        return 1;
    }
    const ObjectParts p = Parts(f, bytes, o);
    if (!p.ok || !p.entity) return -1;
    BitReader d(p.data, p.size);
    d.set_limit(p.bitsize);
    d.seek(p.nolinks_bit + 1);
    d.bs();  // colour
    d.bd();  // line-type scale
    d.bs();  // invisibility
    Box here;
    if (kind == "3DFACE") {
        for (int i = 0; i < 4; ++i) here.add(d.bd3());
    } else if (kind == "SOLID" || kind == "TRACE") {
        d.bd();  // thickness
        const double z = d.bd();
        Vec2 c[4];
        for (auto& x : c) x = d.rd2();
        const Vec3 n = d.bd3();
        for (const auto& x : c) here.add(OnPlane(n, x.x, x.y, z));
    } else if (kind == "MTEXT") {
        const Vec3 ins = d.bd3();
        d.bd3();  // normal
        const Vec3 xdir = d.bd3();
        const double rect_w = d.bd();
        const double height = d.bd();
        const std::int16_t attach = d.bs();
        d.bs();  // direction
        const double ext_h = d.bd(), ext_w = d.bd();
        const double w = std::max(std::fabs(rect_w), std::fabs(ext_w)), h = std::max(std::fabs(ext_h), std::fabs(height));
        const int col = attach >= 1 && attach <= 9 ? (attach - 1) % 3 : 0, row = attach >= 1 && attach <= 9 ? (attach - 1) / 3 : 0;
        const double u0 = col == 0 ? 0 : col == 1 ? -w / 2 : -w, v1 = row == 0 ? 0 : row == 1 ? h / 2 : h;
        const double len = std::hypot(xdir.x, xdir.y);
        const double c = len > 0 ? xdir.x / len : 1, s = len > 0 ? xdir.y / len : 0;
        for (double u : {u0, u0 + w})
            for (double v : {v1 - h, v1}) here.add(Vec3{ins.x + u * c - v * s, ins.y + u * s + v * c, ins.z});
    } else if (kind == "HATCH") {
        if (!HatchBox(d, here)) return -1;
    } else if (kind == "LEADER") {
        d.b();
        d.bs();
        d.bs();
        const std::int32_t n = d.bl();
        if (n < 0 || std::size_t(n) > d.remaining() / 6) return -1;
        for (std::int32_t i = 0; i < n && d.ok(); ++i) here.add(d.bd3());
    } else {
        return 0;
    }
    if (!d.ok()) return -1;
    b.add(here);
    return 1;
}

// ---- entities encoded ahead ---------------------------------------------------------------
struct EntityStream::Encoder {
    TemplateSource source;
    Writer w;
    Encoder(const Drawing& d, const TemplateSource& tpl) : source(tpl), w(d, nullptr, &source) {}
    // Sets the writer up as the save will (template references, model space header); gives
    // the first free handle and the template's last model-space entity.
    void start(const Drawing& d, EncodedObjects& out, EntityStream& blocks, std::uint32_t& next,
               std::uint32_t& tail) {
        if (!w.tpl_) throw std::logic_error("entities are encoded ahead only over a template");
        w.enc_ = &out;
        w.enc_blocks_ = &blocks;
        w.refs_tpl();
        w.ms_.header = d.model_space.handle ? d.model_space.handle : w.r_.ms_block;
        // Entities the template gives without a handle of their own (an R14 LWPOLYLINE as
        // POLYLINE) are numbered now, so that the chain's last entity is known.
        std::vector<std::uint32_t>& given = blocks.given_;
        for (const auto& e : d.model_space.entities) {
            std::uint32_t h = e->handle;
            if (!h) {
                if (e->type == OT_POLYLINE_2D)
                    w.h_.next += std::uint32_t(static_cast<const PolylineEnt&>(*e).vertices.size());
                h = w.h_.take();
                if (e->type == OT_POLYLINE_2D) w.h_.take();
            }
            given.push_back(e->handle ? 0 : h);
            w.ms_.ents.push_back(h);
        }
        next = w.h_.next;
        std::vector<std::uint32_t> chain = w.chain_order(d.model_space, w.ms_);
        tail = chain.empty() ? 0 : chain.back();
    }
    void encode(const Drawing& d, const Entity& e, std::uint32_t handle, std::uint32_t prev,
                std::uint32_t next) {
        // table entries added since the last entity
        auto grow = [](const auto& table, std::vector<std::uint32_t>& h) {
            for (std::size_t i = h.size(); i < table.size(); ++i) h.push_back(table[i].handle);
        };
        grow(d.layers, w.layer_h_);
        grow(d.linetypes, w.ltype_h_);
        grow(d.styles, w.style_h_);
        w.write_entity(e, handle, 2, w.ms_.header, prev, next);
    }
};

EntityStream::EntityStream(const Drawing& d, const TemplateSource& tpl, std::size_t memory)
    : enc_(std::make_unique<Encoder>(d, tpl)), d_(d), objects_(memory) {
    enc_->start(d, objects_, *this, next_, tail_);
    objects_.first_handle = next_;
}

EntityStream::~EntityStream() = default;

std::uint32_t EntityStream::block_handle(std::size_t index) {
    if (index < d_.blocks.size() && d_.blocks[index].handle) return d_.blocks[index].handle;
    auto it = kept_blocks_.find(index);
    if (it != kept_blocks_.end()) return it->second;
    std::uint32_t h = take_handle();
    kept_blocks_.emplace(index, h);
    return h;
}

long EntityStream::missing_block() const {
    for (const auto& [index, handle] : kept_blocks_)
        if (index >= d_.blocks.size()) return long(index);
    return -1;
}

void EntityStream::encode_pending(std::uint32_t next) {
    enc_->encode(d_, *pending_, pending_handle_, pending_prev_, next);
}

void EntityStream::add(std::unique_ptr<Entity> e) {
    switch (e->type) {
    case OT_LINE: case OT_POINT: case OT_CIRCLE: case OT_ARC: case OT_SOLID: case OT_TEXT:
    case OT_INSERT: case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN:
    case OT_DIM_RADIUS: case OT_DIM_DIAMETER: case OT_POLYLINE_2D:
        break;
    default:
        throw std::runtime_error("the drawing holds an entity of a kind this library cannot write");
    }
    if (!objects_.failure().empty()) throw std::runtime_error(objects_.failure());
    if (sealed_) {
        objects_.truncate(sealed_size_, sealed_offsets_);
        sealed_ = false;
    }
    // A polyline's vertices take the handles just below its own, its SEQEND the one above.
    if (e->type == OT_POLYLINE_2D) next_ += std::uint32_t(static_cast<const PolylineEnt&>(*e).vertices.size());
    std::uint32_t h = take_handle();
    if (e->type == OT_POLYLINE_2D) take_handle();
    std::uint32_t prev = pending_ ? pending_handle_ : tail_;
    if (pending_) {
        encode_pending(h);
        last_ = pending_handle_;
    }
    pending_ = std::move(e);
    pending_handle_ = h;
    pending_prev_ = prev;
    if (!first_) first_ = h;
}

void EntityStream::seal() {
    if (!pending_ || sealed_) return;
    sealed_size_ = objects_.size;
    sealed_offsets_ = objects_.offsets.size();
    objects_.mark();  // the next add takes this encoding back
    encode_pending(0);
    sealed_ = true;
}

// ---- entry points ------------------------------------------------------------------------
std::vector<std::uint8_t> WriteDrawing(const Drawing& d, const TemplateSource* tpl,
                                       std::vector<std::string>* notes) {
    return Writer(d, nullptr, tpl, notes).run();
}

bool WriteDrawingTo(const Drawing& d, const ByteSink& sink, std::string& error,
                    const TemplateSource* tpl, std::vector<std::string>* notes,
                    const EntityStream* stream) {
    try {
        Writer(d, &sink, tpl, notes, stream).run();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool ParseDrawing(const std::uint8_t* data, std::size_t size, ParsedFile& out, std::string& error) {
    return Reader(data, size, out).run(error);
}

}  // namespace txdwg
