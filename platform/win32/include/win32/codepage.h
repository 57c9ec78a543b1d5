// Code pages. Texts stay Shift-JIS (code page 932) inside the system; this module converts at
// the edges (screen, terminal, script and drawing files, string tables), tells where a
// double-byte character starts, and cuts texts without splitting one. It is the only place
// that talks to iconv: each pair of code pages gets one converter per thread, opened on first
// use and kept, because opening one loads its tables.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ks::win32 {

// True for the first byte of a double-byte character (0x81..0x9F, 0xE0..0xFC).
constexpr bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
constexpr bool IsSjisLead(char c) { return IsSjisLead(static_cast<unsigned char>(c)); }

// True for a byte that may follow a lead byte (0x40..0x7E, 0x80..0xFC); '/' never does.
constexpr bool IsSjisTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Bytes of the character that starts at s[i]: 2 for a lead byte with a byte (not NUL) after it
// inside s, else 1. A lead byte at the very end counts as one byte of its own.
constexpr std::size_t SjisCharBytes(std::string_view s, std::size_t i) {
  return IsSjisLead(s[i]) && i + 1 < s.size() && s[i + 1] != '\0' ? 2 : 1;
}

// The longest length of at most maxBytes that does not end inside a double-byte character.
std::size_t SjisCutLength(std::string_view s, std::size_t maxBytes);
// s cut to at most maxBytes bytes in the same way.
std::string_view SjisTruncate(std::string_view s, std::size_t maxBytes);
// Copies s into buf (size bytes, NUL included) cut at a character; returns the bytes copied
// before the NUL. Nothing is written when size is 0.
std::size_t SjisCopyOut(std::string_view s, char* buf, std::size_t size);

// What a lenient conversion puts in place of a unit that has no form in the target code page.
enum class Unconvertible {
  Question,   // '?'
  HexEscape,  // "\xNN" of each byte (for dumps)
};

// Conversions between code pages named as iconv names them ("CP932", "UTF-8", "UTF-16LE",
// "CP1252", "MACINTOSH"). Strict: nullopt when any unit does not convert. Lenient: each
// unit (`unit` bytes of the input) that does not convert is replaced and the rest goes on,
// so a damaged name can still be shown. A code-page pair the system cannot convert at all
// throws std::runtime_error.
std::optional<std::string> ConvertStrict(std::string_view in, const char* to, const char* from);
std::string ConvertLenient(std::string_view in, const char* to, const char* from, std::size_t unit = 1,
                           Unconvertible how = Unconvertible::Question);

// The conversions the system uses at its edges.
std::string SjisToUtf8(std::string_view sjis);  // lenient
std::string Utf8ToSjis(std::string_view utf8);  // lenient
std::optional<std::string> SjisToUtf8Strict(std::string_view sjis);
std::optional<std::string> Utf8ToSjisStrict(std::string_view utf8);
std::string Utf16ToSjis(std::u16string_view text);  // lenient
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);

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

}  // namespace ks::win32
