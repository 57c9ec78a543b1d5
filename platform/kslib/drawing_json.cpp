// The JSON drawing format (docs/drawing-format.md): UTF-8 on disk, Shift-JIS inside.
// Every record byte is either a named field or kept in "extra", so load → save → load
// keeps every byte of every record.
#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "host_state.h"
#include "drawing_reader.h"
#include "json_limits.h"
#include "progress.h"
#include "win32/fileops.h"
#include "kslib/host.h"
#include "platform/win32/resource.h"

using kslib::Database;
using kslib::Node;
using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace kslib::drawing {

// Lists the fields shared by most element types, in record order from byte 2 to byte 11; bytes 0
// and 1 are never named here, and a run in "extra" below offset 2 is refused. The vector is built
// on the first call and the same one is returned after that.
const std::vector<Field>& Header() {
    static const std::vector<Field> h = {{"reserved", 2, Kind::U16}, {"layer", 4, Kind::U16},
                                         {"color", 6, Kind::U16},    {"linetype", 8, Kind::U8},
                                         {"aux_attr", 9, Kind::U8},  {"term_start", 10, Kind::U8},
                                         {"term_end", 11, Kind::U8}};
    return h;
}

// Returns a copy of the shared header fields followed by `more`. For example, a line gets the
// seven header fields, then p1 at 12 and p2 at 36, which is 12 plus the 24 bytes of a Point.
std::vector<Field> With(std::vector<Field> more) {
    std::vector<Field> f = Header();
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// Maps each element code to its JSON type name and its named fields with their byte offsets. Text
// and figure have their own layouts and do not use With. Bytes that no field names here can only
// be saved and loaded through "extra". The table is built once on the first call.
const std::vector<TypeInfo>& Types() {
    static const std::vector<TypeInfo> t = {
        {KS_LINE, "line", With({{"p1", 12, Kind::Point}, {"p2", 36, Kind::Point}})},
        {KS_POINT, "point", With({{"pos", 12, Kind::Point}})},
        {KS_CIRCLE, "circle", With({{"center", 12, Kind::Point}, {"radius", 36, Kind::F64}})},
        {KS_ARC, "arc",
         With({{"center", 12, Kind::Point}, {"radius", 36, Kind::F64}, {"start", 44, Kind::F64},
               {"end", 52, Kind::F64}, {"reverse", 60, Kind::U16}})},
        {KS_TEXT, "text",
         {{"reserved", 2, Kind::U16}, {"layer", 4, Kind::U16}, {"color", 6, Kind::U16}, {"base_code", 8, Kind::U8},
          {"offset_x", 9, Kind::F64}, {"offset_y", 17, Kind::F64}, {"angle", 25, Kind::F64}, {"slant", 33, Kind::F64},
          {"height", 41, Kind::F64}, {"width", 49, Kind::F64}, {"spacing", 57, Kind::F64}, {"note", 65, Kind::Note},
          {"flags", 97, Kind::U16}, {"base_point", 99, Kind::Point}, {"text", 123, Kind::Chars}}},
        {KS_ELLIPSE, "ellipse",
         With({{"center", 12, Kind::Point}, {"axis_end", 36, Kind::Point}, {"ratio", 60, Kind::F64}})},
        {KS_ELLARC, "ellarc",
         With({{"center", 12, Kind::Point}, {"axis_end", 36, Kind::Point}, {"ratio", 60, Kind::F64},
               {"start", 68, Kind::F64}, {"end", 76, Kind::F64}, {"reverse", 84, Kind::U16}})},
        {KS_GROUP, "group", With({})},
        {KS_DIMGROUP, "dimension", With({{"kind", 12, Kind::U16}, {"kind2", 20, Kind::U16}})},
        {KS_FGRPDEF, "figure", {{"reserved", 2, Kind::U16}, {"layer", 4, Kind::U16}, {"base", 6, Kind::Point}}},
        {KS_FGRPREF, "figure_ref",
         With({{"scale", 12, Kind::F64}, {"rotation", 20, Kind::F64}, {"placement", 28, Kind::Point}})},
    };
    return t;
}

// Linear search through the table; returns nullptr for a code that has no entry.
const TypeInfo* TypeByCode(std::uint16_t code) {
    for (const auto& t : Types())
        if (t.code == code) return &t;
    return nullptr;
}
// Matches the exact, case-sensitive name; returns nullptr for an unknown name, which Element
// reports as an unknown type.
const TypeInfo* TypeByName(std::string_view name) {
    for (const auto& t : Types())
        if (name == t.name) return &t;
    return nullptr;
}

// Returns the number of record bytes a field of each kind takes. Chars takes 4 bytes because the
// record holds a 32-bit address of the characters, set through KsSet from KsLowAddr, not the
// characters themselves.
std::size_t Width(Kind k) {
    switch (k) {
        case Kind::U8: return 1;
        case Kind::U16: return 2;
        case Kind::F64: return 8;
        case Kind::Point: return 24;
        case Kind::Note: return ksf::text_extra_size;
        case Kind::Chars: return 4;
    }
    // Reached only for a value outside the listed kinds.
    return 0;
}

// Decodes pairs of hex digits in either case into bytes, so "0aFF" gives {0x0A, 0xFF} and "" gives
// no bytes and true. An odd length or any other character gives false; in that case `out` may
// already hold the bytes decoded before the bad pair.
bool Unhex(std::string_view s, std::vector<unsigned char>* out) {
    if (s.size() % 2 != 0) return false;
    out->clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = s[i + k];
            int x;
            if (c >= '0' && c <= '9') x = c - '0';
            else if (c >= 'a' && c <= 'f') x = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') x = c - 'A' + 10;
            else return false;
            v = v * 16 + x;
        }
        out->push_back(static_cast<unsigned char>(v));
    }
    return true;
}

}  // namespace kslib::drawing

