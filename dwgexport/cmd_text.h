// Texts of the module's own string table, in the host's interface language.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex {

// 1 when the text was found (buffer holds it, cut to size − 1 bytes); 0 when its block is
// missing or cannot be loaded (a message was shown, the buffer is untouched).
int GetCmdString(std::uint32_t module, int id, char* buffer, std::size_t size);

// The module handle the export uses for its texts.
std::uint32_t ModuleHandle();
void SetTextModule(std::uint32_t module);

// A text of the module's table (empty when missing), for message boxes.
struct CmdText {
    char text[512] = {};
    explicit CmdText(int id);
};

}  // namespace quarnex
