// The fast drawing reader: one pass over the text with simdjson's On-Demand parser,
// every element written straight into its record, no JSON document in between.
//
// It takes a file only as the general reader would take it, to the same records,
// companions, labels and references. Whatever it does not take as it stands (a refusal,
// a key twice, "members" before the element's other keys, a byte-order mark, a number
// beyond 64 bits, tags under unusual names) makes it give up; the caller then reads the
// file with the general reader, which loads it or names the place of the fault. The
// small parts of a drawing (header, layers, raster) go through the general reader's own
// code from their text.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "drawing_reader.h"
#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "json_limits.h"
#include "progress.h"
#include "win32/codepage.h"

namespace kslib::drawing {

namespace {

namespace od = simdjson::ondemand;

// Giving up, with the line of this file that did, for the reader's tests.
struct GiveUp {
    unsigned line;
};
[[noreturn]] void Give(unsigned line = __builtin_LINE()) { throw GiveUp{line}; }

template <typename T>
T Take(simdjson::simdjson_result<T>&& r) {
    T v;
    if (std::move(r).get(v) != simdjson::SUCCESS) Give();
    return v;
}

// Keys of an element: the ones every element may have, then every field name of every
// type. A field name has one kind in every type that has it.
enum Slot : int {
    kId, kType, kExtra, kTag, kExbuf, kTagstr, kTagstrBytes, kExttags, kMembers, kDefinition, kTextBytes, kNoteBytes,
    kFirstField
};
constexpr std::uint64_t kAfterMembers = std::uint64_t{1} << kId | std::uint64_t{1} << kTag | std::uint64_t{1} << kExbuf |
                                       std::uint64_t{1} << kTagstr | std::uint64_t{1} << kTagstrBytes |
                                       std::uint64_t{1} << kExttags;
constexpr const char* kCommonKeys[kFirstField] = {"id",     "type",         "extra",   "tag",     "exbuf",
                                                  "tagstr", "tagstr_bytes", "exttags", "members", "definition",
                                                  "text_bytes", "note_bytes"};

struct Keys {
    std::vector<std::string> names;  // by slot
    std::vector<Kind> kinds;         // by slot, fields only (from kFirstField)
    struct PerType {
        const TypeInfo* info;
        std::uint64_t allowed;            // slots
        std::vector<int> field_slots;     // slot of each of info->fields
    };
    std::vector<PerType> types;

    Keys() {
        for (const char* k : kCommonKeys) names.emplace_back(k);
        kinds.resize(kFirstField, Kind::U8);
        for (const TypeInfo& t : Types()) {
            PerType p{&t, (std::uint64_t{1} << kFirstField) - 1, {}};
            for (const Field& f : t.fields) {
                int s = Find(f.name);
                if (s < 0) {
                    s = static_cast<int>(names.size());
                    names.emplace_back(f.name);
                    kinds.push_back(f.kind);
                }
                p.allowed |= std::uint64_t{1} << s;
                p.field_slots.push_back(s);
            }
            types.push_back(std::move(p));
        }
        static_assert(sizeof(std::uint64_t) * 8 >= 48);
        if (names.size() > 64) throw std::logic_error("drawing reader: more than 64 element keys");
    }
    int Find(std::string_view k) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == k) return static_cast<int>(i);
        return -1;
    }
};

const Keys& K() {
    static const Keys k;
    return k;
}

// Key → slot through a table indexed by length and first two letters; the few keys that
// share a bucket are compared in full.
class KeyTable {
public:
    KeyTable() {
        const Keys& k = K();
        for (std::size_t s = 0; s < k.names.size(); ++s) bucket_[Hash(k.names[s])].push_back(static_cast<int>(s));
    }
    int Slot(std::string_view key) const {
        if (key.size() < 2) return -1;
        for (int s : bucket_[Hash(key)])
            if (K().names[static_cast<std::size_t>(s)] == key) return s;
        return -1;
    }

private:
    static std::size_t Hash(std::string_view k) {
        return (k.size() * 31u + static_cast<unsigned char>(k[0]) * 7u + static_cast<unsigned char>(k[1])) % kBuckets;
    }
    static constexpr std::size_t kBuckets = 251;
    std::vector<int> bucket_[kBuckets];
};

