// A parsed drawing as JSON, from the same field tables the writer and reader use. Texts
// are converted from the file's code page to UTF-8 (iconv) for people and tests.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "codec.h"

namespace txdwg {

std::string ToUtf8(const std::string& bytes, std::int16_t codepage);

// { version, codepage, header: {...}, objects: [{handle, type, offset, size, owner,
//   fields: {...}}], counts: {TYPE: n}, problems: [...] }
nlohmann::json DumpJson(const ParsedFile& f);

}  // namespace txdwg
