// Code-page conversions through iconv (the Linux back end of codepage_backend.h). Each pair
// of code pages gets one converter per thread, opened on first use and kept, because
// opening one loads its tables.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "codepage_backend.h"

namespace ks::win32::detail {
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

}  // namespace

// On a unit that does not convert, skips `unit` bytes (from UTF-8: the bytes of the
// character).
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

bool DiskNamesAreUtf8() { return true; }

}  // namespace ks::win32::detail