const KeyTable& Table() {
    static const KeyTable t;
    return t;
}

std::string_view Text(od::value v) {
    const std::string_view s = Take(v.get_string());
    if (s.size() > kMaxTextBytes) Give();
    return s;
}

// A key as it stands in the text (they need no unescaping: one that does is given up).
std::string_view Key(od::field& f) {
    const char* begin = f.key().raw();  // just after the opening quote
    const char* end = begin;
    while (*end != '"') {
        if (*end == '\\') Give();
        ++end;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::uint64_t Unsigned(od::value v, std::uint64_t max) {
    const std::uint64_t u = Take(v.get_uint64());  // refuses signs, fractions and exponents
    if (u > max) Give();
    return u;
}

// A number as the general reader takes it: integers converted from their 64-bit value,
// others from the text; or "0x" and the 16 hex digits of the bits.
double Real(od::value v) {
    const od::json_type t = Take(v.type());
    if (t == od::json_type::number) {
        od::number n = Take(v.get_number());
        switch (n.get_number_type()) {
            case od::number_type::signed_integer: return static_cast<double>(n.get_int64());
            case od::number_type::unsigned_integer: return static_cast<double>(n.get_uint64());
            default: return n.get_double();
        }
    }
    if (t != od::json_type::string) Give();
    const std::string_view s = Text(v);
    std::vector<unsigned char> b;
    if (!(s.size() == 18 && s[0] == '0' && s[1] == 'x' && Unhex(s.substr(2), &b))) Give();
    std::uint64_t bits = 0;
    for (unsigned char c : b) bits = (bits << 8) | c;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

KsPoint Point(od::value v) {
    KsPoint p{0, 0, 0};
    std::size_t i = 0;
    for (auto item : Take(v.get_array())) {
        od::value x = Take(std::move(item));
        if (i == 0) p.x = Real(x);
        else if (i == 1) p.y = Real(x);
        else if (i == 2) p.aux = Unsigned(x, ~std::uint64_t{0});
        else Give();
        ++i;
    }
    if (i < 2) Give();
    return p;
}

// Shift-JIS of a text (UTF-8 in the file), at most max_bytes, no zero character.
void Sjis(std::string_view utf8, std::size_t max_bytes, std::string* out) {
    bool ascii = true;
    for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        out->assign(utf8);
    } else {
        auto s = ks::win32::Utf8ToSjisStrict(utf8);
        if (!s) Give();
        *out = std::move(*s);
    }
    if (out->find('\0') != std::string::npos || out->size() > max_bytes) Give();
}

// "<name>_bytes" (hex, first) or "<name>" (text), as the general reader picks them.
void SjisOrBytes(const std::string_view* bytes, const std::string_view* text, std::size_t max_bytes,
                 std::string* out) {
    if (bytes != nullptr) {
        std::vector<unsigned char> b;
        if (!Unhex(*bytes, &b) || b.size() > max_bytes) Give();
        for (unsigned char c : b)
            if (c == 0) Give();
        out->assign(b.begin(), b.end());
    } else if (text != nullptr) {
        Sjis(*text, max_bytes, out);
    } else {
        out->clear();
    }
}

bool CanonicalTagNumber(std::string_view k, int* num) {
    if (k.empty() || k.size() > 9 || (k[0] == '0' && k.size() > 1)) return false;
    int v = 0;
    for (char c : k) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *num = v;
    return true;
}

// What one element object said, before its record is made.
struct Said {
    std::uint64_t seen = 0;
    std::string_view strings[kFirstField];  // id, type, exbuf, tagstr, ... by slot
    union Value {
        std::uint64_t u;
        double d;
        KsPoint p;
    } values[64];
    std::string_view note;  // "note" (a field of texts)
    std::string_view text;  // "text"
    bool has_extra = false;
    unsigned char extra[sizeof(KsElement)];
    std::uint32_t tag = 0;
    std::vector<std::pair<int, std::uint32_t>> exttags;
    bool Has(int slot) const { return (seen >> slot & 1) != 0; }
    const std::string_view* Str(int slot) const { return Has(slot) ? &strings[slot] : nullptr; }
};

}  // namespace

class Reader::Fast {
public:
    explicit Fast(Reader& r) : r_(r), db_(r.db_) {}

    void Element(od::value v, Node* container, std::size_t depth) {
        Said s;
        Node* n = nullptr;
        const Keys& keys = K();
        const Keys::PerType* type = nullptr;
        for (auto field_result : Take(v.get_object())) {
            od::field field = Take(std::move(field_result));
            const int slot = Table().Slot(Key(field));
            if (slot < 0) Give();
            const std::uint64_t bit = std::uint64_t{1} << slot;
            if ((s.seen & bit) != 0) Give();
            // After "members" the record is stored: only the label and the companions can
            // still come.
            if (n != nullptr && (bit & kAfterMembers) == 0) Give();
            s.seen |= bit;
            od::value x = field.value();
            if (slot >= kFirstField) {
                switch (keys.kinds[static_cast<std::size_t>(slot)]) {
                    case Kind::U8: s.values[slot].u = Unsigned(x, 255); break;
                    case Kind::U16: s.values[slot].u = Unsigned(x, 65535); break;
                    case Kind::F64: s.values[slot].d = Real(x); break;
                    case Kind::Point: s.values[slot].p = Point(x); break;
                    case Kind::Note: s.note = Text(x); break;
                    case Kind::Chars: s.text = Text(x); break;
                }
                continue;
            }
            switch (slot) {
                case kExtra: Extra(x, s); break;
                case kTag: s.tag = static_cast<std::uint32_t>(Unsigned(x, 0xFFFFFFFFu)); break;
                case kExttags: Exttags(x, s); break;
                case kMembers: {
                    type = Type(s);
                    n = Make(s, *type, container);
                    od::array members = Take(x.get_array());
                    const bool composite = n->rec.type == KS_GROUP || n->rec.type == KS_DIMGROUP ||
                                           n->rec.type == KS_FGRPDEF;
                    if (!composite) Give();
                    std::size_t count = 0;
                    for (auto m : members) {
                        if (depth + 1 > kMaxGroupNesting || ++count > kMaxListEntries) Give();
                        Element(Take(std::move(m)), n, depth + 1);
                    }
                    break;
                }
                default: s.strings[slot] = Text(x); break;  // id, type and the texts
            }
        }
        if (n == nullptr) {
            type = Type(s);
            n = Make(s, *type, container);
        } else if ((s.seen & ~type->allowed) != 0) {
            Give();
        }
        Finish(s, n);
        if (n->rec.type == KS_FGRPREF) {
            if (!s.Has(kDefinition)) Give();
            r_.pending_refs_.push_back({Database::HandleOf(n), {std::string(), std::string(s.strings[kDefinition])}});
        } else if (s.Has(kDefinition)) {
            Give();
        }
    }

private:
    const Keys::PerType* Type(const Said& s) {
        if (!s.Has(kType)) Give();
        const TypeInfo* t = TypeByName(s.strings[kType]);
        if (t == nullptr) Give();
        const Keys::PerType& p = K().types[static_cast<std::size_t>(t - Types().data())];
        if ((s.seen & ~p.allowed) != 0) Give();
        return &p;
    }

    static void Extra(od::value x, Said& s) {
        if (!s.has_extra) {
            const KsElement z = KsZeroElement();
            std::memcpy(s.extra, &z, sizeof z);
            s.has_extra = true;
        }
        std::vector<unsigned char> bytes;
        std::size_t runs = 0;
        for (auto run_result : Take(x.get_array())) {
            if (++runs > kMaxListEntries) Give();
            od::array run = Take(Take(std::move(run_result)).get_array());
            std::uint64_t offset = 0;
            std::size_t i = 0;
            for (auto item : run) {
                od::value y = Take(std::move(item));
                if (i == 0) offset = Unsigned(y, sizeof(KsElement));
                else if (i == 1) {
                    if (!Unhex(Text(y), &bytes)) Give();
                } else Give();
                ++i;
            }
            if (i != 2 || offset < 2 || offset + bytes.size() > sizeof(KsElement)) Give();
            if (!bytes.empty()) std::memcpy(s.extra + offset, bytes.data(), bytes.size());
        }
    }

    static void Exttags(od::value x, Said& s) {
        for (auto f : Take(x.get_object())) {
            od::field field = Take(std::move(f));
            int num = 0;
            if (!CanonicalTagNumber(Take(field.unescaped_key()), &num)) Give();
            const auto v = static_cast<std::uint32_t>(Unsigned(field.value(), 0xFFFFFFFFu));
            s.exttags.emplace_back(num, v);
        }
        // A tag given twice ("5" and "05" name the same one) is left to the general
        // reader, which refuses a key given twice and names it.
        std::vector<int> nums;
        nums.reserve(s.exttags.size());
        for (const auto& t : s.exttags) nums.push_back(t.first);
        std::sort(nums.begin(), nums.end());
        if (std::adjacent_find(nums.begin(), nums.end()) != nums.end()) Give();
    }

    // The record, stored, with its label and companions.
    Node* Make(const Said& s, const Keys::PerType& type, Node* container) {
        if (s.Has(kId)) {
            if (s.strings[kId].empty() || db_.FindLabel(std::string(s.strings[kId])) != 0) Give();
        }
        KsElement e = KsZeroElement();
        auto* b = reinterpret_cast<unsigned char*>(&e);
        if (s.has_extra) std::memcpy(b, s.extra, sizeof e);
        e.type = type.info->code;
        bool has_chars = false;
        const auto& fields = type.info->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            const int slot = type.field_slots[i];
            if (f.kind == Kind::Chars) {
                has_chars = s.Has(slot) || s.Has(kTextBytes);
                SjisOrBytes(s.Str(kTextBytes), s.Has(slot) ? &s.text : nullptr, 65535, &chars_);
                continue;
            }
            if (f.kind == Kind::Note) {
                if (s.Has(slot) || s.Has(kNoteBytes)) {
                    SjisOrBytes(s.Str(kNoteBytes), s.Has(slot) ? &s.note : nullptr, ksf::text_extra_size - 1, &note_);
                    std::memcpy(b + f.offset, note_.c_str(), note_.size() + 1);
                }
                continue;
            }
            if (!s.Has(slot)) continue;
            const Said::Value& v = s.values[slot];
            switch (f.kind) {
                case Kind::U8: b[f.offset] = static_cast<unsigned char>(v.u); break;
                case Kind::U16: {
                    const auto x = static_cast<std::uint16_t>(v.u);
                    std::memcpy(b + f.offset, &x, 2);
                    break;
                }
                case Kind::F64: std::memcpy(b + f.offset, &v.d, 8); break;
                case Kind::Point: std::memcpy(b + f.offset, &v.p, sizeof v.p); break;
                default: break;
            }
        }
        static const std::string kNoPlace;
        Node* n = nullptr;
        if (e.type == KS_TEXT) {
            // The stored record addresses the host's copy of the characters.
            char* tmp = nullptr;
            if (has_chars) {
                tmp = KsLowStrDup(chars_.c_str());
                if (tmp == nullptr) Give();
            }
            KsSet(e, ksf::text_chars, tmp == nullptr ? std::uint32_t{0} : KsLowAddr(tmp));
            try {
                n = r_.Append(e, container, kNoPlace);
            } catch (...) {
                KsLowFree(tmp);
                throw;
            }
            KsLowFree(tmp);
        } else {
            n = r_.Append(e, container, kNoPlace);
        }
        if (s.Has(kId)) db_.SetLabel(Database::HandleOf(n), std::string(s.strings[kId]));
        return n;
    }

    // The label when it came after "members", and the companions.
    void Finish(const Said& s, Node* n) {
        const std::uint32_t h = Database::HandleOf(n);
        if (s.Has(kId) && db_.LabelOf(h) == nullptr) {
            const std::string id(s.strings[kId]);
            if (id.empty() || db_.FindLabel(id) != 0) Give();
            db_.SetLabel(h, id);
        }
        if (s.tag != 0 || s.Has(kExbuf) || s.Has(kTagstr) || s.Has(kTagstrBytes) || !s.exttags.empty()) {
            kslib::Companions c;
            c.tag = s.tag;
            if (s.Has(kExbuf)) {
                std::vector<unsigned char> bytes;
                if (!Unhex(s.strings[kExbuf], &bytes) || bytes.size() > KS_EXBUF_SIZE) Give();
                bytes.resize(KS_EXBUF_SIZE, 0);
                c.has_exbuf = true;
                c.exbuf = std::move(bytes);
            }
            if (s.Has(kTagstr) || s.Has(kTagstrBytes)) {
                c.has_tagstr = true;
                SjisOrBytes(s.Str(kTagstrBytes), s.Str(kTagstr), KS_FTAGSTR_SIZE - 1, &c.tagstr);
            }
            for (const auto& [k, v] : s.exttags) c.exttags[k] = v;
            if (!c.Empty()) db_.CompanionsOf(h) = std::move(c);
        }
    }

    Reader& r_;
    Database& db_;
    std::string chars_, note_;
};

