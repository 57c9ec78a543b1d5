#include "win32/codepage.h"
#include "win32/codepage_table.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace ks::win32 {
namespace {

// The converters of this thread, one per (to, from) pair; closed when the thread ends.
class Converters {
 public:
  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    for (auto& entry : open_) iconv_close(entry.second);
  }

  iconv_t Get(const char* to, const char* from) {
    auto key = std::make_pair(std::string(to), std::string(from));
    auto it = open_.find(key);
    if (it == open_.end()) {
      iconv_t cd = iconv_open(to, from);
      if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
      it = open_.emplace(std::move(key), cd).first;
    }
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return it->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

Converters& ThisThread() {
  thread_local Converters converters;
  return converters;
}

// Converts `in`; on a unit that does not convert, stops (strict) or appends its replacement
// and skips `unit` bytes (from UTF-8: the bytes of the character). True when everything
// converted.
bool Run(std::string_view in, const char* to, const char* from, std::size_t unit, const Unconvertible* lenient,
         std::string& out) {
  iconv_t cd = ThisThread().Get(to, from);
  const bool utf8_input = std::strcmp(from, "UTF-8") == 0;
  out.clear();
  char buf[1024];
  auto* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  bool ok = true;
  while (il > 0) {
    char* op = buf;
    std::size_t ol = sizeof buf;
    const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, sizeof buf - ol);
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    ok = false;
    if (lenient == nullptr) return false;
    std::size_t skip = il < unit ? il : unit;
    if (utf8_input) {  // one replacement for the whole sequence of a character
      const auto lead = static_cast<unsigned char>(*ip);
      const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      skip = 1;
      while (skip < length && skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
    }
    if (*lenient == Unconvertible::Question) {
      out.push_back('?');
    } else {
      for (std::size_t k = 0; k < skip; ++k) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(ip[k]));
        out += esc;
      }
    }
    ip += skip;
    il -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* op = buf;
  std::size_t ol = sizeof buf;
  iconv(cd, nullptr, nullptr, &op, &ol);  // the closing shift sequence, if any
  out.append(buf, sizeof buf - ol);
  return ok;
}

template <typename Fold>
std::string FoldCase(std::string_view s, Fold fold) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); i += SjisCharBytes(out, i))
    if (!IsSjisLead(out[i])) out[i] = static_cast<char>(fold(static_cast<unsigned char>(out[i])));
  return out;
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

std::string_view Bytes(std::u16string_view text, std::string& storage) {
  storage.clear();
  for (char16_t c : text) {
    storage.push_back(static_cast<char>(c & 0xFF));
    storage.push_back(static_cast<char>(c >> 8));
  }
  return storage;
}

}  // namespace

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
  const std::size_t n = SjisCutLength(s, size - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return n;
}

std::optional<std::string> ConvertStrict(std::string_view in, const char* to, const char* from) {
  std::string out;
  if (!Run(in, to, from, 1, nullptr, out)) return std::nullopt;
  return out;
}

std::string ConvertLenient(std::string_view in, const char* to, const char* from, std::size_t unit, Unconvertible how) {
  std::string out;
  Run(in, to, from, unit == 0 ? 1 : unit, &how, out);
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

bool ConvertExact(std::string_view in, const char* to, const char* from, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buf(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = buf.data();
  std::size_t dstLeft = buf.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0 &&
                  iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  buf.resize(buf.size() - dstLeft);
  *out = std::move(buf);
  return true;
}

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

bool SjisToUtf8Exact(std::string_view sjis, std::string* utf8) { return ConvertExact(sjis, "UTF-8", "CP932", utf8); }
bool Utf8ToSjisExact(std::string_view utf8, std::string* sjis) { return ConvertExact(utf8, "CP932", "UTF-8", sjis); }

std::string DiskName(std::string_view systemName) {
  // A name that reads as UTF-8 already is taken as a disk name (Shift-JIS text is almost
  // never well-formed UTF-8: its lead bytes 0x81..0x9F cannot start a UTF-8 character), so
  // that a path made from a converted one is not converted twice.
  std::string utf8;
  if (Ascii(systemName) || ValidUtf8(systemName) || !SjisToUtf8Exact(systemName, &utf8)) return std::string(systemName);
  return utf8;
}

std::string SystemName(std::string_view diskName) {
  std::string sjis;
  if (Ascii(diskName) || !ValidUtf8(diskName) || !Utf8ToSjisExact(diskName, &sjis)) return std::string(diskName);
  return sjis;
}

std::string SjisUpper(std::string_view s) { return FoldCase(s, Upper); }
std::string SjisLower(std::string_view s) { return FoldCase(s, Lower); }

bool SjisEqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SjisUpper(a) == SjisUpper(b);
}

}  // namespace ks::win32
