// Plug-in modules: loading, module records (module handles), texts of their string tables.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "framework/resource_directory.h"
#include "host_state.h"
#include "kslib/host.h"
#include "platform/win32/resource.h"

namespace kslib {

// One Session for the whole process, built on first use. Every host call reaches it through S(),
// so a reset replaces its contents rather than the object itself.
Session& S() {
    static Session s;
    return s;
}

// Dereferences S().db directly, so a database must be set in the session before any call that uses
// Db().
Database& Db() { return *S().db; }

namespace {

// dump() throws type_error on a string that is not valid UTF-8. The retry replaces such bytes with
// U+FFFD instead of losing the whole line.
std::string Dump(const nlohmann::json& j) {
    try {
        return j.dump();
    } catch (const nlohmann::json::type_error&) {
        // A text that is not UTF-8 (texts pass through Utf8() on their way here).
        return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

void Transcript::Add(const nlohmann::json& entry) { AddLine(Dump(entry)); }

// Lines go into blocks of at least kBlock bytes, so a long transcript grows by adding blocks
// rather than by recopying one large string. Each line costs its size plus 3: the leading space,
// the comma and the newline. Example: a 10-byte line needs 13, so if the last block has only 12
// bytes spare, a new block is started.
void Transcript::AddLine(std::string_view line) {
    const std::size_t need = line.size() + 3;
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < need) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlock, need));
    }
    std::string& b = blocks_.back();
    b += ' ';
    b += line;
    b += ",\n";
    bytes_ += need;
    ++count_;
}

std::string Transcript::Text() const {
    std::string out;
    // The extra 4 bytes cover the opening and closing bracket lines.
    out.reserve(bytes_ + 4);
    out += "[\n";
    for (const std::string& b : blocks_) out += b;
    // With no entries the output is just the two bracket lines, an empty array. Otherwise resize
    // drops the final two bytes, the comma and newline, and the newline is put back.
    if (count_ != 0) {
        out.resize(out.size() - 2);  // the last entry has no comma
        out += '\n';
    }
    out += "]\n";
    return out;
}

// Adds the call name under the key "call", overwriting any field of that name, then appends the
// object as one line. nlohmann objects keep their keys sorted, so the line's keys come out in
// sorted order.
void Record(const char* call, nlohmann::json fields) {
    fields["call"] = call;
    S().transcript.Add(fields);
}

// Each fault is kept twice: once in the session's error list, which kshost::Faults returns, and
// once as a transcript line.
void Fault(const std::string& what) {
    S().errors.push_back(what);
    Record("fault", {{"what", what}});
}

// A null pointer gives an empty text without calling the converter.
std::string Utf8(const char* sjis) { return sjis == nullptr ? std::string() : KsSjisToUtf8(sjis); }

// Only language 1 reads texts in English; every other value reads them in Japanese.
std::uint16_t TextLanguage() { return S().language == 1 ? KS_LANG_ENGLISH : KS_LANG_JAPANESE; }

std::string L(std::uint32_t handle) { return Db().Label(handle); }

// Keys are written as given, without escaping, so callers pass plain key names. A comma goes
// before every key after the first.
void Entry::Key(const char* key) {
    line_ += first_ ? "\"" : ",\"";
    first_ = false;
    line_ += key;
    line_ += "\":";
}

// Text made only of printable ASCII, other than the quote and the backslash, needs no escaping and
// is copied straight in. Anything else goes through nlohmann, so the result matches what Dump
// writes for the same string. Example: abc is written as "abc", while a tab or any byte of 0x80
// and up takes the slower path.
void Entry::Text(std::string_view text) {
    bool plain = true;
    for (const char c : text) plain = plain && c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    if (!plain) {
        line_ += Dump(nlohmann::json(std::string(text)));  // escapes as dump() does
        return;
    }
    line_ += '"';
    line_ += text;
    line_ += '"';
}

