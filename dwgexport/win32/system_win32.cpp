// The export's system calls on Windows: names come and go as wide strings, converted to
// and from the system's Shift-JIS names through the code-page module.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "system.h"
#include "win32/codepage.h"
#include "win32/fileops.h"

namespace quarnex::sys {

namespace {

// Reinterprets wchar_t as char16_t, both 16-bit UTF-16 units on Windows, then converts to
// Shift-JIS.
std::string SystemName(const std::wstring& wide) {
    return ks::win32::Utf16ToSjis(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// Shift-JIS goes through UTF-8 to UTF-16; a failed strict conversion gives an empty name, which
// callers report as ENOENT.
std::wstring WideName(const std::string& system_name) {
    const auto utf16 = ks::win32::Utf8ToUtf16Strict(ks::win32::SjisToUtf8(system_name));
    if (!utf16) return {};
    return std::wstring(reinterpret_cast<const wchar_t*>(utf16->data()), utf16->size());
}

// Any Windows error not listed becomes EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

// A new file in `dir` that the system deletes when its handle closes.
HANDLE NewDeletedOnClose(const std::wstring& dir, const wchar_t* kind, DWORD access) {
    // The process id plus this counter keep names distinct across and within processes; CREATE_NEW
    // fails rather than open an existing file.
    static std::atomic<unsigned> counter{0};
    std::wstring name = dir;
    // A separator is added only when dir does not already end with one.
    if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
    for (const char* c = ks::win32::kTempPrefix; *c != '\0'; ++c) name += static_cast<wchar_t>(*c);  // ASCII
    name += std::to_wstring(GetCurrentProcessId()) + kind + std::to_wstring(counter++) + L".tmp";
    return CreateFileW(name.c_str(), access, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

std::string RunningProgramPath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut, so the buffer doubles until
        // 32768 wide characters, after which "" is returned.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return "";
        if (n < buf.size()) return SystemName(buf.substr(0, n));
        if (buf.size() >= 32768) return "";
        buf.resize(buf.size() * 2);
    }
}

int OpenScratchFile() {
    wchar_t dir[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    // A result above MAX_PATH is the required length, meaning the buffer was too small.
    if (n == 0 || n > MAX_PATH) return -1;
    const HANDLE h = NewDeletedOnClose(std::wstring(dir, n), L".DWG", GENERIC_READ | GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return -1;
    // On success the descriptor owns the handle, so closing it deletes the file; on failure the
    // handle is closed here.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) CloseHandle(h);
    return fd;
}

int ProbeNewFile(const std::string& dir) {
    const std::wstring wide = WideName(dir);
    if (wide.empty()) return ENOENT;
    // The probe file is deleted when its handle closes, so nothing remains. The result is 0 or an
    // errno value, unlike HardLink, which sets errno and returns -1.
    const HANDLE h = NewDeletedOnClose(wide, L".probe", GENERIC_WRITE);
    if (h == INVALID_HANDLE_VALUE) return ErrnoOf(GetLastError());
    CloseHandle(h);
    return 0;
}

int HardLink(const std::string& from, const std::string& to) {
    const std::wstring wide_from = WideName(from), wide_to = WideName(to);
    if (wide_from.empty() || wide_to.empty()) {
        errno = ENOENT;
        return -1;
    }
    // CreateHardLinkW takes the new name first and the existing file second.
    if (CreateHardLinkW(wide_to.c_str(), wide_from.c_str(), nullptr)) return 0;
    errno = ErrnoOf(GetLastError());
    return -1;
}

}  // namespace quarnex::sys