namespace {

using namespace kslib::drawing;

// Accepts a JSON number, or a text "0x" followed by exactly 16 hex digits that give the raw 64-bit
// pattern of the double. The first digit pair becomes the highest byte, so "0x0123456789abcdef"
// sets bits to 0x0123456789abcdef. The bits are copied into the double unchanged, so values a
// decimal number cannot write exactly, such as NaN payloads, still keep their exact bits.
double ReadReal(const json& j, const std::string& where) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        std::vector<unsigned char> b;
        if (s.size() == 18 && s[0] == '0' && s[1] == 'x' && Unhex(s.substr(2), &b)) {
            std::uint64_t bits = 0;
            for (unsigned char c : b) bits = (bits << 8) | c;
            double v;
            std::memcpy(&v, &bits, 8);
            return v;
        }
    }
    throw LoadError(where + ": expected a number");
}

// Only a non-negative JSON integer passes. A negative number, a fraction or a text throws, and so
// does a value above `max`: with max 255, 256 throws.
std::uint64_t ReadUnsigned(const json& j, std::uint64_t max, const std::string& where) {
    if (!j.is_number_unsigned() || j.get<std::uint64_t>() > max)
        throw LoadError(where + ": expected a whole number 0.." + std::to_string(max));
    return j.get<std::uint64_t>();
}

// The text must convert to Shift-JIS exactly and must have no zero byte, because the result is
// later stored as a zero-terminated string. The limit counts Shift-JIS bytes, not characters, so a
// two-byte character uses two bytes of `max_bytes`.
std::string ReadSjis(const json& j, std::size_t max_bytes, const std::string& where) {
    if (!j.is_string()) throw LoadError(where + ": expected a text");
    std::string s;
    if (!KsUtf8ToSjisExact(j.get<std::string>(), &s)) throw LoadError(where + ": has characters without a Shift-JIS form");
    if (s.find('\0') != std::string::npos) throw LoadError(where + ": must not contain a zero character");
    if (s.size() > max_bytes)
        throw LoadError(where + ": longer than " + std::to_string(max_bytes) + " bytes in Shift-JIS");
    return s;
}

// "<name>_bytes" takes precedence over "<name>" when both are present. Its hex bytes skip the
// Shift-JIS conversion, so any bytes can be stored as long as none is zero and there are at most
// `max_bytes`. When neither key is present the result is an empty string.
std::string ReadSjisOrBytes(const json& o, const char* name, std::size_t max_bytes, const std::string& where) {
    const std::string bytes_key = std::string(name) + "_bytes";
    if (o.contains(bytes_key)) {
        std::vector<unsigned char> b;
        if (!o[bytes_key].is_string() || !Unhex(o[bytes_key].get<std::string>(), &b))
            throw LoadError(where + "." + bytes_key + ": expected hex digits");
        if (b.size() > max_bytes || std::find(b.begin(), b.end(), 0) != b.end())
            throw LoadError(where + "." + bytes_key + ": too long or holds a zero byte");
        return std::string(b.begin(), b.end());
    }
    return o.contains(name) ? ReadSjis(o[name], max_bytes, where + "." + name) : std::string();
}

// ---------------------------------------------------------------------------------
// Loading

}  // namespace