namespace {

std::size_t g_window_bytes = 0;  // 0: kWindowBytes
constexpr std::size_t kWindowBytes = std::size_t{1} << 20;

bool Space(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A value of the top level, alone in an array: the parser reads it as it would inside
// the drawing.
class Part {
public:
    explicit Part(std::string_view text) : text_("[") {
        text_.append(text);
        text_ += ']';
        text_.reserve(text_.size() + simdjson::SIMDJSON_PADDING);
        doc_ = Take(parser_.iterate(text_.data(), text_.size(), text_.capacity()));
        array_ = Take(doc_.get_array());
        it_ = Take(array_.begin());
    }
    od::value Value() { return Take(*it_); }
    // After the value was read: nothing else in the array.
    void End() {
        ++it_;
        if (it_ != Take(array_.end())) Give();
        const char* rest = nullptr;
        if (doc_.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) Give();
    }

private:
    std::string text_;
    od::parser parser_;
    od::document doc_;
    od::array array_;
    od::array_iterator it_;
};

}  // namespace

// The drawing's text in a buffer that holds the part being read: what lies behind the
// cursor is dropped when more is read, and the buffer grows only when one piece (an
// element, or a value of the top level) is longer than it. Byte 0 is kept free, so that
// a window of elements can be made a JSON array in place, and the parser's padding
// follows the end.
class Reader::Stream {
public:
    Stream(const Reader::More& more, std::size_t capacity) : more_(more) { Resize(capacity); }

