/*
 * Wraps the wide-character Win32 file, folder and drive calls for the back ends that cannot
 * include <windows.h>. Each function takes or returns the system's narrow names and converts them
 * through WideName and SystemNameOf at the boundary. Failures come back as kNoFile, false or an
 * empty list, or as a fixed fallback folder name ("." or "C:\WINDOWS"), not as error codes.
 */
#include "sys_win32.h"

#include <windows.h>

#include "wide_name.h"

namespace ks::win32::sys {

std::uint32_t Attributes(const std::string& path) { return GetFileAttributesW(WideName(path).c_str()); }

bool SetAttributes(const std::string& path, std::uint32_t attributes) {
    return SetFileAttributesW(WideName(path).c_str(), attributes) != FALSE;
}

bool Status(const std::string& path, std::uint64_t* size, timespec* modified, std::uint32_t* attributes) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WideName(path).c_str(), GetFileExInfoStandard, &data)) return false;
    *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t t =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // Last-write time is counted in 100-nanosecond ticks since 1601. Dividing by 10,000,000 gives
    // seconds, and subtracting 11,644,473,600 moves the epoch to 1970, so t = 116444736000000000
    // yields tv_sec 0. The leftover ticks times 100 give nanoseconds.
    modified->tv_sec = static_cast<time_t>(t / 10000000u) - static_cast<time_t>(11644473600LL);
    modified->tv_nsec = static_cast<long>(t % 10000000u) * 100;
    *attributes = data.dwFileAttributes;
    return true;
}

std::vector<std::string> SubfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& [name, isFolder] : FolderEntries(folder))
        if (isFolder) names.push_back(name);
    return names;
}

std::vector<std::pair<std::string, bool>> FolderEntries(const std::string& folder) {
    std::vector<std::pair<std::string, bool>> names;
    // A backslash goes before "*" only when folder does not already end in a separator; a failed
    // search, such as on a missing folder, returns an empty list.
    const std::string sep = !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? "" : "\\";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(WideName(folder + sep + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        names.emplace_back(SystemNameOf(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

std::string WindowsFolder() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH + 1);
    // A result over MAX_PATH is the size the buffer would need, so it falls back to the fixed
    // name, as 0 for failure does.
    return n == 0 || n > MAX_PATH ? std::string("C:\\WINDOWS") : SystemNameOf(std::wstring_view(buf, n));
}

std::uint32_t DriveType(const std::string& root) { return GetDriveTypeW(WideName(root).c_str()); }

std::string TempFolder() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    // As above, a too-large or zero count falls back to ".".
    return n == 0 || n > MAX_PATH + 1 ? std::string(".") : SystemNameOf(std::wstring_view(buf, n));
}

std::string CurrentFolder() {
    wchar_t buf[32768];
    const DWORD n = GetCurrentDirectoryW(32768, buf);
    // n >= 32768 means the buffer was too small, and like failure it gives ".".
    return n == 0 || n >= 32768 ? std::string(".") : SystemNameOf(std::wstring_view(buf, n));
}

}  // namespace ks::win32::sys