namespace kslib::drawing {

namespace {
// Only these three kinds of node may hold members; Append refuses any other container.
bool IsGroupOrDef(const Node* n) {
    return n->rec.type == KS_GROUP || n->rec.type == KS_DIMGROUP || n->rec.type == KS_FGRPDEF;
}
}  // namespace

// Checks every top-level key before reading any of them. It then fills the database in a fixed
// order: header, layers, current layer, raster, elements, then figure references, and the
// selection last, because selection ids are looked up among labels that exist only after every
// element is loaded.
void Reader::Drawing(const json& d) {
    if (!d.is_object()) throw LoadError(file_ + ": expected a drawing object");
    for (const auto& [k, v] : d.items()) {
        (void)v;
        static const std::set<std::string> known = {"format", "version", "header", "layers", "current_layer",
                                                    "raster", "elements", "selection"};
        if (known.count(k) == 0) throw LoadError(file_ + ": unknown key \"" + k + "\"");
    }
    if (d.value("format", std::string()) != "orvel-drawing")
        throw LoadError(file_ + ".format: expected \"orvel-drawing\"");
    // Only the unsigned integer 1 passes; 1.0, "1" and a missing key are all refused.
    if (!d.contains("version") || !d["version"].is_number_unsigned() || d["version"].get<std::uint64_t>() != 1)
        throw LoadError(file_ + ".version: only version 1 is known");
    if (d.contains("header")) Header(d["header"]);
    if (d.contains("layers")) Layers(d["layers"]);
    // The same 0..255 range as a layer number.
    if (d.contains("current_layer"))
        db_.current_layer = static_cast<std::uint16_t>(ReadUnsigned(d["current_layer"], 255, file_ + ".current_layer"));
    if (d.contains("raster") && !d["raster"].is_null()) Raster(d["raster"]);
    if (!d.contains("elements") || !d["elements"].is_array()) throw LoadError(file_ + ".elements: expected a list");
    // When elements were streamed, StreamedElement has already begun the bulk load, so it is not
    // begun a second time.
    if (!streaming_) db_.BeginBulk();
    const json& els = d["elements"];
    kslib::Progress progress("loading " + file_, els.size());
    for (std::size_t i = 0; i < els.size(); ++i) {
        Element(els[i], nullptr, file_ + ": elements[" + std::to_string(i) + "]");
        progress.Update(i + 1);
    }
    progress.Finish();
    // References are resolved only after every element exists, so a figure_ref may name a figure
    // that appears later in the list.
    ResolveReferences();
    db_.EndBulk();
    if (d.contains("selection")) {
        if (!d["selection"].is_array()) throw LoadError(file_ + ".selection: expected a list of ids");
        for (const auto& id : d["selection"]) {
            // A non-string id gives handle 0, which means no element, so it is reported with the
            // unknown ids.
            const std::uint32_t h = id.is_string() ? db_.FindLabel(id.get<std::string>()) : 0;
            if (h == 0) throw LoadError(file_ + ".selection: no element " + id.dump());
            db_.selection.push_back(h);
        }
    }
}

// Called for each element while the text is still being parsed. The first call begins the bulk
// load and sets streaming_, which Drawing checks so it does not begin the load again. The index is
// used only in messages.
void Reader::StreamedElement(const json& e, std::size_t index) {
    if (!streaming_) db_.BeginBulk();
    streaming_ = true;
    Element(e, nullptr, file_ + ": elements[" + std::to_string(index) + "]");
}

// Keys are applied in the JSON object's iteration order. nlohmann::json keeps object keys sorted,
// so "title_bytes" is applied after "title" and wins when both are given.
void Reader::Header(const json& h) {
    const std::string w = file_ + ".header";
    if (!h.is_object()) throw LoadError(w + ": expected an object");
    KsDbHead& d = db_.head;
    for (const auto& [k, v] : h.items()) {
        if (k == "sheet" || k == "frame") {
            if (!v.is_array() || v.size() != 2) throw LoadError(w + "." + k + ": expected [width, height]");
            (k == "sheet" ? d.sheet_width : d.frame_width) = ReadReal(v[0], w + "." + k + "[0]");
            (k == "sheet" ? d.sheet_height : d.frame_height) = ReadReal(v[1], w + "." + k + "[1]");
        } else if (k == "scale") {
            d.scale = ReadReal(v, w + ".scale");
        } else if (k == "title") {
            // The limit is one less than the array size, and the array is zeroed before the copy,
            // so the title always keeps a zero terminator.
            const std::string t = ReadSjis(v, sizeof d.title - 1, w + ".title");
            std::memset(d.title, 0, sizeof d.title);
            std::memcpy(d.title, t.data(), t.size());
        } else if (k == "title_bytes" || k == "reserved") {
            std::vector<unsigned char> b;
            // The hex forms must fill the whole array exactly, so every byte, including any bytes
            // after the title's terminator, is restored.
            const std::size_t size = k == "reserved" ? sizeof d.reserved : sizeof d.title;
            if (!v.is_string() || !Unhex(v.get<std::string>(), &b) || b.size() != size)
                throw LoadError(w + "." + k + ": expected " + std::to_string(size) + " bytes in hex");
            std::memcpy(k == "reserved" ? static_cast<void*>(d.reserved) : static_cast<void*>(d.title), b.data(), size);
        } else if (k == "flags") {
            d.flags = static_cast<std::uint32_t>(ReadUnsigned(v, 0xFFFFFFFFu, w + ".flags"));
        } else if (k == "version") {
            d.version = static_cast<std::uint32_t>(ReadUnsigned(v, 0xFFFFFFFFu, w + ".version"));
        } else if (k == "tolerances") {
            Tolerances(v, w + ".tolerances");
        } else {
            throw LoadError(w + ": unknown key \"" + k + "\"");
        }
    }
}

// The drawing's own EPS and EPSANGLE: both, each within a range that a drawing can
// be worked in.
void Reader::Tolerances(const json& t, const std::string& w) {
    // Exactly the two keys, both present; any third key is refused.
    if (!t.is_object() || !t.contains("eps") || !t.contains("eps_angle") || t.size() != 2)
        throw LoadError(w + ": expected {\"eps\": length, \"eps_angle\": radians}");
    const double eps = ReadReal(t["eps"], w + ".eps");
    const double angle = ReadReal(t["eps_angle"], w + ".eps_angle");
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well.
    if (!(eps >= kMinEps && eps <= kMaxEps))
        throw LoadError(w + ".eps: expected a length from " + Num(kMinEps) + " to " + Num(kMaxEps));
    if (!(angle >= kMinEpsAngle && angle <= kMaxEpsAngle))
        throw LoadError(w + ".eps_angle: expected an angle from " + Num(kMinEpsAngle) + " to " + Num(kMaxEpsAngle) +
                        " radians");
    // Only recorded here. Install copies these values into the host state unless the host's own
    // values are pinned.
    db_.has_tolerances = true;
    db_.eps = eps;
    db_.eps_angle = angle;
}
// Formats a limit with %g for messages, so 1e-06 prints as "1e-06".
std::string Reader::Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

void Reader::Layers(const json& ls) {
    if (!ls.is_array()) throw LoadError(file_ + ".layers: expected a list");
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const std::string w = file_ + ".layers[" + std::to_string(i) + "]";
        const json& l = ls[i];
        if (!l.is_object() || !l.contains("number")) throw LoadError(w + ": expected {\"number\": n, ...}");
        // The number indexes the layer slots directly. A later entry with the same number updates
        // the same layer, and a key it leaves out keeps the value that layer already had.
        kslib::Layer& layer = db_.layers[ReadUnsigned(l["number"], 255, w + ".number")];
        for (const auto& [k, v] : l.items()) {
            // The name keys are skipped in this loop and read after it, so the loop checks only
            // the two boolean keys.
            if (k == "number" || k == "name" || k == "name_bytes") continue;
            if (k != "visible" && k != "searchable") throw LoadError(w + ": unknown key \"" + k + "\"");
            if (!v.is_boolean()) throw LoadError(w + "." + k + ": expected true or false");
            (k == "visible" ? layer.visible : layer.searchable) = v.get<bool>();
        }
        // Runs whether or not a name key is present, so an entry with no name resets the layer's
        // name to an empty string. At most 31 Shift-JIS bytes are allowed.
        layer.name = ReadSjisOrBytes(l, "name", 31, w);
    }
}

