// Code pages of DWG files: the one table from the code-page number of a DWG file's header
// (DWGCODEPAGE) to the character set its texts are in, as iconv names it. Part of the
// code-page module (codepage.h, codepage.cpp); the dump and the renderer convert DWG texts
// with ConvertLenient from this character set.
#pragma once
#include <cstdint>

namespace ks::win32 {

// 38 ANSI_932 and 22 DOS932 are "CP932", 30 ANSI_1252 and 1 ASCII "CP1252", 23 mac-roman
// "MACINTOSH", 2 ISO8859-1 "ISO-8859-1", 28, 29, 39, 40 and 41 "CP1250", "CP1251",
// "CP936", "CP949" and "CP950"; "CP1252" for a number not in the table.
const char* DwgCodePageCharset(std::int16_t number);

}  // namespace ks::win32
