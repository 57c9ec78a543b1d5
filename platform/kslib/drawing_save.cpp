// Saving a drawing (docs/drawing-format.md): the top level through the JSON library, the
// elements, one a line, written straight into a text buffer that goes to the safe save a
// piece at a time. A drawing of a million elements is a few hundred megabytes of text, so
// the element writer avoids everything per element that is not the text itself: no JSON
// document, no allocation, numbers in their shortest form by the standard library.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cerrno>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "host_state.h"
#include "drawing_reader.h"
#include "win32/fileops.h"
#include "kslib/host.h"
#include "platform/win32/resource.h"

using kslib::Database;
using kslib::Node;
using ojson = nlohmann::ordered_json;

namespace {

using namespace kslib::drawing;

// The text being made: the bytes before size() are the text, the rest is room to write in.
class Text {
public:
    explicit Text(std::size_t capacity) : buf_(std::max<std::size_t>(capacity, 4096), '\0') {}
    // At least `n` bytes to write into at the end of the text; Used() says how many were.
    char* Room(std::size_t n) {
        if (buf_.size() - size_ < n) buf_.resize(std::max(2 * buf_.size(), size_ + n));
        return buf_.data() + size_;
    }
    void Used(const char* end) { size_ = static_cast<std::size_t>(end - buf_.data()); }
    void Add(std::string_view s) {
        std::memcpy(Room(s.size()), s.data(), s.size());
        size_ += s.size();
    }
    void Add(char c) {
        *Room(1) = c;
        ++size_;
    }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {buf_.data(), size_}; }
    void Clear() { size_ = 0; }

private:
    std::string buf_;
    std::size_t size_ = 0;
};

// Room that one field's value needs at most (a point with its aux slot: three numbers of
// at most 25 characters and the brackets), its key included.
constexpr std::size_t kFieldRoom = 160;

char* Put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

char* PutUnsigned(char* p, std::uint64_t v) { return std::to_chars(p, p + 24, v).ptr; }

// A finite double as the shortest text that reads back as the same double (the standard
// library finds the digits), laid out as the JSON library lays out its numbers: plain from
// 1e-4 up to 1e15, with at least one decimal ("2.0", "0.0015"), and otherwise with an
// exponent of at least two digits ("1e+20", "2.5e-07"). The JSON library's own digits are
// a correct but sometimes longer form of the same double, in about one number in a thousand.
// At most 25 characters, with 32 bytes of room at `p`.
char* PutFinite(char* p, double v) {
    char* const end = std::to_chars(p, p + 32, v, std::chars_format::scientific).ptr;
    char* const d = p + (*p == '-');  // the first digit; the sign stays
    char* e = end - 4;                // the exponent: 'e', its sign, two or three digits
    if (*e != 'e') --e;
    int x = (e[2] - '0') * 10 + (e[3] - '0');
    if (e + 4 < end) x = x * 10 + (e[4] - '0');
    if (e[1] == '-') x = -x;
    const int k = e - d > 1 ? static_cast<int>(e - d) - 1 : 1;  // digits: "d" or "d.ddd"
    if (k == 1 && *d == '0') return Put(d, "0.0");
    const int point = x + 1;  // digits before the decimal point
    constexpr int kMaxPlain = 15, kMinPlain = -4;
    if (0 < point && point <= kMaxPlain) {
        if (k > 1) std::memmove(d + 1, d + 2, static_cast<std::size_t>(std::min(k, point) - 1));
        if (k > point) {  // 12.5
            d[point] = '.';
            return d + k + 1;
        }
        std::memset(d + k, '0', static_cast<std::size_t>(point - k));  // 1200.0
        return Put(d + point, ".0");
    }
    if (kMinPlain < point && point <= 0) {  // 0.0015
        char digits[20];
        digits[0] = *d;
        if (k > 1) std::memcpy(digits + 1, d + 2, static_cast<std::size_t>(k - 1));
        char* q = Put(d, "0.");
        std::memset(q, '0', static_cast<std::size_t>(-point));
        return Put(q - point, {digits, static_cast<std::size_t>(k)});
    }
    return end;  // 2.5e-07, 1e+20: as the standard library writes it
}

