// What the export asks of the operating system itself, one file per system:
// posix/system_posix.cpp (Linux) and win32/system_win32.cpp (Windows), chosen in CMake.
#pragma once

#include <string>

namespace quarnex::sys {

// The running program's file name (the host's), as a system name; "" when the system
// cannot tell.
std::string RunningProgramPath();

// A scratch file without a name in the temporary folder, held open while a database is
// open, so that a killed export leaves nothing behind: its descriptor, or -1.
int OpenScratchFile();

// Whether `dir` takes a new file: one is made there and gone again before this returns,
// leaving nothing behind whatever happens next. 0 when it does, else the errno value.
int ProbeNewFile(const std::string& dir);

// A second name `to` for the file `from` (a hard link): 0, or -1 with errno set.
int HardLink(const std::string& from, const std::string& to);

}  // namespace quarnex::sys
