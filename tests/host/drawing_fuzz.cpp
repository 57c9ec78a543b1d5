// libFuzzer target: any bytes as a drawing file. A file is either refused with a
// message or loaded; a loaded drawing saves to a text that loads again and saves to the
// same text (nothing lost, nothing half-loaded). Event scripts get the same treatment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kslib/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    kshost::ResetSession();
    if (kshost::LoadDrawingText(text, "fuzz", &error)) {
        const std::string saved = kshost::DrawingText();
        if (!kshost::LoadDrawingText(saved, "saved", &error)) __builtin_trap();
        if (kshost::DrawingText() != saved) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    if (!kshost::SetScript(text, "fuzz", &error) && error.empty()) __builtin_trap();
    return 0;
}
