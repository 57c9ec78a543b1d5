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
