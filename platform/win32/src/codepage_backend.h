// The conversions of the code-page module that the system does for us: iconv on Linux
// (posix/codepage_iconv.cpp), MultiByteToWideChar / WideCharToMultiByte on Windows
// (win32/codepage_win32.cpp). codepage.cpp builds everything else on these two.
#pragma once
#include <string>
#include <string_view>

#include "win32/codepage.h"

namespace ks::win32::detail {

// Converts `in` (code pages named as iconv names them); on a unit that does not convert,
// stops (lenient == nullptr) or appends its replacement and goes on. True when everything
// converted.
bool Run(std::string_view in, const char* to, const char* from, std::size_t unit, const Unconvertible* lenient,
         std::string& out);
// The whole text or nothing: false when any of it does not convert.
bool ConvertExact(std::string_view in, const char* to, const char* from, std::string* out);

// Whether names on disk are UTF-8 (Linux). On Windows the system's Shift-JIS names reach
// the file functions as they are, which convert them to wide names themselves, so
// DiskName and SystemName keep every name.
bool DiskNamesAreUtf8();

}  // namespace ks::win32::detail
