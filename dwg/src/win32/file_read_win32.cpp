// Reading a drawing file into memory for the reader on Windows, with the bounds of the
// Linux reader: only files on a disk (GetFileType), at most kMaxFileSize bytes, every read
// checked, the bytes as they are (no text mode). The name is the system's Shift-JIS name,
// opened as a wide name.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "codec.h"
#include "win32/codepage.h"

namespace txdwg {

namespace {

std::string Reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return std::strerror(EACCES);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return std::strerror(ENOMEM);
        default: return std::strerror(EIO);
    }
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

}  // namespace

bool ReadDrawingFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const auto utf16 = ks::win32::Utf8ToUtf16Strict(ks::win32::SjisToUtf8(path));
    if (!utf16 || utf16->empty()) {
        error = std::string("cannot open: ") + std::strerror(ENOENT);
        return false;
    }
    const std::wstring wide(reinterpret_cast<const wchar_t*>(utf16->data()), utf16->size());
    // Folders open only with FILE_FLAG_BACKUP_SEMANTICS: told apart before the open.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "is a folder, not a drawing file";
        return false;
    }
    const Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        error = "cannot open: " + Reason(GetLastError());
        return false;
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        error = "is not a regular file (a device or a pipe), not read";
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) {
        error = "cannot read: " + Reason(GetLastError());
        return false;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > kMaxFileSize) {
        error = "is larger than " + std::to_string(kMaxFileSize >> 20) + " MB, more than any R13/R14 drawing this reader takes";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t left = bytes.size() - got;
        const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(file.get(), bytes.data() + got, want, &n, nullptr)) {
            error = "cannot read: " + Reason(GetLastError());
            bytes.clear();
            return false;
        }
        if (n == 0) break;  // the file shrank while being read: parse what is there
        got += n;
    }
    bytes.resize(got);
    return true;
}

}  // namespace txdwg
