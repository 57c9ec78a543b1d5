// Messages of the archive layer: written here in UTF-8, handed out in Shift-JIS. Each %s is
// replaced by a Shift-JIS argument as it is.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "win32/codepage.h"

namespace ks::lha {

inline std::string Message(std::string_view utf8Format, std::initializer_list<std::string_view> sjisArgs) {
  std::string format = win32::Utf8ToSjis(utf8Format);
  std::string out;
  auto arg = sjisArgs.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (arg != sjisArgs.end()) out += *arg++;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

}  // namespace ks::lha
