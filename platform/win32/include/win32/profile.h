// Profile (INI) files as the Windows functions read and write them, on the cases the system
// uses:
//  - section and key names are compared without regard to the case of ASCII letters; the
//    first section of a name and the first key in it win;
//  - blanks around names and values are dropped, and a value enclosed in a matching pair of
//    quotes (' or ") loses them;
//  - the result is cut to size - 1 characters (the return value is then size - 1), and a
//    missing file, section or key gives the default (NULL means ""), without trailing blanks;
//  - a NULL section lists the section names, a NULL key the key names of the section, each
//    zero-terminated with one more zero at the end;
//  - GetPrivateProfileIntA reads the value as an integer (sign, decimal or 0x hexadecimal,
//    digits up to the first other character); a missing or empty value gives the default.
//  - WritePrivateProfileStringA adds or replaces "key=value" (a new section goes at the end,
//    a new key after the last key of its section), deletes a key when value is NULL and a whole
//    section when key is NULL, keeps every other line as it was, and writes the file under a
//    temporary name before renaming it over the old one. New lines end with CR LF.
// The file name is a Windows or Linux path (see win32/paths.h).
#pragma once
#include <vector>
#include "win32/types.h"

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned,
                               DWORD size, LPCSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

namespace ks::win32 {

// Several WritePrivateProfileStringA changes (in order, with the same meaning of null key
// and value) made in one save of the file: afterwards it holds all of them or, on failure,
// none.
struct ProfileChange {
  LPCSTR section;
  LPCSTR key;
  LPCSTR value;
};
bool WritePrivateProfileStrings(const std::vector<ProfileChange>& changes, LPCSTR fileName);

}  // namespace ks::win32
