// Reading a JSON file of the host (drawings, event scripts) within stated limits, so that
// no input can abort the runner or exhaust its stack: numbers beyond the range of a
// double, nesting deeper than kMaxNesting levels, texts longer than kMaxTextBytes and
// lists longer than kMaxListEntries, and an object that gives a key twice, are refused
// with the place they occur ("<file>: elements[3].members[0].ratio: ...").
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace kslib {

inline constexpr std::size_t kMaxNesting = 100;          // objects and lists inside each other
inline constexpr std::size_t kMaxTextBytes = 1u << 20;   // one text (UTF-8 bytes)
inline constexpr std::size_t kMaxListEntries = 16000000; // one list
// Groups, dimensions and figures inside each other in a drawing.
inline constexpr std::size_t kMaxGroupNesting = 32;

// Entries of lists inside an element handed over one at a time (ParseOptions), other
// than its members: points, "extra" runs.
inline constexpr std::size_t kMaxEntryListEntries = 4096;
// Steps of an event script.
inline constexpr std::size_t kMaxScriptEvents = 100000;

// What a reader knows of its file's shape, so that the document is never held whole where
// it need not be and is refused while it is read where it cannot be right.
struct ParseOptions {
    // A list under this key of the top object: each entry is parsed alone and handed to
    // `entry` (with its position) as soon as it ends, and the list stays empty in the
    // document; lists inside an entry, but its "members", hold at most
    // kMaxEntryListEntries entries. `entry` may throw to stop the reading.
    const char* streamed = nullptr;
    std::function<void(nlohmann::json&& entry, std::size_t index)> entry;
    // A list under this key of the top object whose entries must be texts.
    const char* texts = nullptr;
    // A list under this key of the top object with a limit of its own.
    const char* capped = nullptr;
    std::size_t cap = 0;
};

// Parses `text`; on failure *error is "<name>: <place>: <what>" and the result false.
bool ParseLimited(const std::string& text, const std::string& name, nlohmann::json* out, std::string* error);
bool ParseLimited(const std::string& text, const std::string& name, nlohmann::json* out, std::string* error,
                  const ParseOptions& options);

}  // namespace kslib