// A double: a JSON number, or for values JSON cannot hold, "0x" and its 16 hex digits as
// a text. At most 25 characters, with 32 bytes of room at `p`.
char* PutReal(char* p, double v) {
    if (std::isfinite(v)) return PutFinite(p, v);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    static const char* d = "0123456789abcdef";
    p = Put(p, "\"0x");
    for (int i = 15; i >= 0; --i) *p++ = d[(bits >> (4 * i)) & 15];
    *p++ = '"';
    return p;
}

char* PutHex(char* p, const unsigned char* b, std::size_t n) {
    static const char* d = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        *p++ = d[b[i] >> 4];
        *p++ = d[b[i] & 15];
    }
    return p;
}

std::string Hex(const unsigned char* b, std::size_t n) {
    std::string s(2 * n, '\0');
    PutHex(s.data(), b, n);
    return s;
}

// A double for the top level: as in the elements, built as a JSON value.
ojson Real(double v) {
    if (std::isfinite(v)) return v;
    char b[32];
    return std::string(b, PutReal(b, v)).substr(1, 18);
}

// Shift-JIS text for the file: as a text when it converts exactly, otherwise the bytes
// under <name>_bytes.
void WriteSjis(ojson& o, const char* name, const std::string& sjis) {
    std::string u;
    if (KsSjisToUtf8Exact(sjis, &u)) o[name] = u;
    else o[std::string(name) + "_bytes"] = Hex(reinterpret_cast<const unsigned char*>(sjis.data()), sjis.size());
}

// What is fixed for one element type: `"type":"line"`, each field's key with the comma
// before it, the record bytes its fields cover (a note's bytes excepted: how many it covers
// depends on its length) and the ranges they leave open, where "extra" bytes may be.
struct TypeText {
    const TypeInfo* info = nullptr;
    std::string type;                // "type":"line"
    std::vector<std::string> keys;  // ,"p1":
    std::array<bool, sizeof(KsElement)> covered{};
    std::vector<std::pair<std::size_t, std::size_t>> open;  // [from, to)
};

const TypeText* TypeTextOf(std::uint16_t code) {
    static const std::vector<TypeText> table = [] {
        std::vector<TypeText> t;
        for (const TypeInfo& info : Types()) {
            if (info.code >= t.size()) t.resize(info.code + 1u);
            TypeText& x = t[info.code];
            x.info = &info;
            x.type = std::string("\"type\":\"") + info.name + "\"";
            x.covered[0] = x.covered[1] = true;
            for (const Field& f : info.fields) {
                x.keys.push_back(std::string(",\"") + f.name + "\":");
                if (f.kind != Kind::Note) std::fill_n(x.covered.begin() + f.offset, Width(f.kind), true);
            }
            for (std::size_t i = 0; i < sizeof(KsElement);) {
                std::size_t j = i;
                while (j < sizeof(KsElement) && !x.covered[j]) ++j;
                if (j > i) x.open.emplace_back(i, j);
                i = j + 1;
            }
        }
        return t;
    }();
    return code < table.size() && table[code].info != nullptr ? &table[code] : nullptr;
}

bool AnyNonZero(const unsigned char* b, std::size_t n) {
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, b + i, 8);
        any |= w;
    }
    for (; i < n; ++i) any |= b[i];
    return any != 0;
}

using Serializer = nlohmann::detail::serializer<ojson>;

class Writer {
public:
    explicit Writer(const Database& db) : db_(db), serializer_(nlohmann::detail::output_adapter<char>(scratch_), ' ') {}