    // The byte k after the cursor, reading more when needed; -1 after the end.
    int At(std::size_t k) {
        if (pos_ + k < end_ || Ensure(k)) return static_cast<unsigned char>(buf_[pos_ + k]);
        return -1;
    }
    char* Cursor() { return buf_.get() + pos_; }
    // Bytes readable from the cursor, padding included.
    std::size_t Room() const { return cap_ + simdjson::SIMDJSON_PADDING - pos_; }
    void Skip(std::size_t n) {
        pos_ += n;
        done_ += n;
    }
    std::uint64_t Done() const { return done_; }
    void SkipSpace() {
        while (Space(At(0))) Skip(1);
    }
    void Expect(char c) {
        if (At(0) != static_cast<unsigned char>(c)) Give();
        Skip(1);
    }

    // The offset just after the JSON value that starts k bytes after the cursor, as far
    // as strings and brackets tell (the parser checks the rest). Gives up at the end.
    std::size_t SkipValue(std::size_t k) {
        const int first = At(k);
        if (first < 0) Give();
        if (first != '{' && first != '[' && first != '"') {
            // A number or a word: up to the next space, comma or closing bracket.
            while (true) {
                const int c = At(k);
                if (c < 0 || Space(c) || c == ',' || c == '}' || c == ']') return k;
                ++k;
            }
        }
        std::size_t depth = 0;
        bool in_string = false, escaped = false;
        while (true) {
            if (pos_ + k >= end_ && !Ensure(k)) Give();
            const char* p = buf_.get() + pos_ + k;
            const char* const e = buf_.get() + end_;
            for (; p < e; ++p) {
                const char c = *p;
                if (in_string) {
                    if (escaped) escaped = false;
                    else if (c == '\\') escaped = true;
                    else if (c == '"') {
                        in_string = false;
                        if (depth == 0) return static_cast<std::size_t>(p + 1 - buf_.get()) - pos_;
                    }
                } else if (c == '"') {
                    in_string = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (depth == 0 || --depth == 0) return static_cast<std::size_t>(p + 1 - buf_.get()) - pos_;
                }
            }
            k = end_ - pos_;
        }
    }

private:
    void Resize(std::size_t capacity) {
        std::unique_ptr<char[]> bigger(new char[capacity + simdjson::SIMDJSON_PADDING]);
        if (end_ > pos_) std::memcpy(bigger.get() + 1, buf_.get() + pos_, end_ - pos_);
        end_ = 1 + (end_ - pos_);
        pos_ = 1;
        buf_ = std::move(bigger);
        cap_ = capacity;
    }

