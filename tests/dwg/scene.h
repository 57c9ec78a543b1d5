// One drawing with every entity kind, table entry, block and dimension subtype, built
// through the CDB operations in the export's order (model space first, block records
// after the walk, then block contents). The expected values below are the inputs.
#pragma once

#include <string>

#include "support.h"

namespace dwgtest {

// Shift-JIS bytes of "寸法テキスト" and "縦書き".
inline const std::string kSjisText = "\x90\xA1\x96\x40\x83\x65\x83\x4C\x83\x58\x83\x67";
inline const std::string kSjisVertical = "\x8F\x63\x8F\x91\x82\xAB";
inline const char* kSjisTextUtf8 = "寸法テキスト";
inline const char* kSjisVerticalUtf8 = "縦書き";

struct SceneIds {
    std::int16_t dashed = -1, center = -1;       // line types
    std::int16_t walls = -1, hidden = -1;        // layers
    std::int16_t tategaki = -1;                  // style
};

// Builds the scene into `db` (opened on the template) and returns the table numbers.
SceneIds BuildScene(std::int16_t db, LowStrings& s, const char* codepage);

}  // namespace dwgtest
