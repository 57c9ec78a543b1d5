/*
 * Looks up resources in a module's resource directory, held in low memory, in the manner of the
 * Win32 resource calls, and reads entries of string tables. A module handle is a low-memory
 * address whose record must carry the expected tag and size. An HRSRC is a pointer to one
 * directory entry and an HGLOBAL a pointer into the directory's data. Strings come out as UTF-16
 * or converted to Shift-JIS.
 */
#include "platform/win32/resource.h"

#include <cstring>

#include "framework/lowmem.h"
#include "win32/codepage.h"

const KsModuleRecord* KsModuleOf(std::uint32_t module) {
    if (module == 0) return nullptr;
    const auto* rec = KsLowPtr<const KsModuleRecord>(module);
    // The whole record must lie inside low memory before any of its fields is read.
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
    // An integer id matches only entries that have no name, and a name must match exactly, case
    // included.
    if (IS_INTRESOURCE(wanted)) return name == nullptr && id == reinterpret_cast<std::uintptr_t>(wanted);
    return name != nullptr && std::strcmp(name, wanted) == 0;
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
    // The handle must point into this module's own entry array, so an entry of another module is
    // refused.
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
    // Sixteen strings share one block, named id / 16 + 1. Example: id 35 reads entry 3 of block 3.
    HRSRC r = FindResourceExA(module, KS_RT_STRING_A, MAKEINTRESOURCEA(id / 16 + 1), lang);
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
    if (p == nullptr) return 0;
    const unsigned char* end = p + SizeofResource(module, r);
    auto word = [](const unsigned char* q) { return static_cast<char16_t>(q[0] | (q[1] << 8)); };
    // Each entry is a 16-bit little-endian count followed by that many UTF-16 units. Entries are
    // skipped until entry id % 16 is reached.
    for (std::uint32_t i = 0; i <= id % 16; ++i) {
        // A short block returns 1 with empty text, just as an empty string would. 0 means only an
        // id above 0xFFFF or a block that is not there.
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
    ks::win32::SjisCopyOut(KsUtf16ToSjis(w), buf, static_cast<std::size_t>(size));
    return 1;
}

std::string KsUtf16ToSjis(const std::u16string& text) { return ks::win32::Utf16ToSjis(text); }
std::string KsUtf8ToSjis(const std::string& text) { return ks::win32::Utf8ToSjis(text); }
std::string KsSjisToUtf8(const std::string& text) { return ks::win32::SjisToUtf8(text); }

bool KsUtf8ToSjisExact(const std::string& text, std::string* out) {
    // On failure out is set to an empty string, not left as it was.
    auto r = ks::win32::Utf8ToSjisStrict(text);
    *out = r.value_or(std::string());
    return r.has_value();
}

bool KsSjisToUtf8Exact(const std::string& text, std::string* out) {
    auto r = ks::win32::SjisToUtf8Strict(text);
    *out = r.value_or(std::string());
    return r.has_value();
}
