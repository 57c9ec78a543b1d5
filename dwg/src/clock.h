// The local time of the dates a drawing keeps. One file per system: posix/clock_posix.cpp,
// win32/clock_win32.cpp.
#pragma once

#include <cstdint>

namespace txdwg {

// Seconds the machine's local time is ahead of UTC at `t` (seconds since 1970, UTC),
// daylight saving included.
std::int64_t LocalOffset(std::int64_t t);

}  // namespace txdwg