void Reader::Raster(const json& r) {
    const std::string w = file_ + ".raster";
    if (!r.is_object()) throw LoadError(w + ": expected an object");
    KsRasterDesc& d = db_.raster;
    for (const auto& [k, v] : r.items()) {
        // Any key except the two file keys is applied as it is met, and an unknown key throws.
        if (k == "width") d.width = ReadReal(v, w + ".width");
        else if (k == "height") d.height = ReadReal(v, w + ".height");
        else if (k == "dpi") d.dpi = ReadReal(v, w + ".dpi");
        else if (k == "reserved") {
            std::vector<unsigned char> b;
            if (!v.is_string() || !Unhex(v.get<std::string>(), &b) || b.size() != sizeof d.reserved)
                throw LoadError(w + ".reserved: expected " + std::to_string(sizeof d.reserved) + " bytes in hex");
            std::memcpy(d.reserved, b.data(), b.size());
        } else if (k != "file" && k != "file_bytes") throw LoadError(w + ": unknown key \"" + k + "\"");
    }
    // The limit leaves room for a zero terminator in d.file.
    const std::string f = ReadSjisOrBytes(r, "file", sizeof d.file - 1, w);
    std::memcpy(d.file, f.data(), f.size());
    // Set even for an empty object; a null raster value is skipped earlier and does not reach
    // here.
    db_.has_raster = true;
}