// NaN and the infinities become null, as nlohmann's dump writes them. Finite values use nlohmann's
// to_chars, so numbers read the same as in lines built through Record.
void Entry::Number(double value) {
    if (!std::isfinite(value)) {
        line_ += "null";
        return;
    }
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
    line_.append(buf, static_cast<std::size_t>(end - buf));
}

Entry& Entry::Str(const char* key, std::string_view text) {
    Key(key);
    Text(text);
    return *this;
}

Entry& Entry::Int(const char* key, std::int64_t value) {
    Key(key);
    line_ += std::to_string(value);
    return *this;
}

Entry& Entry::Bool(const char* key, bool value) {
    Key(key);
    line_ += value ? "true" : "false";
    return *this;
}

Entry& Entry::Num(const char* key, double value) {
    Key(key);
    Number(value);
    return *this;
}

Entry& Entry::Point(const char* key, double x, double y) {
    Key(key);
    line_ += '[';
    Number(x);
    line_ += ',';
    Number(y);
    line_ += ']';
    return *this;
}

// The nested fields are collected in a separate Entry, so its comma state starts fresh. Its text
// and a closing brace are then appended after the key. The key order matches what a dumped
// Describe() object gives, so lines built either way compare equal.
Entry& Entry::Record(const char* key, const KsElement& e) {
    Key(key);
    Entry r;
    auto pt = [&](const char* name, KsField<KsPoint> f) {
        const KsPoint p = KsGet(e, f);
        r.Point(name, p.x, p.y);
    };
    // The keys of Describe() in sorted order.
    switch (e.type) {
        case KS_LINE:
            r.Int("color", e.color).Int("layer", e.layer);
            pt("p1", ksf::line_p1);
            pt("p2", ksf::line_p2);
            break;
        case KS_POINT:
            r.Int("color", e.color).Int("layer", e.layer);
            pt("pos", ksf::point_pos);
            break;
        case KS_CIRCLE:
            pt("center", ksf::circle_center);
            r.Int("color", e.color).Int("layer", e.layer).Num("radius", KsGet(e, ksf::circle_radius));
            break;
        case KS_ARC:
            pt("center", ksf::arc_center);
            r.Int("color", e.color).Num("end", KsGet(e, ksf::arc_end)).Int("layer", e.layer);
            r.Num("radius", KsGet(e, ksf::arc_radius)).Num("start", KsGet(e, ksf::arc_start));
            break;
        case KS_ELLIPSE:
        case KS_ELLARC:
            pt("axis_end", ksf::ell_axis_end);
            pt("center", ksf::ell_center);
            r.Int("color", e.color);
            // In sorted order, end falls between color and layer and start falls after ratio. The
            // arc-only fields are therefore split around the shared ones.
            if (e.type == KS_ELLARC) r.Num("end", KsGet(e, ksf::ell_end));
            r.Int("layer", e.layer).Num("ratio", KsGet(e, ksf::ell_ratio));
            if (e.type == KS_ELLARC) r.Num("start", KsGet(e, ksf::ell_start));
            break;
        case KS_TEXT: {
            pt("base_point", ksf::text_base_point);
            r.Int("color", e.color).Int("layer", e.layer);
            const std::uint32_t a = KsGet(e, ksf::text_chars);
            // The text is read only when its handle is non-zero and the low arena holds at least
            // its first byte.
            if (a != 0 && KsLowContains(KsLowPtr<char>(a), 1)) r.Str("text", Utf8(KsLowPtr<char>(a)));
            break;
        }
        // Other element types carry only color and layer.
        default: r.Int("color", e.color).Int("layer", e.layer); break;
    }
    r.Int("type", e.type);
    line_ += r.line_;
    line_ += '}';
    return *this;
}

void Entry::Done() {
    line_ += '}';
    S().transcript.AddLine(line_);
}

