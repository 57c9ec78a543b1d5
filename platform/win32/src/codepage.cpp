#include "win32/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace ks::win32 {
namespace {

std::string Convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out;
  out.resize(in.size() * 4 + 8);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {  // cannot happen with 4x room, but never loop on it
      break;
    }
    // An invalid or incomplete sequence: show one '?' for its first byte and go on.
    if (dstLeft == 0) break;
    *dst++ = '?';
    --dstLeft;
    ++src;
    --srcLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

template <typename Fold>
std::string FoldCase(std::string_view s, Fold fold) {
  std::string out(s);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (IsSjisLead(c)) {
      ++i;  // keep the second byte
      continue;
    }
    out[i] = static_cast<char>(fold(c));
  }
  return out;
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

std::string SjisToUtf8(std::string_view sjis) { return Convert(sjis, "UTF-8", "CP932"); }
std::string Utf8ToSjis(std::string_view utf8) { return Convert(utf8, "CP932", "UTF-8"); }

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

std::string_view SjisTruncate(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  std::size_t i = 0;
  while (i < maxBytes) {
    std::size_t step = IsSjisLead(static_cast<unsigned char>(s[i])) ? 2 : 1;
    if (i + step > maxBytes) break;
    i += step;
  }
  return s.substr(0, i);
}

}  // namespace ks::win32