    // One element (with its members) as compact JSON text: keys in the order of its
    // type's fields, texts escaped by the JSON library's serializer.
    void ElementText(const Node* n, Text& out) {
        const KsElement& e = n->rec;
        const TypeText* t = TypeTextOf(e.type);
        const std::uint32_t h = Database::HandleOf(n);
        out.Add('{');
        if (const std::string* id = db_.LabelOf(h)) {
            out.Add("\"id\":");
            Quoted(*id, out);
            out.Add(',');
        } else if (!needs_id_.empty() && needs_id_.count(h) != 0) {
            out.Add("\"id\":");
            Quoted(Generated(n), out);
            out.Add(',');
        }
        out.Add(t->type);
        const auto* b = reinterpret_cast<const unsigned char*>(&e);
        std::size_t note_at = 0, note_width = 0;  // the bytes a note covers
        const std::vector<Field>& fields = t->info->fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            char* p = out.Room(kFieldRoom);
            switch (f.kind) {
                case Kind::U8:
                    p = PutUnsigned(Put(p, t->keys[i]), b[f.offset]);
                    break;
                case Kind::U16: {
                    std::uint16_t v;
                    std::memcpy(&v, b + f.offset, 2);
                    p = PutUnsigned(Put(p, t->keys[i]), v);
                    break;
                }
                case Kind::F64: {
                    double v;
                    std::memcpy(&v, b + f.offset, 8);
                    p = PutReal(Put(p, t->keys[i]), v);
                    break;
                }
                case Kind::Point: {
                    KsPoint v;
                    std::memcpy(&v, b + f.offset, sizeof v);
                    p = Put(p, t->keys[i]);
                    *p++ = '[';
                    p = PutReal(p, v.x);
                    *p++ = ',';
                    p = PutReal(p, v.y);
                    if (v.aux != 0) {
                        *p++ = ',';
                        p = PutUnsigned(p, v.aux);
                    }
                    *p++ = ']';
                    break;
                }
                case Kind::Note: {
                    const auto* c = reinterpret_cast<const char*>(b + f.offset);
                    const std::size_t len = strnlen(c, ksf::text_extra_size);
                    note_at = f.offset;
                    if (len < ksf::text_extra_size) {  // without a terminator the bytes go to "extra"
                        note_width = len + 1;
                        if (len > 0) {
                            out.Used(p);
                            Sjis(",\"note", std::string(c, len), out);
                            p = out.Room(0);
                        }
                    }
                    break;
                }
                case Kind::Chars: {
                    const std::uint32_t a = KsGet(e, ksf::text_chars);
                    if (a != 0) {
                        out.Used(p);
                        Sjis(",\"text", KsLowPtr<const char>(a), out);
                        p = out.Room(0);
                    }
                    break;
                }
            }
            out.Used(p);
        }
        // Bytes that no field covers: most records have none.
        bool open_bytes = false;
        for (const auto& [from, to] : t->open) open_bytes = open_bytes || AnyNonZero(b + from, to - from);
        if (open_bytes) Extra(b, t->covered, note_at, note_width, out);
        if (e.type == KS_FGRPREF) {
            if (const Node* def = db_.Get(n->link)) {
                const std::string* id = db_.LabelOf(n->link);
                out.Add(",\"definition\":");
                Quoted(id != nullptr ? *id : Generated(def), out);
            }
        }
        if (const kslib::Companions* c = const_cast<Database&>(db_).FindCompanions(h)) {
            if (c->tag != 0) out.Used(PutUnsigned(Put(out.Room(40), ",\"tag\":"), c->tag));
            if (c->has_exbuf) {
                char* p = Put(out.Room(2 * c->exbuf.size() + 16), ",\"exbuf\":\"");
                p = PutHex(p, c->exbuf.data(), c->exbuf.size());
                *p++ = '"';
                out.Used(p);
            }
            if (c->has_tagstr) Sjis(",\"tagstr", c->tagstr, out);
            if (!c->exttags.empty()) {
                ojson x = ojson::object();
                for (const auto& [k, v] : c->exttags) x[std::to_string(k)] = v;
                out.Add(",\"exttags\":");
                out.Add(x.dump());
            }
        }
        if (n->first_child != 0) {
            out.Add(",\"members\":[");
            for (std::uint32_t c = n->first_child; c != 0; c = KsLowPtr<Node>(c)->next) {
                if (c != n->first_child) out.Add(',');
                ElementText(KsLowPtr<Node>(c), out);
            }
            out.Add(']');
        } else if (e.type == KS_GROUP || e.type == KS_DIMGROUP || e.type == KS_FGRPDEF) {
            out.Add(",\"members\":[]");
        }
        out.Add('}');
    }

    // "extra": the runs of non-zero record bytes that no field covers, as [offset, "hex"].
    static void Extra(const unsigned char* b, const std::array<bool, sizeof(KsElement)>& fixed, std::size_t note_at,
                      std::size_t note_width, Text& out) {
        std::array<bool, sizeof(KsElement)> covered = fixed;
        std::fill_n(covered.begin() + note_at, note_width, true);
        bool any = false;
        for (std::size_t i = 0; i < sizeof(KsElement);) {
            if (covered[i] || b[i] == 0) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < sizeof(KsElement) && !covered[j] && b[j] != 0) ++j;
            char* p = out.Room(2 * (j - i) + 32);
            p = Put(p, any ? ",[" : ",\"extra\":[[");
            any = true;
            p = PutUnsigned(p, i);
            p = Put(p, ",\"");
            p = PutHex(p, b + i, j - i);
            p = Put(p, "\"]");
            out.Used(p);
            i = j;
        }
        if (any) out.Add(']');
    }

    // The drawing's elements, one a line, as WriteDrawing lays them out. `flush` takes the
    // text so far whenever it has grown beyond kFlushBytes; false when it failed.
    bool ElementsText(Text& out, const std::function<bool(Text&)>& flush) {
        out.Add('[');
        bool first = true;
        bool ok = true;
        for (const Node* n = db_.First(); n != nullptr && ok; n = db_.Next(n)) {
            out.Add(first ? std::string_view("\n  ") : std::string_view(",\n  "));
            first = false;
            ElementText(n, out);
            if (out.size() >= kFlushBytes) ok = flush(out);
        }
        out.Add(first ? std::string_view("]") : std::string_view("\n ]"));
        return ok;
    }
    // Pieces of this size stay in the processor's cache on their way to the file.
    static constexpr std::size_t kFlushBytes = 512u << 10;

    ojson Drawing() {
        // Elements that others refer to get an id when they have none.
        for (const Node* n = db_.First(); n != nullptr; n = db_.Next(n)) MarkReferenced(n);
        for (std::uint32_t h : db_.selection) needs_id_.insert(h);
        ojson d = ojson::object();
        d["format"] = "orvel-drawing";
        d["version"] = 1;
        const KsDbHead& h = db_.head;
        ojson head = {{"sheet", {Real(h.sheet_width), Real(h.sheet_height)}},
                      {"frame", {Real(h.frame_width), Real(h.frame_height)}},
                      {"scale", Real(h.scale)}};
        const std::string title(h.title, strnlen(h.title, sizeof h.title));
        if (!title.empty()) WriteSjis(head, "title", title);
        if (h.flags != 0) head["flags"] = h.flags;
        if (h.version != 1) head["version"] = h.version;
        if (db_.has_tolerances) head["tolerances"] = {{"eps", Real(db_.eps)}, {"eps_angle", Real(db_.eps_angle)}};
        bool any = false;
        for (unsigned char c : h.reserved) any = any || c != 0;
        if (any) head["reserved"] = Hex(h.reserved, sizeof h.reserved);
        if (strnlen(h.title, sizeof h.title) == sizeof h.title)
            head["title_bytes"] = Hex(reinterpret_cast<const unsigned char*>(h.title), sizeof h.title);
        d["header"] = head;
        ojson layers = ojson::array();
        for (int i = 0; i < 256; ++i) {
            const kslib::Layer& l = db_.layers[i];
            if (l.name.empty() && l.visible && l.searchable) continue;
            ojson o = {{"number", i}};
            if (!l.name.empty()) WriteSjis(o, "name", l.name);
            if (!l.visible) o["visible"] = false;
            if (!l.searchable) o["searchable"] = false;
            layers.push_back(o);
        }
        d["current_layer"] = db_.current_layer;
        d["layers"] = layers;
        if (db_.has_raster) {
            const KsRasterDesc& r = db_.raster;
            ojson o = {{"width", Real(r.width)}, {"height", Real(r.height)}, {"dpi", Real(r.dpi)}};
            WriteSjis(o, "file", std::string(r.file, strnlen(r.file, sizeof r.file)));
            bool rz = false;
            for (unsigned char c : r.reserved) rz = rz || c != 0;
            if (rz) o["reserved"] = Hex(r.reserved, sizeof r.reserved);
            d["raster"] = o;
        }
        d["elements"] = nullptr;  // written by ElementsText in its place
        if (!db_.selection.empty()) {
            ojson s = ojson::array();
            for (std::uint32_t hd : db_.selection)
                if (const Node* n = db_.GetDrawing(hd)) {
                    const std::string* id = db_.LabelOf(hd);
                    s.push_back(id != nullptr ? *id : Generated(n));
                }
            d["selection"] = s;
        }
        return d;
    }