// Builds one record in a zeroed KsElement in this order: copy the "extra" byte runs, set the type,
// write the named fields over those runs, then store the record and read the parts of the element
// that are not record bytes. Because the named fields are written after "extra", a named field
// wins where the two overlap.
void Reader::Element(const json& o, Node* container, const std::string& at, std::size_t depth) {
    if (!o.is_object()) throw LoadError(at + ": expected an element object");
    std::string where = at;
    if (o.contains("id")) {
        if (!o["id"].is_string() || o["id"].get<std::string>().empty()) throw LoadError(at + ".id: expected a text");
        where += " (id \"" + o["id"].get<std::string>() + "\")";
        // The id must be new among the elements already loaded; labels are set in Finish, so the
        // check sees every element read before this one.
        if (db_.FindLabel(o["id"].get<std::string>()) != 0)
            throw LoadError(where + ".id: used twice");
    }
    if (!o.contains("type") || !o["type"].is_string()) throw LoadError(where + ".type: expected a type name");
    const TypeInfo* t = TypeByName(o["type"].get<std::string>());
    if (t == nullptr) throw LoadError(where + ".type: unknown element type \"" + o["type"].get<std::string>() + "\"");
    // Keys allowed on an element of any type. Some are valid for one type only, such as "members"
    // or "definition"; those are accepted here and checked in Finish.
    static const std::set<std::string> common = {"id", "type", "extra", "tag", "exbuf", "tagstr", "tagstr_bytes",
                                                 "exttags", "members", "definition", "text_bytes", "note_bytes"};
    for (const auto& [k, v] : o.items()) {
        (void)v;
        bool named = common.count(k) != 0;
        for (const Field& f : t->fields) named = named || k == f.name;
        if (!named) throw LoadError(where + ": unknown key \"" + k + "\" for a " + t->name);
    }
    KsElement e = KsZeroElement();
    auto* b = reinterpret_cast<unsigned char*>(&e);
    if (o.contains("extra")) {
        const json& x = o["extra"];
        if (!x.is_array()) throw LoadError(where + ".extra: expected a list of [offset, hex]");
        for (const auto& run : x) {
            std::vector<unsigned char> bytes;
            // A run is [offset, hex] and must lie wholly inside the record, starting at byte 2 or
            // later. For example, [12, "0000"] writes bytes 12 and 13, while [1, "00"] is refused,
            // so a run can never write the type bytes.
            if (!run.is_array() || run.size() != 2 || !run[0].is_number_unsigned() || !run[1].is_string() ||
                !Unhex(run[1].get<std::string>(), &bytes) || run[0].get<std::uint64_t>() > sizeof e ||
                run[0].get<std::size_t>() + bytes.size() > sizeof e ||
                run[0].get<std::size_t>() < 2)
                throw LoadError(where + ".extra: bad run " + run.dump());
            if (!bytes.empty()) std::memcpy(b + run[0].get<std::size_t>(), bytes.data(), bytes.size());
        }
    }
    // Set after the runs are copied, so the type always comes from "type".
    e.type = t->code;
    std::string chars;
    bool has_chars = false;
    for (const Field& f : t->fields) {
        auto fw = [&] { return where + "." + f.name; };  // built only for a message
        if (f.kind == Kind::Chars) {
            // Only records whether a text key was given. Without one, chars stays empty and the
            // record gets address 0.
            has_chars = o.contains("text") || o.contains("text_bytes");
            chars = ReadSjisOrBytes(o, "text", 65535, where);
            continue;
        }
        if (f.kind == Kind::Note) {
            // The note is written with its zero terminator, n.size() + 1 bytes. The limit of
            // text_extra_size - 1 keeps the note inside the field. If no note key is given, the
            // field keeps its bytes from "extra", or zeros.
            if (o.contains("note") || o.contains("note_bytes")) {
                const std::string n = ReadSjisOrBytes(o, "note", ksf::text_extra_size - 1, where);
                std::memcpy(b + f.offset, n.c_str(), n.size() + 1);
            }
            continue;
        }
        auto it = o.find(f.name);
        if (it == o.end()) continue;
        const json& v = *it;
        switch (f.kind) {
            // Values in range take the direct path. ReadUnsigned is called only to throw the error
            // for anything else, so the message text is built only in that case.
            case Kind::U8: b[f.offset] = static_cast<unsigned char>(
                               v.is_number_unsigned() && v.get<std::uint64_t>() <= 255 ? v.get<std::uint64_t>()
                                                                                        : ReadUnsigned(v, 255, fw()));
                break;
            case Kind::U16: {
                const auto x = static_cast<std::uint16_t>(v.is_number_unsigned() && v.get<std::uint64_t>() <= 65535
                                                              ? v.get<std::uint64_t>()
                                                              : ReadUnsigned(v, 65535, fw()));
                std::memcpy(b + f.offset, &x, 2);
                break;
            }
            case Kind::F64: {
                const double x = v.is_number() ? v.get<double>() : ReadReal(v, fw());
                std::memcpy(b + f.offset, &x, 8);
                break;
            }
            case Kind::Point: {
                // [x, y] or [x, y, aux]; when only two values are given, aux stays 0.
                if (!v.is_array() || (v.size() != 2 && v.size() != 3)) throw LoadError(fw() + ": expected [x, y]");
                KsPoint p{v[0].is_number() ? v[0].get<double>() : ReadReal(v[0], fw() + "[0]"),
                          v[1].is_number() ? v[1].get<double>() : ReadReal(v[1], fw() + "[1]"), 0};
                if (v.size() == 3) p.aux = ReadUnsigned(v[2], ~std::uint64_t{0}, fw() + "[2]");
                std::memcpy(b + f.offset, &p, sizeof p);
                break;
            }
            default: break;
        }
    }
    if (t->code == KS_TEXT) {
        // The stored record addresses the host's copy of the characters.
        char* tmp = nullptr;
        // The characters are copied into the low arena because the record can hold only a 32-bit
        // address of them.
        if (has_chars) {
            tmp = KsLowStrDup(chars.c_str());
            if (tmp == nullptr) throw LoadError(where + ".text: no room in the low arena");
        }
        KsSet(e, ksf::text_chars, tmp == nullptr ? std::uint32_t{0} : KsLowAddr(tmp));
        Node* n = Append(e, container, where);
        // Freed only after Append has stored the record, because Append must still be able to
        // reach the characters through the address.
        KsLowFree(tmp);
        Finish(n, o, where, depth);
        return;
    }
    Node* n = Append(e, container, where);
    Finish(n, o, where, depth);
}

