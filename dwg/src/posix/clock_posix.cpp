/*
 * Returns the local zone's offset from UTC in seconds at moment `when`, read from localtime_r's
 * tm_gmtoff.
 */
#include <ctime>

#include "clock.h"

namespace txdwg {

std::int64_t LocalOffset(std::int64_t when) {
    const std::time_t t = static_cast<std::time_t>(when);
    std::tm local{};
    localtime_r(&t, &local);
    return std::int64_t(local.tm_gmtoff);
}

}  // namespace txdwg