// Key order does not matter here, since nlohmann keeps object keys sorted when dumping.
nlohmann::json Describe(const KsElement& e) {
    nlohmann::json j = {{"type", e.type}, {"layer", e.layer}, {"color", e.color}};
    auto pt = [&](const char* name, KsField<KsPoint> f) {
        const KsPoint p = KsGet(e, f);
        j[name] = {p.x, p.y};
    };
    switch (e.type) {
        case KS_LINE: pt("p1", ksf::line_p1); pt("p2", ksf::line_p2); break;
        case KS_POINT: pt("pos", ksf::point_pos); break;
        case KS_CIRCLE: pt("center", ksf::circle_center); j["radius"] = KsGet(e, ksf::circle_radius); break;
        case KS_ARC:
            pt("center", ksf::arc_center);
            j["radius"] = KsGet(e, ksf::arc_radius);
            j["start"] = KsGet(e, ksf::arc_start);
            j["end"] = KsGet(e, ksf::arc_end);
            break;
        case KS_ELLIPSE:
        case KS_ELLARC:
            pt("center", ksf::ell_center);
            pt("axis_end", ksf::ell_axis_end);
            j["ratio"] = KsGet(e, ksf::ell_ratio);
            if (e.type == KS_ELLARC) {
                j["start"] = KsGet(e, ksf::ell_start);
                j["end"] = KsGet(e, ksf::ell_end);
            }
            break;
        case KS_TEXT: {
            pt("base_point", ksf::text_base_point);
            const std::uint32_t a = KsGet(e, ksf::text_chars);
            if (a != 0 && KsLowContains(KsLowPtr<char>(a), 1)) j["text"] = Utf8(KsLowPtr<char>(a));
            break;
        }
        default: break;
    }
    return j;
}

}  // namespace kslib

using kslib::S;

namespace kshost {

// Any value other than 1 selects language 0.
void SetLanguage(std::int32_t language) { S().language = language == 1 ? 1 : 0; }

std::uint32_t HostWindow() { return S().hwnd; }

}  // namespace kshost

// Remembers the block and the module handle stored at KS_PARA_MODULE_WORD. module_known records
// whether that handle names a loaded module record. A null block returns 0 and leaves the session
// as it was.
std::int32_t KsSetPara(std::uint32_t hwnd, KsParaBlock* block) {
    if (block == nullptr) return 0;
    S().para_block = block;
    S().registered_module = block->word[KS_PARA_MODULE_WORD];
    kslib::Record("KsSetPara", {{"hwnd", hwnd},
                                {"module", S().registered_module},
                                {"module_known", KsModuleOf(S().registered_module) != nullptr}});
    return 1;
}

std::int32_t KsLanguage() { return S().language; }

// The buffer is emptied first, so early returns leave it holding an empty string. A negative id
// returns 0 without any lookup.
std::int32_t VwGetCmdMessage(std::uint32_t module, std::int32_t id, char* buf, std::int32_t size) {
    if (buf == nullptr || size <= 0) return 0;
    buf[0] = '\0';
    if (id < 0) return 0;
    return KsLoadStringA(module, static_cast<std::uint32_t>(id), kslib::TextLanguage(), buf, size);
}

// Looks the message up in the module registered through KsSetPara and keeps its UTF-8 text as the
// current prompt. A negative id leaves the prompt empty.
std::int32_t VwDspMessage(std::int32_t id) {
    char text[KS_TEXT_SIZE];
    const std::int32_t found = VwGetCmdMessage(S().registered_module, id, text, sizeof text);
    S().prompt = kslib::Utf8(text);
    kslib::Record("prompt", {{"id", id}, {"text", S().prompt}});
    return found;
}

// Returns vsprintf's count, which is negative on an encoding error, or 0 when either pointer is
// null.
std::int32_t Ksprintf(char* buf, const char* fmt, ...) {
    if (buf == nullptr || fmt == nullptr) return 0;
    va_list ap;
    va_start(ap, fmt);
    // The host's formatter writes into a buffer the caller sizes, as sprintf does.
    const int n = std::vsprintf(buf, fmt, ap);  // NOLINT: same contract as the host's
    va_end(ap);
    return n;
}

// Only records the converted text, and always reports success.
std::int32_t KsDSP_MSG(const char* text) {
    kslib::Record("message", {{"text", kslib::Utf8(text)}});
    return 1;
}
