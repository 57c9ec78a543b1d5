// File functions of the Win32 subset. Paths are Windows or Linux paths and go through
// HostPath() (see win32/paths.h); every write goes through Files() (win32/fileops.h).
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

// FILE_ATTRIBUTE_* of a file or folder, or INVALID_FILE_ATTRIBUTES when it does not exist.
// A file without the owner's write permission is FILE_ATTRIBUTE_READONLY.
DWORD GetFileAttributesA(LPCSTR path);
// FILE_ATTRIBUTE_NORMAL (or any set without READONLY) makes the file writable; READONLY takes
// the write permissions away. The file's times are not touched.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
// Copies `from` over `to` (unless failIfExists and `to` exists), keeping the source's
// modification time and read-only state. The new content is written under a temporary name
// next to `to` and renamed over it, so `to` is never half-written.
BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
// Creates one folder; FALSE when it exists already or its parent is missing.
BOOL CreateDirectoryA(LPCSTR path, void* securityAttributes);
BOOL GetDiskFreeSpaceExA(LPCSTR path, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes);
// The Windows folder stands for a work folder for temporary files: KS_WINDOWS_DIR, else TMPDIR,
// else /tmp. Returns its length, or the size needed when `size` is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

namespace ks::win32 {

bool PathExists(std::string_view path);
bool IsDirectory(std::string_view path);
// Creates a folder and any missing parents; true when it exists afterwards.
bool CreateDirectoryTree(std::string_view path);

// What the status of a file holds (sizes, times, attributes).
struct FileStatus {
  std::uint64_t size = 0;
  timespec modified{};
  DWORD attributes = 0;
};
std::optional<FileStatus> GetFileStatus(std::string_view path);

// Names of the sub-folders of a folder (not "." or ".."), in the order the file system
// reports them.
std::vector<std::string> ListSubfolders(std::string_view folder);

// The entries of a folder (not "." or ".."), with the system's Shift-JIS names, in the
// order the file system reports them; empty when the folder cannot be read.
struct FolderEntry {
  std::string name;
  bool folder = false;
};
std::vector<FolderEntry> ListFolder(std::string_view folder);
// Whether a file name matches a wildcard pattern ("*.DWG"), ignoring the case of letters.
bool NameMatches(std::string_view name, std::string_view pattern);
// The working folder ("." when it cannot be told).
std::string CurrentFolder();

// Whole file content, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view path);
// Writes content through SafeFileWriter (temporary name, then rename).
bool WriteWholeFile(std::string_view path, std::string_view content);

}  // namespace ks::win32
