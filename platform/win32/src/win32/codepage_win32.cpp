// Code-page conversions through the system (the Windows back end of codepage_backend.h):
// MultiByteToWideChar / WideCharToMultiByte, with the code pages named as iconv names them
// mapped to their numbers. Also the wide file names of the Windows file functions
// (win32/wide_name.h).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codepage_backend.h"
#include "wide_name.h"

namespace ks::win32::detail {
namespace {

constexpr UINT kUtf16 = 1200;

UINT CodePage(const char* name) {
    struct Known { const char* name; UINT cp; };
    static constexpr Known kKnown[] = {
        {"CP932", 932}, {"SHIFT_JIS", 932}, {"SJIS", 932}, {"UTF-8", CP_UTF8}, {"UTF-16LE", kUtf16},
        {"CP1252", 1252}, {"MACINTOSH", 10000}, {"ASCII", 20127}, {"ISO-8859-1", 28591},
    };
    for (const Known& k : kKnown)
        if (_stricmp(k.name, name) == 0) return k.cp;
    throw std::runtime_error(std::string("no conversion for code page ") + name);
}

// Whole text to UTF-16; false when any of it is not valid in `cp`.
bool ToWide(std::string_view in, UINT cp, std::wstring& out) {
    out.clear();
    if (in.empty()) return true;
    if (cp == kUtf16) {
        if (in.size() % 2 != 0) return false;
        out.resize(in.size() / 2);
        std::memcpy(out.data(), in.data(), in.size());
        return true;
    }
    const int len = static_cast<int>(in.size());
    const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), len, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), len, out.data(), n) == n;
}

// Whole UTF-16 text to `cp`; false when any character has no form there (no best fit).
bool FromWide(std::wstring_view in, UINT cp, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    if (cp == kUtf16) {
        out.resize(in.size() * 2);
        std::memcpy(out.data(), in.data(), out.size());
        return true;
    }
    const int len = static_cast<int>(in.size());
    const bool utf8 = cp == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    BOOL* used = utf8 ? nullptr : &used_default;
    const int n = WideCharToMultiByte(cp, flags, in.data(), len, nullptr, 0, nullptr, used);
    if (n <= 0 || used_default) return false;
    out.resize(static_cast<std::size_t>(n));
    if (WideCharToMultiByte(cp, flags, in.data(), len, out.data(), n, nullptr, used) != n || used_default)
        return false;
    // Without best fit a character may still come back as another one: check the way back.
    if (!utf8) {
        std::wstring back;
        if (!ToWide(out, cp, back) || back != in) return false;
    }
    return true;
}

bool Whole(std::string_view in, UINT to, UINT from, std::string& out) {
    std::wstring wide;
    return ToWide(in, from, wide) && FromWide(wide, to, out);
}

// Bytes of the unit that starts at in[i] in code page `from`.
std::size_t UnitBytes(std::string_view in, std::size_t i, UINT from, std::size_t unit) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t n = unit;
    if (from == CP_UTF8) {
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        n = 1;
        while (n < length && i + n < in.size() && (static_cast<unsigned char>(in[i + n]) & 0xC0) == 0x80) ++n;
    } else if (from == 932) {
        n = SjisCharBytes(in, i);
    } else if (from == kUtf16 && i + 3 < in.size()) {
        const unsigned hi = static_cast<unsigned char>(in[i + 1]);
        if (hi >= 0xD8 && hi <= 0xDB) n = 4;  // a surrogate pair is one character
    }
    return std::min(n, in.size() - i);
}

}  // namespace

bool Run(std::string_view in, const char* to, const char* from, std::size_t unit, const Unconvertible* lenient,
         std::string& out) {
    const UINT cp_to = CodePage(to), cp_from = CodePage(from);
    if (Whole(in, cp_to, cp_from, out)) return true;
    out.clear();
    if (lenient == nullptr) return false;
    // Unit by unit: what converts is kept, each unit that does not is replaced.
    std::string piece;
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t n = UnitBytes(in, i, cp_from, unit);
        const std::string_view u = in.substr(i, n);
        if (Whole(u, cp_to, cp_from, piece)) {
            out += piece;
        } else if (*lenient == Unconvertible::Question) {
            out.push_back('?');
        } else {
            for (char c : u) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(c));
                out += esc;
            }
        }
        i += n;
    }
    return false;
}

bool ConvertExact(std::string_view in, const char* to, const char* from, std::string* out) {
    std::string result;
    try {
        if (!Whole(in, CodePage(to), CodePage(from), result)) return false;
    } catch (const std::runtime_error&) {
        return false;
    }
    *out = std::move(result);
    return true;
}

bool DiskNamesAreUtf8() { return false; }

}  // namespace ks::win32::detail

namespace ks::win32 {

std::wstring WideName(std::string_view systemName) {
    std::wstring wide;
    if (detail::ToWide(systemName, 932, wide)) return wide;
    // A damaged name: each byte as it stands, so the call fails on a name that is not there
    // instead of on another file.
    wide.clear();
    for (char c : systemName) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string SystemNameOf(std::wstring_view wide) {
    std::string out;
    if (detail::FromWide(wide, 932, out)) return out;
    return ConvertLenient(std::string_view(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), "CP932",
                          "UTF-16LE", 2);
}

}  // namespace ks::win32