    // Reads until byte k after the cursor is in the buffer; false at the end of the text.
    bool Ensure(std::size_t k) {
        while (pos_ + k >= end_) {
            if (eof_) return false;
            if (pos_ > 1) {
                std::memmove(buf_.get() + 1, buf_.get() + pos_, end_ - pos_);
                end_ -= pos_ - 1;
                pos_ = 1;
            }
            if (end_ == cap_) Resize(std::max(2 * cap_, pos_ + k + 1));
            const std::size_t n = more_(buf_.get() + end_, cap_ - end_);
            if (n == Reader::kReadFailed) Give();
            if (n == 0) eof_ = true;
            end_ += n;
        }
        return true;
    }

    const Reader::More& more_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0, pos_ = 1, end_ = 1;
    std::uint64_t done_ = 0;
    bool eof_ = false;
};

void Reader::SetWindowBytes(std::size_t bytes) { g_window_bytes = bytes; }

bool Reader::DrawingFast(const More& more, std::uint64_t size) {
    try {
        const std::size_t window = g_window_bytes != 0 ? g_window_bytes : kWindowBytes;
        std::string header, layers, raster;
        bool raster_null = false, has_current_layer = false, has_elements = false;
        std::uint64_t current_layer = 0;
        std::vector<std::string> selection;
        bool has_selection = false;
        // The parser and its index of a window go before the database builds its own.
        {
            Stream in(more, 2 * window);
            in.SkipSpace();
            in.Expect('{');
            in.SkipSpace();
            std::uint32_t seen = 0;
            std::uint64_t version = 0;
            std::string format;
            static constexpr const char* kKeys[] = {"format", "version", "header", "layers",
                                                    "current_layer", "raster", "elements", "selection"};
            if (in.At(0) == '}') Give();  // no elements
            while (true) {
                // A key as it stands in the text (they need no unescaping: one that does is
                // given up).
                in.Expect('"');
                std::string key;
                for (int c = in.At(0); c != '"'; c = in.At(0)) {
                    if (c < 0 || c == '\\' || key.size() > 16) Give();
                    key += static_cast<char>(c);
                    in.Skip(1);
                }
                in.Skip(1);
                int k = 0;
                while (k < 8 && key != kKeys[k]) ++k;
                if (k == 8 || (seen >> k & 1) != 0) Give();
                seen |= 1u << k;
                in.SkipSpace();
                in.Expect(':');
                in.SkipSpace();
                if (k == 6) {
                    Elements(in, window, size);
                    has_elements = true;
                } else {
                    const std::size_t n = in.SkipValue(0);
                    if (n == 0) Give();
                    Part part(std::string_view(in.Cursor(), n));
                    in.Skip(n);
                    od::value v = part.Value();
                    switch (k) {
                        case 0: format = Text(v); break;
                        case 1: version = Take(v.get_uint64()); break;
                        case 2: header = Take(Take(v.get_object()).raw_json()); break;
                        case 3: layers = Take(Take(v.get_array()).raw_json()); break;
                        case 4: current_layer = Unsigned(v, 255), has_current_layer = true; break;
                        case 5:
                            if (Take(v.is_null())) raster_null = true;
                            else raster = Take(Take(v.get_object()).raw_json());
                            break;
                        case 7:
                            has_selection = true;
                            for (auto id : Take(v.get_array())) {
                                if (selection.size() >= kMaxListEntries) Give();
                                selection.emplace_back(Text(Take(std::move(id))));
                            }
                            break;
                    }
                    part.End();
                }
                in.SkipSpace();
                const int c = in.At(0);
                in.Skip(1);
                if (c == '}') break;
                if (c != ',') Give();
                in.SkipSpace();
            }
            in.SkipSpace();  // nothing after the drawing but white space
            if (in.At(0) >= 0) Give();
            if (format != "orvel-drawing" || version != 1 || !has_elements) Give();
        }
        // The small parts through the general reader, from their text, one level down as
        // in the file so that the nesting limit counts the same.
        auto part = [&](std::string_view t) {
            nlohmann::json j;
            std::string error;
            if (!ParseLimited("{\"p\":" + std::string(t) + "}", file_, &j, &error)) Give();
            return j["p"];
        };
        if (!header.empty()) Header(part(header));
        if (!layers.empty()) Layers(part(layers));
        if (has_current_layer) db_.current_layer = static_cast<std::uint16_t>(current_layer);
        if (!raster.empty() && !raster_null) Raster(part(raster));
        ResolveReferences();
        db_.EndBulk();
        if (has_selection) {
            for (const std::string& id : selection) {
                const std::uint32_t h = db_.FindLabel(id);
                if (h == 0) Give();
                db_.selection.push_back(h);
            }
        }
        return true;
    } catch (const GiveUp& g) {
        gave_up_at_ = g.line;
    } catch (const LoadError&) {
        gave_up_at_ = 1;
    } catch (const nlohmann::json::exception&) {
        gave_up_at_ = 2;
    }
    return false;
}

// The elements' list, from its "[" on: windows of whole elements, each parsed as a list
// of its own in place (the "[" written over the byte before its first element, the "]"
// over the comma after its last), so that only one window's text and index are held.
// The parser checks every window whole; windows that are each a good list join into
// the good list of the file.
void Reader::Elements(Stream& in, std::size_t window, std::uint64_t size) {
    in.Expect('[');
    in.SkipSpace();
    db_.BeginBulk();
    // Progress in units of 16 bytes, the shortest element: a list of kProgressMinWork
    // elements shows it however short they are.
    Progress progress("loading " + file_, static_cast<std::size_t>(size / 16));
    if (in.At(0) == ']') {
        in.Skip(1);
        progress.Finish();
        return;
    }
    Fast fast(*this);
    od::parser parser;
    std::size_t count = 0;
    for (bool last = false; !last;) {
        // Whole elements up to the window's size, each followed by "," or the final "]".
        std::size_t k = 0, end = 0;
        while (true) {
            if (in.At(k) != '{') Give();
            k = in.SkipValue(k);
            while (Space(in.At(k))) ++k;
            const int c = in.At(k);
            if (c != ',' && c != ']') Give();
            end = k;
            last = c == ']';
            if (last || k >= window) break;
            ++k;
            while (Space(in.At(k))) ++k;
        }
        char* text = in.Cursor() - 1;
        text[0] = '[';
        const char saved = text[end + 1];
        text[end + 1] = ']';
        {
            od::document doc = Take(parser.iterate(text, end + 2, in.Room() + 1));
            for (auto e : Take(doc.get_array())) {
                if (++count > kMaxListEntries) Give();
                fast.Element(Take(std::move(e)), nullptr, 0);
            }
            const char* rest = nullptr;
            if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) Give();
        }
        text[end + 1] = saved;
        in.Skip(end + 1);
        // (Progress looks at multiples of 1024 only.)
        progress.Update(static_cast<std::size_t>(in.Done() / 16) & ~std::size_t{1023});
        if (!last) in.SkipSpace();
    }
    progress.Finish();
}

}  // namespace kslib::drawing
