// How Windows paths of the system (packages, INI files, typed folders) land on Linux folders.
//
// The rule, applied by HostPath():
//  1. A path that starts with a drive letter and a colon ("C:\ORVEL", "c:", "A:info.txt") is
//     placed on that drive's root folder from the drive table; what follows the colon is
//     relative to that root; "." and ".." are resolved there and ".." stops at the root, so
//     the result stays inside the drive's folder. A drive that the table does not know gives an
//     empty result, which every file function treats as "not found".
//  2. Backslashes become slashes. A 0x5C byte that is the second byte of a Shift-JIS character
//     is part of that character and is kept.
//  3. Each existing component is looked up case-insensitively, as on the original file system:
//     an exact match wins, then its UTF-8 form, otherwise the first directory entry (in byte
//     order) that equals it ignoring the case of ASCII letters. A component that does not
//     exist gets its UTF-8 form, so a file that is being created gets a UTF-8 name.
//  4. A path without a drive letter is a Linux path (absolute, or relative to the working
//     folder) and goes through steps 2 and 3.
// File names are an edge: the system's Shift-JIS names are UTF-8 names on disk (DiskName in
// win32/codepage.h); names read from a folder go back through SystemName. A name already on
// disk byte for byte as given (a Linux path in UTF-8, a file written with Shift-JIS bytes)
// is found as it is.
//
// The drive table comes from the environment variable KS_DRIVES, for example
//   KS_DRIVES="A=/media/floppy:removable;C=/srv/orvel/c;Q=/media/cdrom:cdrom"
// (letter=folder, optionally :removable, :cdrom, :fixed or :remote; fixed is the default).
// Tests set it with SetDriveTable().
//
// Removable drives: GetDriveTypeA() answers from the table for a drive letter. For a Linux
// path it uses the table entry whose folder contains the path, if any; otherwise it asks the
// kernel whether the block device that holds the path is removable
// (/sys/dev/block/MAJOR:MINOR/removable, or that of its parent disk for a partition).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace ks::win32 {

struct Drive {
  char letter = 'C';           // upper case
  std::string root;            // Linux folder, without trailing slash ("/" for the root)
  UINT type = DRIVE_FIXED;     // DRIVE_REMOVABLE, DRIVE_FIXED, DRIVE_CDROM, DRIVE_REMOTE
};

// Parses the KS_DRIVES format; entries that cannot be parsed are skipped.
std::vector<Drive> ParseDriveTable(std::string_view text);
// Replaces the table (tests); ResetDriveTable() goes back to KS_DRIVES.
void SetDriveTable(std::vector<Drive> drives);
void ResetDriveTable();
const std::vector<Drive>& DriveTable();

// The Linux path for a Windows (or Linux) path, by the rule above; empty for an unknown drive.
std::string HostPath(std::string_view path);

// The drive letter of a path that starts with "X:", upper case; 0 otherwise.
char DriveLetterOf(std::string_view path);

// When a Linux folder is the root of a drive in the table, its Windows form ("A:\").
std::optional<std::string> DriveRootFor(std::string_view linuxFolder);

// DRIVE_* for a root path such as "A:\", "A:" or a Linux folder.
UINT GetDriveTypeA(LPCSTR rootPath);

// Index of the last path separator ('\\' or '/') of a Shift-JIS path, or npos.
std::size_t LastSeparator(std::string_view path);
// The part after the last separator (and after a drive colon).
std::string_view FileNamePart(std::string_view path);

}  // namespace ks::win32
