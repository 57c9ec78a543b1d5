// The kernel calls of the Windows back ends of files.h and paths.h, behind names of our own:
// those back ends implement functions named as the Win32 ones (GetFileAttributesA, ...), so
// they cannot see <windows.h>; sys_win32.cpp can. Paths are the system's Shift-JIS paths.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace ks::win32::sys {

inline constexpr std::uint32_t kNoFile = 0xFFFFFFFFu;

std::uint32_t Attributes(const std::string& path);  // FILE_ATTRIBUTE_*, or kNoFile
bool SetAttributes(const std::string& path, std::uint32_t attributes);
bool Status(const std::string& path, std::uint64_t* size, timespec* modified, std::uint32_t* attributes);
std::vector<std::string> SubfolderNames(const std::string& folder);
std::string WindowsFolder();
std::uint32_t DriveType(const std::string& root);  // GetDriveTypeW
std::string TempFolder();
std::string CurrentFolder();
// Every entry of a folder but "." and "..": its name and whether it is a folder.
std::vector<std::pair<std::string, bool>> FolderEntries(const std::string& folder);

}  // namespace ks::win32::sys
