// Session state of the host library (one per process, single-threaded).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/events.h"

namespace kslib {

struct Session {
    std::int32_t language = 0;        // 1 English, 0 Japanese
    std::uint32_t hwnd = 0x00010001;  // the host's main window handle given to StartCmd
    std::uint32_t registered_module = 0;
    KsParaBlock* para_block = nullptr;
    nlohmann::json transcript = nlohmann::json::array();
};

Session& S();

// Appends one entry to the transcript: {"call": name, ...fields}.
void Record(const char* call, nlohmann::json fields = nlohmann::json::object());
// UTF-8 form of a Shift-JIS text for the transcript (invalid bytes as "?").
std::string Utf8(const char* sjis);
// Language id of texts for the current interface language.
std::uint16_t TextLanguage();

}  // namespace kslib
