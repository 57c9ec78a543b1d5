// Wide names of the Windows file functions: the system's Shift-JIS names converted through
// code page 932 (codepage_win32.cpp), so that a Japanese name arrives on disk as itself
// whatever the machine's ANSI code page is.
#pragma once
#include <string>
#include <string_view>

namespace ks::win32 {

std::wstring WideName(std::string_view systemName);
std::string SystemNameOf(std::wstring_view wide);

}  // namespace ks::win32
