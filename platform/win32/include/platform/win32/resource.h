// Win32-like access to a module's resources (see framework/resource_directory.h for how
// they get into a module): FindResourceExA, LoadResource, LockResource, SizeofResource,
// and string loading by id and language with the conversion to Shift-JIS.
//
// Types and names are given as in Win32: a small number through MAKEINTRESOURCEA, or a
// zero-terminated upper-case name. Library ks_win32_resource; it needs KS_LIB (module
// handles are low-arena addresses of the host's module records).
#pragma once

#include <cstdint>
#include <string>

#include "framework/resource_directory.h"

using HMODULE32 = std::uint32_t;  // module handle as the host hands it out
using HRSRC = const KsResEntry*;
using HGLOBAL = const void*;

inline const char* MAKEINTRESOURCEA(std::uint32_t id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const char* p) { return reinterpret_cast<std::uintptr_t>(p) <= 0xFFFF; }
#define KS_RT_STRING_A MAKEINTRESOURCEA(KS_RT_STRING)
#define KS_RT_DIALOG_A MAKEINTRESOURCEA(KS_RT_DIALOG)
#define KS_RT_RCDATA_A MAKEINTRESOURCEA(KS_RT_RCDATA)

// The resource of the given type, name and language, or nullptr.
HRSRC FindResourceExA(HMODULE32 module, const char* type, const char* name, std::uint16_t lang);
// The resource's bytes (nullptr when res is nullptr); LockResource gives their address.
HGLOBAL LoadResource(HMODULE32 module, HRSRC res);
const void* LockResource(HGLOBAL data);
std::uint32_t SizeofResource(HMODULE32 module, HRSRC res);

// Text id of the module in language lang, as UTF-16. Returns 1 when the string block
// exists (an id without a text in an existing block gives an empty text), 0 when not.
int KsLoadStringW(HMODULE32 module, std::uint32_t id, std::uint16_t lang, std::u16string* text);
// The same, converted to Shift-JIS (CP932) into buf, cut to size − 1 bytes (never in the
// middle of a double-byte character) and terminated. 0 leaves buf empty.
int KsLoadStringA(HMODULE32 module, std::uint32_t id, std::uint16_t lang, char* buf, int size);

// Charset conversions at the edges of the system (iconv). Characters without a
// Shift-JIS form become "?"; invalid input bytes are replaced the same way.
std::string KsUtf16ToSjis(const std::u16string& text);
std::string KsUtf8ToSjis(const std::string& text);
std::string KsSjisToUtf8(const std::string& text);
// 1 when the whole text converts to Shift-JIS exactly.
bool KsUtf8ToSjisExact(const std::string& text, std::string* out);
bool KsSjisToUtf8Exact(const std::string& text, std::string* out);