private:
    // A text as the JSON library writes it (escapes, UTF-8 kept).
    void Quoted(const std::string& v, Text& out) {
        scratch_.clear();
        serializer_.dump(ojson(v), false, false, 0);
        out.Add(scratch_);
    }
    // `key` is the comma, the quote and the name: `,"note`. Shift-JIS bytes as a text when
    // they convert exactly, otherwise as hex under <name>_bytes.
    void Sjis(std::string_view key, const std::string& bytes, Text& out) {
        std::string u;
        out.Add(key);
        if (KsSjisToUtf8Exact(bytes, &u)) {
            out.Add("\":");
            Quoted(u, out);
        } else {
            char* p = Put(out.Room(2 * bytes.size() + 16), "_bytes\":\"");
            p = PutHex(p, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            *p++ = '"';
            out.Used(p);
        }
    }
    void MarkReferenced(const Node* n) {
        if (n->rec.type == KS_FGRPREF && n->link != 0) needs_id_.insert(n->link);
        for (std::uint32_t c = n->first_child; c != 0; c = KsLowPtr<Node>(c)->next) MarkReferenced(KsLowPtr<Node>(c));
    }
    std::string Generated(const Node* n) {
        std::string id = "e";  // appended: "e" + to_string(...) trips GCC 12's -O3 restrict warning
        id += std::to_string(n->seq);
        while (db_.FindLabel(id) != 0 && db_.FindLabel(id) != Database::HandleOf(n)) id += "_";
        return id;
    }
    const Database& db_;
    std::set<std::uint32_t> needs_id_;
    std::string scratch_;
    Serializer serializer_;
};

