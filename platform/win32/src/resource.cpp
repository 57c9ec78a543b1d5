#include "platform/win32/resource.h"

#include <iconv.h>

#include <cerrno>

#include <cstring>

#include "framework/lowmem.h"

const KsModuleRecord* KsModuleOf(std::uint32_t module) {
    if (module == 0) return nullptr;
    const auto* rec = KsLowPtr<const KsModuleRecord>(module);
    if (KsLowContains(rec, sizeof(KsModuleRecord)) == 0) return nullptr;
    if (std::memcmp(rec->magic, "KSMD", 4) != 0 || rec->size != sizeof(KsModuleRecord)) return nullptr;
    return rec;
}

namespace {

const KsResDirectory* DirectoryOf(HMODULE32 module) {
    const KsModuleRecord* rec = KsModuleOf(module);
    if (rec == nullptr || rec->resources == nullptr) return nullptr;
    if (std::memcmp(rec->resources->magic, "KSRD", 4) != 0 || rec->resources->version != 1) return nullptr;
    return rec->resources;
}

bool KeyMatches(std::uint32_t id, const char* name, const char* wanted) {
    if (IS_INTRESOURCE(wanted)) return name == nullptr && id == reinterpret_cast<std::uintptr_t>(wanted);
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

// One iconv conversion; replaces what cannot be converted by '?' unless exact.
bool Convert(const char* to, const char* from, const char* in, std::size_t in_len, std::size_t unit,
             std::string* out, bool exact) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out->clear();
    char buf[1024];
    auto* ip = const_cast<char*>(in);
    std::size_t il = in_len;
    bool ok = true;
    while (il > 0) {
        char* op = buf;
        std::size_t ol = sizeof buf;
        const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        out->append(buf, sizeof buf - ol);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            if (exact) break;
            out->push_back('?');
            const std::size_t skip = il < unit ? il : unit;
            ip += skip;
            il -= skip;
        }
    }
    char* op = buf;
    std::size_t ol = sizeof buf;
    iconv(cd, nullptr, nullptr, &op, &ol);
    out->append(buf, sizeof buf - ol);
    iconv_close(cd);
    return ok;
}

}  // namespace

HRSRC FindResourceExA(HMODULE32 module, const char* type, const char* name, std::uint16_t lang) {
    const KsResDirectory* dir = DirectoryOf(module);
    if (dir == nullptr || type == nullptr || name == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < dir->count; ++i) {
        const KsResEntry& e = dir->entries[i];
        if (e.lang == lang && KeyMatches(e.type_id, e.type_name, type) && KeyMatches(e.name_id, e.name, name))
            return &e;
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE32 module, HRSRC res) {
    const KsResDirectory* dir = DirectoryOf(module);
    if (dir == nullptr || res == nullptr || res < dir->entries || res >= dir->entries + dir->count) return nullptr;
    return dir->data + res->offset;
}

const void* LockResource(HGLOBAL data) { return data; }

std::uint32_t SizeofResource(HMODULE32 module, HRSRC res) {
    return LoadResource(module, res) == nullptr ? 0 : res->size;
}

int KsLoadStringW(HMODULE32 module, std::uint32_t id, std::uint16_t lang, std::u16string* text) {
    text->clear();
    if (id > 0xFFFF) return 0;
    HRSRC r = FindResourceExA(module, KS_RT_STRING_A, MAKEINTRESOURCEA(id / 16 + 1), lang);
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
    if (p == nullptr) return 0;
    const unsigned char* end = p + SizeofResource(module, r);
    auto word = [](const unsigned char* q) { return static_cast<char16_t>(q[0] | (q[1] << 8)); };
    for (std::uint32_t i = 0; i <= id % 16; ++i) {
        if (p + 2 > end) return 1;  // a short block: the remaining entries are empty
        const std::size_t n = word(p);
        p += 2;
        if (p + 2 * n > end) return 1;
        if (i == id % 16) {
            for (std::size_t k = 0; k < n; ++k) text->push_back(word(p + 2 * k));
            return 1;
        }
        p += 2 * n;
    }
    return 1;
}

int KsLoadStringA(HMODULE32 module, std::uint32_t id, std::uint16_t lang, char* buf, int size) {
    if (buf == nullptr || size <= 0) return 0;
    buf[0] = '\0';
    std::u16string w;
    if (KsLoadStringW(module, id, lang, &w) == 0) return 0;
    const std::string s = KsUtf16ToSjis(w);
    // Cut at a character boundary: a lead byte is 0x81..0x9F or 0xE0..0xFC.
    std::size_t n = 0;
    const std::size_t limit = static_cast<std::size_t>(size - 1);
    while (n < s.size()) {
        const auto c = static_cast<unsigned char>(s[n]);
        const std::size_t w2 = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
        if (n + w2 > limit || n + w2 > s.size()) break;
        n += w2;
    }
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return 1;
}

std::string KsUtf16ToSjis(const std::u16string& text) {
    std::string in;
    for (char16_t c : text) {
        in.push_back(static_cast<char>(c & 0xFF));
        in.push_back(static_cast<char>(c >> 8));
    }
    std::string out;
    Convert("CP932", "UTF-16LE", in.data(), in.size(), 2, &out, false);
    return out;
}

std::string KsUtf8ToSjis(const std::string& text) {
    std::string out;
    Convert("CP932", "UTF-8", text.data(), text.size(), 1, &out, false);
    return out;
}

std::string KsSjisToUtf8(const std::string& text) {
    std::string out;
    Convert("UTF-8", "CP932", text.data(), text.size(), 1, &out, false);
    return out;
}

bool KsUtf8ToSjisExact(const std::string& text, std::string* out) {
    return Convert("CP932", "UTF-8", text.data(), text.size(), 1, out, true);
}

bool KsSjisToUtf8Exact(const std::string& text, std::string* out) {
    return Convert("UTF-8", "CP932", text.data(), text.size(), 1, out, true);
}
