// Test-local stand-in for the code-page module on Windows, until its Win32 back end is in
// the tree: the conversions the dialog model and the Win32 front end use, done by the
// system's code page 932.
#include <optional>
#include <string>
#include <string_view>

#include "win32/codepage.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ks::win32 {
namespace {

// Converts in two passes: the first call, with no buffer, returns the wide length, and the second
// fills a string of exactly that size. Empty input returns at once, since a zero length would make
// the call fail. When the size query fails, for example on invalid bytes under
// MB_ERR_INVALID_CHARS, *exact is cleared and the result is empty.
std::wstring ToWide(std::string_view s, UINT cp, DWORD flags, bool* exact) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) {
        if (exact != nullptr) *exact = false;
        return {};
    }
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, flags, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Uses the same two-pass sizing as ToWide. The lost-character flag is asked for only on non-UTF-8
// code pages, because WideCharToMultiByte requires a null flag pointer for CP_UTF8.
std::string FromWide(std::wstring_view w, UINT cp, bool* exact) {
    if (w.empty()) return {};
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                      cp == CP_UTF8 ? nullptr : &lossy);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                            cp == CP_UTF8 ? nullptr : &lossy);
    // *exact goes false when some character had no mapping and was replaced by the default
    // character, or when the conversion failed and the result is empty.
    if (exact != nullptr && (lossy || n <= 0)) *exact = false;
    return s;
}

}  // namespace

// No exactness is tracked here, so unmappable characters come out replaced and a failed step
// yields an empty string.
std::string SjisToUtf8(std::string_view sjis) { return FromWide(ToWide(sjis, 932, 0, nullptr), CP_UTF8, nullptr); }

std::string Utf8ToSjis(std::string_view utf8) { return FromWide(ToWide(utf8, CP_UTF8, 0, nullptr), 932, nullptr); }

// The cast relies on wchar_t being 16-bit UTF-16 on Windows, the same layout as char16_t.
std::string Utf16ToSjis(std::u16string_view text) {
    return FromWide(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()), 932, nullptr);
}

// Invalid UTF-8 makes the size query fail, which gives nullopt. Empty input keeps exact true and
// gives an empty string.
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
    bool exact = true;
    const std::wstring w = ToWide(utf8, CP_UTF8, MB_ERR_INVALID_CHARS, &exact);
    if (!exact) return std::nullopt;
    return std::u16string(w.begin(), w.end());
}

// After a byte IsSjisLead accepts, the next byte is skipped, so a trail byte in 'a'..'z' stays
// unchanged. A lead byte in last position is checked as a single byte.
std::string SjisUpper(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsSjisLead(out[i]) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
    return out;
}

// Files by their Shift-JIS names, for the path shim.
void* OpenForReading(std::string_view path) {
    // The Shift-JIS path is widened so CreateFileW sees the real name. A failed conversion leaves
    // an empty name, so the open fails and nullptr comes back.
    const std::wstring w = ToWide(path, 932, 0, nullptr);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// End of file is true with *got 0, so readers loop until false or zero bytes.
bool ReadSome(void* file, char* buf, unsigned long size, unsigned long* got) {
    DWORD n = 0;
    const BOOL ok = ReadFile(static_cast<HANDLE>(file), buf, size, &n, nullptr);
    *got = n;
    return ok != 0;
}

void CloseFile(void* file) { CloseHandle(static_cast<HANDLE>(file)); }

}  // namespace ks::win32
