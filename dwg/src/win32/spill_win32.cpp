// The entity spill on Windows: a file in the user's temporary folder that the system
// deletes when its last handle closes (FILE_FLAG_DELETE_ON_CLOSE), also when the process
// dies, and that it keeps in its cache where it can (FILE_ATTRIBUTE_TEMPORARY). Writes and
// reads go through ks::win32::Files(), as on Linux; chunks come from _aligned_malloc.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "spill.h"
#include "spill_backend.h"
#include "win32/codepage.h"
#include "win32/fileops.h"

namespace txdwg {

namespace {

using ks::win32::Files;

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        default: return EIO;
    }
}

// The temporary folder (TMP, TEMP, else the user's profile folder), without its last
// backslash.
std::wstring TempFolder() {
    wchar_t buf[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    std::wstring d = n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring(L".");
    while (d.size() > 1 && (d.back() == L'\\' || d.back() == L'/')) d.pop_back();
    return d;
}

std::string SystemName(const std::wstring& wide) {
    return ks::win32::Utf16ToSjis(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace

SpillFile::SpillFile() {
    static std::atomic<unsigned> counter{0};
    const std::wstring dir = TempFolder();
    dir_ = SystemName(dir);
    std::wstring name = dir + L"\\";
    for (const char* c = ks::win32::kTempPrefix; *c != '\0'; ++c) name += static_cast<wchar_t>(*c);  // ASCII
    name += std::to_wstring(GetCurrentProcessId()) + L".dwg" + std::to_wstring(counter++) + L".tmp";
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot be made", ErrnoOf(GetLastError()));
    fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(h);
        fail("cannot be made", EMFILE);
    }
}

SpillFile::~SpillFile() {
    if (fd_ >= 0) Files().Close(fd_);
}

void SpillFile::write(const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = Files().Write(fd_, p, n);
        if (w <= 0) fail("cannot be written", w == 0 ? EIO : errno);
        p += w;
        n -= std::size_t(w);
        size_ += std::size_t(w);
    }
}

void SpillFile::read(std::size_t at, std::uint8_t* p, std::size_t n) const {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), to, nullptr, FILE_BEGIN))
        fail("cannot be read", ErrnoOf(GetLastError()));
    while (n > 0) {
        const ssize_t r = Files().Read(fd_, p, n);
        if (r <= 0) fail("cannot be read", r == 0 ? EIO : errno);
        p += r;
        n -= std::size_t(r);
    }
}

void* AllocateBlocks(std::size_t alignment, std::size_t size) { return _aligned_malloc(size, alignment); }

void FreeBlocks(void* p) { _aligned_free(p); }

}  // namespace txdwg
