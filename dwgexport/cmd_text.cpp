/*
 * Reads texts from the module's string table in the host's interface language. SetTextModule
 * stores the module handle, and CmdText reads it to fill its fixed buffer through GetCmdString.
 * GetCmdString walks the length-prefixed UTF-16 entries of the block that holds the id, converts
 * the wanted one to the system encoding and copies it out whole.
 */
#include "cmd_text.h"

#include <cstring>
#include <string>

#include "host_calls.h"
#include "platform_calls.h"
#include "settings/store.h"

namespace quarnex {

namespace {
std::uint32_t g_text_module = 0;
}  // namespace

std::uint32_t ModuleHandle() { return g_text_module; }
void SetTextModule(std::uint32_t module) { g_text_module = module; }

CmdText::CmdText(int id) { GetCmdString(ModuleHandle(), id, text, sizeof text); }

int GetCmdString(std::uint32_t module, int id, char* buffer, std::size_t size) {
    const std::uint16_t language = host::EnglishInterface() ? 1033 : 1041;
    const auto n = static_cast<std::uint16_t>(id);
    bool found = false;
    std::size_t bytes = 0;
    // Blocks hold 16 entries each and are numbered from 1: id 37 is in block 3 (37/16+1), at entry
    // 5 (37%16).
    const void* block = platform::StringBlock(module, n / 16u + 1u, language, found, bytes);
    if (block == nullptr) {
        platform::MessageBox(found ? "A handle to the resource cannot be obtained.(GetCmdString)"
                                   : "The location of the specified resource cannot be determined.(GetCmdString)",
                             "Error in Multilingual", platform::kMbOk);
        return 0;
    }
    // Step over the entries before ours; every step is checked against the block's size.
    const auto* p = static_cast<const unsigned char*>(block);
    std::size_t pos = 0;
    // Zeroed, so a short block or a missing entry gives an empty text.
    char work[512] = {};
    for (unsigned i = 0;; ++i) {
        if (pos + 2 > bytes) break;  // a short block: the text is empty
        std::uint16_t len = 0;
        std::memcpy(&len, p + pos, 2);
        pos += 2;
        if (pos + 2u * len > bytes) break;
        if (i == n % 16u) {
            std::u16string wide(len, u'\0');
            std::memcpy(wide.data(), p + pos, 2u * len);
            // At most 511 bytes, which leaves room for the terminator.
            const std::size_t put = platform::WideToSystem(wide.data(), wide.size(), work, sizeof work - 1);
            work[put] = '\0';
            break;
        }
        pos += 2u * len;
    }
    if (size > 0) {
        // Cut to size − 1 bytes, never between the two bytes of a character.
        ks::win32::SjisCopyOut(work, buffer, size);
    }
    return 1;
}

}  // namespace quarnex
