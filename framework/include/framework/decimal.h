#pragma once

#include <cstdint>

// Plain decimal conversion of a stored parameter text: optional leading blanks and
// sign, digits up to the first non-digit, no range check (wraps like a 32-bit int
// would, without signed overflow). A text that is not a number gives 0.
inline std::int32_t KsParseDecimal(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    std::uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<std::uint32_t>(*p - '0');
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
}
