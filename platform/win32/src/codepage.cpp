/*
 * Implements the Shift-JIS helpers and conversions of codepage.h on top of the two backend calls,
 * detail::Run and detail::ConvertExact. Cutting, copying and case folding walk the text with
 * SjisCharBytes, so a double-byte character is never split or altered. Strict conversions give Run
 * no replacement and return nullopt when it reports failure; lenient ones give it the replacement
 * and keep whatever it produced. File-name conversion checks whether a name is ASCII or already
 * well-formed UTF-8 before converting it.
 */
#include "win32/codepage.h"
#include "win32/codepage_table.h"

#include "codepage_backend.h"

#include <cstring>
#include <string>

namespace ks::win32 {
namespace {

// Steps over whole characters, so a trail byte, which may lie in the ASCII letter range
// 0x40..0x7E, is never folded as if it were a letter.
template <typename Fold>
std::string FoldCase(std::string_view s, Fold fold) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += SjisCharBytes(out, i))
    if (!IsSjisLead(out[i])) out[i] = static_cast<char>(fold(static_cast<unsigned char>(out[i])));
  return out;
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Lays each UTF-16 unit out low byte first, as UTF-16LE expects; the returned view points into
// storage, which must outlive it.
std::string_view Bytes(std::u16string_view text, std::string& storage) {
  storage.clear();
  for (char16_t c : text) {
    storage.push_back(static_cast<char>(c & 0xFF));
    storage.push_back(static_cast<char>(c >> 8));
  }
  return storage;
}

}  // namespace

// Adds whole characters and stops before the first that would pass maxBytes: for "A" followed by a
// two-byte character and maxBytes 2, the step 1 + 2 > 2 stops at 1.
std::size_t SjisCutLength(std::string_view s, std::size_t maxBytes) {
  std::size_t n = 0;
  while (n < s.size()) {
    const std::size_t step = SjisCharBytes(s, n);
    if (n + step > maxBytes) break;
    n += step;
  }
  return n;
}

std::string_view SjisTruncate(std::string_view s, std::size_t maxBytes) { return s.substr(0, SjisCutLength(s, maxBytes)); }

std::size_t SjisCopyOut(std::string_view s, char* buf, std::size_t size) {
  if (size == 0) return 0;
  // size - 1 leaves room for the NUL, so a buffer of 4 bytes holds at most 3 text bytes.
  const std::size_t n = SjisCutLength(s, size - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return n;
}

std::optional<std::string> ConvertStrict(std::string_view in, const char* to, const char* from) {
  std::string out;
  if (!detail::Run(in, to, from, 1, nullptr, out)) return std::nullopt;
  return out;
}

std::string ConvertLenient(std::string_view in, const char* to, const char* from, std::size_t unit, Unconvertible how) {
  std::string out;
  // A unit of 0 is taken as 1, so each replaced unit covers at least one byte.
  detail::Run(in, to, from, unit == 0 ? 1 : unit, &how, out);
  return out;
}

const char* DwgCodePageCharset(std::int16_t number) {
  struct Entry {
    std::int16_t number;
    const char* charset;
  };
  static constexpr Entry kTable[] = {
      {1, "CP1252"},  {2, "ISO-8859-1"}, {22, "CP932"}, {23, "MACINTOSH"}, {28, "CP1250"}, {29, "CP1251"},
      {30, "CP1252"}, {38, "CP932"},     {39, "CP936"}, {40, "CP949"},     {41, "CP950"},
  };
  for (const Entry& e : kTable)
    if (e.number == number) return e.charset;
  return "CP1252";
}

std::string SjisToUtf8(std::string_view sjis) { return ConvertLenient(sjis, "UTF-8", "CP932"); }
std::string Utf8ToSjis(std::string_view utf8) { return ConvertLenient(utf8, "CP932", "UTF-8"); }
std::optional<std::string> SjisToUtf8Strict(std::string_view sjis) { return ConvertStrict(sjis, "UTF-8", "CP932"); }
std::optional<std::string> Utf8ToSjisStrict(std::string_view utf8) { return ConvertStrict(utf8, "CP932", "UTF-8"); }

std::string Utf16ToSjis(std::u16string_view text) {
  std::string storage;
  // A unit of 2 makes a UTF-16 code unit that does not convert get one replacement, not one for
  // each of its bytes.
  return ConvertLenient(Bytes(text, storage), "CP932", "UTF-16LE", 2);
}

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
  auto bytes = ConvertStrict(utf8, "UTF-16LE", "UTF-8");
  if (!bytes) return std::nullopt;
  std::u16string s(bytes->size() / 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                 (static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8));
  return s;
}

namespace {

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool ValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // lo and hi bound only the first continuation byte: after E0 it must be A0..BF (no overlong
    // forms), after ED at most 9F (no surrogates), after F0 at least 90 and after F4 at most 8F
    // (no value above U+10FFFF).
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) { n = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) n = 2;
    else if (c == 0xED) { n = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) n = 2;
    else if (c == 0xF0) { n = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) { n = 3; hi = 0x8F; }
    else return false;
    // Rejects a sequence cut off at the end: "\xE3\x81" gives i = 0 and n = 2, and 0 + 2 >= 2.
    if (n > 0 && i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

bool SjisToUtf8Exact(std::string_view sjis, std::string* utf8) { return detail::ConvertExact(sjis, "UTF-8", "CP932", utf8); }
bool Utf8ToSjisExact(std::string_view utf8, std::string* sjis) { return detail::ConvertExact(utf8, "CP932", "UTF-8", sjis); }

std::string DiskName(std::string_view systemName) {
  // A name that reads as UTF-8 already is taken as a disk name (Shift-JIS text is almost
  // never well-formed UTF-8: its lead bytes 0x81..0x9F cannot start a UTF-8 character), so
  // that a path made from a converted one is not converted twice.
  std::string utf8;
  // Conversion is tried last, so a name that is ASCII, already UTF-8, or not convertible as a
  // whole comes back unchanged; when DiskNamesAreUtf8 is false every name does.
  if (!detail::DiskNamesAreUtf8() || Ascii(systemName) || ValidUtf8(systemName) || !SjisToUtf8Exact(systemName, &utf8)) return std::string(systemName);
  return utf8;
}

std::string SystemName(std::string_view diskName) {
  std::string sjis;
  // Only a non-ASCII, well-formed UTF-8 name that converts completely becomes Shift-JIS; anything
  // else is kept byte for byte.
  if (!detail::DiskNamesAreUtf8() || Ascii(diskName) || !ValidUtf8(diskName) || !Utf8ToSjisExact(diskName, &sjis)) return std::string(diskName);
  return sjis;
}

std::string SjisUpper(std::string_view s) { return FoldCase(s, Upper); }
std::string SjisLower(std::string_view s) { return FoldCase(s, Lower); }

bool SjisEqualNoCase(std::string_view a, std::string_view b) {
  // Folding keeps the length, so strings of different sizes can never match and are rejected
  // before both are copied.
  return a.size() == b.size() && SjisUpper(a) == SjisUpper(b);
}

}  // namespace ks::win32