// Checks where the element may go: figure definitions cannot be nested, and only groups,
// dimensions and figures can hold members. It then appends the element at the top level or under
// its container, and throws when the database cannot store it.
Node* Reader::Append(const KsElement& e, Node* container, const std::string& where) {
    if (container != nullptr && container->rec.type == KS_FGRPDEF && e.type == KS_FGRPDEF)
        throw LoadError(where + ": a figure cannot hold another figure definition");
    if (container != nullptr && IsGroupOrDef(container) == false)
        throw LoadError(where + ": members belong to groups, dimensions and figures only");
    Node* n = container == nullptr ? db_.Append(e) : db_.AppendMember(container, e);
    if (n == nullptr) throw LoadError(where + ": the element could not be stored");
    return n;
}

// Runs after Append because the label and the companion data are keyed by the new node's handle.
// Members are read here, after their container exists, and each goes through Element again with
// the depth one greater.
void Reader::Finish(Node* n, const json& o, const std::string& where, std::size_t depth) {
    const std::uint32_t h = Database::HandleOf(n);
    if (o.contains("id")) db_.SetLabel(h, o["id"].get<std::string>());
    kslib::Companions c;
    if (o.contains("tag")) c.tag = static_cast<std::uint32_t>(ReadUnsigned(o["tag"], 0xFFFFFFFFu, where + ".tag"));
    if (o.contains("exbuf")) {
        std::vector<unsigned char> bytes;
        if (!o["exbuf"].is_string() || !Unhex(o["exbuf"].get<std::string>(), &bytes) || bytes.size() > KS_EXBUF_SIZE)
            throw LoadError(where + ".exbuf: expected at most " + std::to_string(KS_EXBUF_SIZE) + " bytes in hex");
        // Shorter data is filled with zeros up to the full size; "0102", for example, gives two
        // bytes followed by zeros.
        bytes.resize(KS_EXBUF_SIZE, 0);
        c.has_exbuf = true;
        c.exbuf = bytes;
    }
    if (o.contains("tagstr") || o.contains("tagstr_bytes")) {
        c.has_tagstr = true;
        c.tagstr = ReadSjisOrBytes(o, "tagstr", KS_FTAGSTR_SIZE - 1, where);
    }
    if (o.contains("exttags")) {
        if (!o["exttags"].is_object()) throw LoadError(where + ".exttags: expected {\"210\": value, ...}");
        for (const auto& [k, v] : o["exttags"].items()) {
            std::size_t used = 0;
            int num = 0;
            try {
                // A key must convert entirely, so "210" is accepted and "21a" is refused. Keys
                // that differ as text but give the same number, such as "210" and "0210", are
                // refused as given twice.
                num = std::stoi(k, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != k.size() || k.empty()) throw LoadError(where + ".exttags: \"" + k + "\" is not a tag number");
            if (c.exttags.count(num) != 0) throw LoadError(where + ".exttags: tag " + std::to_string(num) + " given twice");
            c.exttags[num] = static_cast<std::uint32_t>(ReadUnsigned(v, 0xFFFFFFFFu, where + ".exttags." + k));
        }
    }
    // Companion data is stored only when at least one part is set.
    if (!c.Empty()) db_.CompanionsOf(h) = c;
    const bool composite = n->rec.type == KS_GROUP || n->rec.type == KS_DIMGROUP || n->rec.type == KS_FGRPDEF;
    if (o.contains("members")) {
        if (!composite) throw LoadError(where + ".members: a " + std::string(TypeByCode(n->rec.type)->name) + " has no members");
        if (!o["members"].is_array()) throw LoadError(where + ".members: expected a list");
        const json& m = o["members"];
        // The depth limit applies only when there are members, so an empty list is allowed at any
        // depth.
        if (!m.empty() && depth + 1 > kslib::kMaxGroupNesting)
            throw LoadError(where + ".members: groups nested deeper than " + std::to_string(kslib::kMaxGroupNesting) +
                            " levels");
        for (std::size_t i = 0; i < m.size(); ++i)
            Element(m[i], n, where + ".members[" + std::to_string(i) + "]", depth + 1);
    }
    if (n->rec.type == KS_FGRPREF) {
        if (!o.contains("definition") || !o["definition"].is_string())
            throw LoadError(where + ".definition: a figure_ref needs the id of its figure");
        // Only the handle, the message prefix and the id are kept here; the id is looked up after
        // all elements are loaded.
        pending_refs_.push_back({h, {where, o["definition"].get<std::string>()}});
    } else if (o.contains("definition")) {
        throw LoadError(where + ".definition: only a figure_ref has a definition");
    }
}

// A figure whose members refer (directly or further down) to itself cannot be drawn.
void Reader::ResolveReferences() {
    // Each reference must name a figure definition that is not inside another element; its handle
    // is then stored in the referring node's link.
    for (const auto& [ref, where_id] : pending_refs_) {
        const std::uint32_t def = db_.FindLabel(where_id.second);
        Node* dn = db_.Get(def);
        if (dn == nullptr || dn->rec.type != KS_FGRPDEF)
            throw LoadError(where_id.first + ".definition: no figure \"" + where_id.second + "\" in the drawing");
        if (dn->parent != 0) throw LoadError(where_id.first + ".definition: figure \"" + where_id.second + "\" is not at the top level");
        KsLowPtr<Node>(ref)->link = def;
    }
    // Runs after every link is set, because a cycle can pass through references that were resolved
    // later.
    CheckCycles();
}

// For each reference, searches the figure it points to for any path of references that leads back
// to that figure. For example, if A holds a reference to B and B holds a reference to A, checking
// the reference to A finds B below A and then A below B, and the load fails.
void Reader::CheckCycles() {
    for (const auto& [ref, where_id] : pending_refs_) {
        const std::uint32_t def = KsLowPtr<Node>(ref)->link;
        std::set<std::uint32_t> visited = {def};
        if (Contains(def, def, visited))
            throw LoadError(where_id.first + ".definition: figure \"" + where_id.second + "\" contains itself");
    }
}
// Whether a reference to target lies anywhere below def (through nested figures too).
bool Reader::Contains(std::uint32_t def, std::uint32_t target, std::set<std::uint32_t>& visited) {
    // A depth-first walk with an explicit stack. It visits every child, going into groups as well,
    // and follows each figure_ref link. Only figures reached through a link are kept in `visited`,
    // so a figure that is shared or in a loop is searched only once and the walk always ends.
    std::vector<std::uint32_t> stack = {def};
    while (!stack.empty()) {
        const Node* n = KsLowPtr<Node>(stack.back());
        stack.pop_back();
        for (std::uint32_t c = n->first_child; c != 0; c = KsLowPtr<Node>(c)->next) {
            const Node* cn = KsLowPtr<Node>(c);
            if (cn->rec.type == KS_FGRPREF) {
                if (cn->link == target) return true;
                if (cn->link != 0 && visited.insert(cn->link).second) stack.push_back(cn->link);
            }
            stack.push_back(c);
        }
    }
    return false;
}

}  // namespace kslib::drawing