// The drawing as text: one element a line (with its members), the rest indented.
bool WriteDrawing(Text& out, const std::function<bool(Text&)>& flush) {
    Writer w(kslib::Db());
    ojson d = w.Drawing();
    out.Add("{\n");
    bool first = true;
    for (auto it = d.begin(); it != d.end(); ++it) {
        out.Add(first ? std::string_view(" ") : std::string_view(",\n "));
        first = false;
        out.Add(ojson(it.key()).dump() + ": ");
        if (it.key() == "elements") {
            if (!w.ElementsText(out, flush)) return false;
        } else {
            out.Add(it.value().dump());
        }
    }
    out.Add("\n}\n");
    return flush(out);
}

}  // namespace

namespace kshost {

std::string DrawingText() {
    std::string all;
    all.reserve(kslib::Db().Count() * 160 + 4096);
    Text out(Writer::kFlushBytes + (64u << 10));
    WriteDrawing(out, [&](Text& text) {
        all.append(text.view());
        text.Clear();
        return true;
    });
    return all;
}

bool SaveDrawing(const std::string& path, std::string* error) {
    // Written as it is made, through one safe save that writes the pieces in a second thread.
    ks::win32::SafeFileWriter file;
    Text out(Writer::kFlushBytes + (64u << 10));
    const bool ok = file.Open(path, ks::win32::SafeFileWriter::Mode::Streamed) && WriteDrawing(out, [&](Text& text) {
                        const bool written = file.Write(text.view().data(), text.size());
                        text.Clear();
                        return written;
                    }) && file.Commit();
    if (ok) return true;
    const std::string why = std::strerror(file.error() != 0 ? file.error() : EIO);
    file.Abandon();
    if (error != nullptr) *error = path + ": cannot write the drawing (" + why + "); an existing file is kept";
    return false;
}

}  // namespace kshost
