// The extraction's system calls on Windows: wide names through code page 932 (whatever the
// machine's ANSI code page is), the archive opened in binary mode, reparse points taken as links.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "archive_sys.h"
#include "win32/codepage.h"

namespace ks::lha::sys {

namespace {

// The wide form of a Shift-JIS name; a damaged name byte for byte, so that a call fails on a
// name that is not there rather than finding another file.
std::wstring WideName(const std::string& name) {
  std::wstring wide;
  // The conversion yields bytes; each pair is put together little-endian, e.g. bytes 0x42 0x30
  // give L'\x3042'.
  if (const std::optional<std::string> utf16 = win32::ConvertStrict(name, "UTF-16LE", "CP932")) {
    for (std::size_t i = 0; i + 1 < utf16->size(); i += 2)
      wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>((*utf16)[i]) |
                                          (static_cast<unsigned char>((*utf16)[i + 1]) << 8)));
    return wide;
  }
  // Each byte is widened to the same value, e.g. 0x81 becomes U+0081.
  for (char c : name) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

std::string SystemName(const std::wstring& wide) {
  std::string bytes;
  for (wchar_t c : wide) {
    // Low byte then high byte, the UTF-16LE order the conversion below is told to read.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  // Lenient, so characters CP932 cannot hold do not make the whole conversion fail.
  return win32::ConvertLenient(bytes, "CP932", "UTF-16LE", 2);
}

}  // namespace

std::FILE* OpenForReading(const std::string& path) {
  // Read and write sharing let an archive that another process has open still be read;
  // OPEN_EXISTING never creates a file.
  HANDLE h = CreateFileW(WideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Every CreateFileW failure is reported as ENOENT.
    errno = ENOENT;
    return nullptr;
  }
  // On success the CRT descriptor owns the handle and closing the FILE closes it, so the handle is
  // closed here only when _open_osfhandle fails.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  // Closing the descriptor also closes the handle it took over.
  if (file == nullptr) _close(fd);
  return file;
}

std::optional<std::uint64_t> RegularFileSize(std::FILE* file) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER size{};
  // Only a disk file counts; a pipe or console handle gives nullopt.
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

long long ReadAt(std::FILE* file, void* buf, std::size_t len, std::uint64_t offset) {
  // Stands in for pread: remembers the position, seeks, reads and seeks back, so the stream
  // position is the same afterwards.
  const long long was = _ftelli64(file);
  if (was < 0 || _fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0) return -1;
  const std::size_t got = std::fread(buf, 1, len, file);
  const bool failed = std::ferror(file) != 0;
  // A failed seek back counts as failure even when the read itself succeeded.
  if (_fseeki64(file, was, SEEK_SET) != 0 || failed) return -1;
  return static_cast<long long>(got);
}

std::optional<Node> Probe(const std::string& path) {
  const DWORD a = GetFileAttributesW(WideName(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    // A missing file and a missing folder on the way both mean kMissing; other errors set errno to
    // EACCES or EIO.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return Node::kMissing;
    errno = e == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return std::nullopt;
  }
  // Reparse points are tested first, so a folder junction is kLink, not kFolder.
  if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Node::kLink;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return Node::kFolder;
  if ((a & FILE_ATTRIBUTE_DEVICE) != 0) return Node::kOther;
  return Node::kFile;
}

std::optional<std::string> AbsoluteFolder(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::wstring wide = WideName(path);
  // With no buffer the call returns the length needed including the terminator; the second call
  // returns the length without it, so n >= need means the result did not fit.
  const DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return std::nullopt;
  std::vector<wchar_t> buf(need);
  const DWORD n = GetFullPathNameW(wide.c_str(), need, buf.data(), nullptr);
  if (n == 0 || n >= need) return std::nullopt;
  std::wstring full(buf.data(), n);
  while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return SystemName(full);
}

}  // namespace ks::lha::sys