namespace {


// The new drawing replaces the open one only now, complete.
void Install(std::unique_ptr<Database> db) {
    // Clears the host's per-drawing state before the new database takes over.
    kslib::S().marks.clear();
    kslib::S().erased.clear();
    kslib::S().highlighted.clear();
    kslib::S().temp_shown.clear();
    kslib::S().temp_db = false;
    // The drawing's tolerances, unless the runner was told others.
    if (db->has_tolerances) {
        if (!kslib::S().eps_pinned) kslib::S().eps = db->eps;
        if (!kslib::S().eps_angle_pinned) kslib::S().eps_angle = db->eps_angle;
    }
    kslib::S().db = std::move(db);
}

// The general reader: a JSON document first, then the records.
// The elements are read one at a time as the text is parsed, each into its records at
// once, so that the document of the whole drawing is never held: a file is refused at its
// first wrong element, within a small multiple of its size.
std::unique_ptr<Database> ReadGeneral(const std::string& text, const std::string& name, std::string* error) {
    // On any failure, the partly built database is discarded and nullptr is returned, so the open
    // drawing stays as it was.
    auto db = std::make_unique<Database>();
    Reader reader(*db, name);
    kslib::ParseOptions options;
    options.streamed = "elements";
    // Each element goes to the reader as soon as it is parsed. A LoadError thrown there ends
    // parsing and is caught below.
    options.entry = [&](json&& element, std::size_t index) { reader.StreamedElement(element, index); };
    options.texts = "selection";
    try {
        json d;
        if (!kslib::ParseLimited(text, name, &d, error, options)) return nullptr;
        reader.Drawing(d);
    } catch (const LoadError& e) {
        if (error != nullptr) *error = e.what();
        return nullptr;
    } catch (const json::exception& e) {
        if (error != nullptr) *error = name + ": " + e.what();
        return nullptr;
    }
    return db;
}

// The fast reader on text in memory, copied a window at a time.
bool ReadFast(Database& db, const std::string& text, const std::string& name, unsigned* gave_up_at = nullptr) {
    // `at` is how far into the text the fast reader has read. Each call copies at most `room`
    // bytes and returns 0 once the text is used up.
    std::size_t at = 0;
    Reader reader(db, name);
    const bool ok = reader.DrawingFast(
        [&](char* to, std::size_t room) {
            const std::size_t n = std::min(room, text.size() - at);
            std::memcpy(to, text.data() + at, n);
            at += n;
            return n;
        },
        text.size());
    if (gave_up_at != nullptr) *gave_up_at = reader.gave_up_at();
    return ok;
}

// The fast reader; when it gives up, the general reader loads the file or says what is
// wrong with it.
std::unique_ptr<Database> Read(const std::string& text, const std::string& name, std::string* error) {
    {
        auto db = std::make_unique<Database>();
        // The fast reader's database lives only inside this block. When the fast reader gives up,
        // the general reader starts from a new, empty database.
        if (ReadFast(*db, text, name)) return db;
    }
    return ReadGeneral(text, name, error);
}

bool ReadBy(kshost::DrawingReader reader, const std::string& text, const std::string& name, std::string* error) {
    std::unique_ptr<Database> db;
    // Normal tries the fast reader first, then the general one. General uses only the general
    // reader. Any other value uses the fast reader alone, and on failure the message gives the
    // point where it gave up.
    if (reader == kshost::DrawingReader::Normal) {
        db = Read(text, name, error);
    } else if (reader == kshost::DrawingReader::General) {
        db = ReadGeneral(text, name, error);
    } else {
        db = std::make_unique<Database>();
        unsigned gave_up_at = 0;
        if (!ReadFast(*db, text, name, &gave_up_at)) {
            if (error != nullptr) *error = name + ": not taken by the fast reader (" + std::to_string(gave_up_at) + ")";
            db.reset();
        }
    }
    // Install runs only on success, so a failed load leaves the open drawing unchanged.
    if (db == nullptr) return false;
    Install(std::move(db));
    return true;
}

}  // namespace

