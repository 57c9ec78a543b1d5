// Reading a JSON file of the host (drawings, event scripts) within stated limits, so that
// no input can abort the runner or exhaust its stack: numbers beyond the range of a
// double, nesting deeper than kMaxNesting levels, texts longer than kMaxTextBytes and
// lists longer than kMaxListEntries, and an object that gives a key twice, are refused
// with the place they occur ("<file>: elements[3].members[0].ratio: ...").
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace kslib {

inline constexpr std::size_t kMaxNesting = 100;          // objects and lists inside each other
inline constexpr std::size_t kMaxTextBytes = 1u << 20;   // one text (UTF-8 bytes)
inline constexpr std::size_t kMaxListEntries = 16000000; // one list
// Groups, dimensions and figures inside each other in a drawing.
inline constexpr std::size_t kMaxGroupNesting = 32;

// Parses `text`; on failure *error is "<name>: <place>: <what>" and the result false.
bool ParseLimited(const std::string& text, const std::string& name, nlohmann::json* out, std::string* error);

}  // namespace kslib
