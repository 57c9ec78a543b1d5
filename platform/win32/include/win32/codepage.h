// Shift-JIS (code page 932) helpers. Texts stay Shift-JIS inside the system; these convert at
// the edges (screen, terminal, script files) and fold letter case without touching the second
// byte of a double-byte character.
#pragma once
#include <string>
#include <string_view>

namespace ks::win32 {

// True for the first byte of a double-byte character (0x81..0x9F, 0xE0..0xFC).
constexpr bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True for a byte that may follow a lead byte (0x40..0x7E, 0x80..0xFC); '/' never does.
constexpr bool IsSjisTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Conversions through iconv. Bytes that do not convert become '?' rather than failing, so a
// damaged name can still be shown.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

// Conversions that fail (false) instead of replacing what does not convert.
bool SjisToUtf8Exact(std::string_view sjis, std::string* utf8);
bool Utf8ToSjisExact(std::string_view utf8, std::string* sjis);

// File names are an edge: the system's names are Shift-JIS, names on disk are UTF-8.
// DiskName gives the UTF-8 form of a Shift-JIS name; SystemName the Shift-JIS form of a
// name read from the disk. ASCII names, and names that do not convert (a name written in
// the other encoding already, or damaged bytes), are kept byte for byte.
std::string DiskName(std::string_view systemName);
std::string SystemName(std::string_view diskName);

// ASCII letters folded to upper / lower case; double-byte characters are kept byte for byte.
std::string SjisUpper(std::string_view s);
std::string SjisLower(std::string_view s);
// Case-insensitive comparison in the same sense.
bool SjisEqualNoCase(std::string_view a, std::string_view b);

// Cuts s to at most maxBytes bytes without splitting a double-byte character.
std::string_view SjisTruncate(std::string_view s, std::size_t maxBytes);

}  // namespace ks::win32