namespace {

// Opens a drawing or script file for reading: a regular file of at most
// kMaxInputFileBytes. -1 with *error set when it cannot be read.
int OpenInputFile(const std::string& path, const char* what, std::uint64_t* size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = path + ": " + why;
        return -1;
    };
    // Opened non-blocking, so opening a pipe does not wait for a writer; fstat then refuses
    // anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_BINARY);
    if (fd < 0) return fail(std::string("cannot open the ") + what + " (" + std::strerror(errno) + ")");
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    std::string why;
    if (!stated) why = std::string("cannot read (") + std::strerror(errno) + ")";
    else if (S_ISDIR(st.st_mode)) why = "is a folder, not a file";
    else if (!S_ISREG(st.st_mode)) why = "is not a regular file (a device or a pipe), not read";
    else if (static_cast<std::uint64_t>(st.st_size) > kshost::kMaxInputFileBytes)
        why = "is larger than " + std::to_string(kshost::kMaxInputFileBytes >> 20) + " MB";
    if (!why.empty()) {
        ::close(fd);
        return fail(why);
    }
    *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

// Up to `room` bytes of an open file; -1 with errno on failure.
ssize_t ReadSome(int fd, char* to, std::size_t room) {
    while (true) {
        const ssize_t n = ::read(fd, to, room);
        // A read stopped by a signal (EINTR) is tried again; any other result, including 0 at end
        // of file, is returned.
        if (n >= 0 || errno != EINTR) return n;
    }
}

// The rest of an open file, which is closed.
bool ReadWhole(int fd, const std::string& path, std::uint64_t size, std::string* text, std::string* error) {
    // Reads at most the size given by fstat. If the file got shorter, the loop stops at end of
    // file and resize drops the unused bytes. The descriptor is closed on every path.
    text->assign(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text->size()) {
        const ssize_t n = ReadSome(fd, text->data() + got, text->size() - got);
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            if (error != nullptr) *error = path + ": cannot read (" + std::strerror(e) + ")";
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text->resize(got);
    ::close(fd);
    return true;
}

}  // namespace

namespace kshost {

bool ReadInputFile(const std::string& path, const char* what, std::string* text, std::string* error) {
    std::uint64_t size = 0;
    const int fd = OpenInputFile(path, what, &size, error);
    // ReadWhole runs only when the open succeeded, and it closes the descriptor itself.
    return fd >= 0 && ReadWhole(fd, path, size, text, error);
}

// The fast reader straight from the file, a window at a time, so that the file's text is
// never held whole; when it gives up, the general reader reads the file whole.
bool LoadDrawing(const std::string& path, std::string* error) {
    std::uint64_t size = 0;
    const int fd = OpenInputFile(path, "drawing", &size, error);
    if (fd < 0) return false;
    {
        auto db = std::make_unique<Database>();
        // Reads straight from the descriptor. A failed read becomes kReadFailed, which tells the
        // fast reader the read failed instead of reaching end of file.
        const bool fast = Reader(*db, path).DrawingFast(
            [fd](char* to, std::size_t room) {
                const ssize_t n = ReadSome(fd, to, room);
                return n < 0 ? Reader::kReadFailed : static_cast<std::size_t>(n);
            },
            size);
        if (fast) {
            ::close(fd);
            Install(std::move(db));
            return true;
        }
    }
    std::string text;
    // The fast reader has already consumed part of the file, so the file is moved back to its
    // start before the general reader reads the whole text.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        const int e = errno;
        ::close(fd);
        if (error != nullptr) *error = path + ": cannot read (" + std::strerror(e) + ")";
        return false;
    }
    if (!ReadWhole(fd, path, size, &text, error)) return false;
    auto db = ReadGeneral(text, path, error);
    if (db == nullptr) return false;
    Install(std::move(db));
    return true;
}

// Sets the byte size of the window that the fast reader is given on each call.
void SetDrawingWindow(std::size_t bytes) { Reader::SetWindowBytes(bytes); }

// Uses the Normal reader: the fast reader first, then the general one when it gives up.
bool LoadDrawingText(const std::string& text, const std::string& name, std::string* error) {
    return ReadBy(DrawingReader::Normal, text, name, error);
}

bool LoadDrawingTextWith(DrawingReader reader, const std::string& text, const std::string& name, std::string* error) {
    return ReadBy(reader, text, name, error);
}

}  // namespace kshost
