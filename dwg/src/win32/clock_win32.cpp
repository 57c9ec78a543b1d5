// Windows keeps no offset beside its broken-down times: the offset is the local time the
// system makes of the moment (time-zone rules of that year, daylight saving included) less
// the moment itself.
#include <windows.h>

#include <cstdint>

#include "clock.h"

namespace txdwg {

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;          // FILETIME counts 100 ns
constexpr std::int64_t kSeconds1601To1970 = 11644473600LL;

std::int64_t Ticks(const FILETIME& ft) {
    return static_cast<std::int64_t>((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace

std::int64_t LocalOffset(std::int64_t when) {
    const std::uint64_t ticks = std::uint64_t(when + kSeconds1601To1970) * std::uint64_t(kTicksPerSecond);
    FILETIME utc_ft;
    utc_ft.dwLowDateTime = static_cast<DWORD>(ticks);
    utc_ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME utc, local;
    FILETIME local_ft;
    if (!FileTimeToSystemTime(&utc_ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &local_ft))
        return 0;  // no time-zone information: the clock's own time
    return (Ticks(local_ft) - Ticks(utc_ft)) / kTicksPerSecond;
}

}  // namespace txdwg
