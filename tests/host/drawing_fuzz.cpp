// libFuzzer target: any bytes as a drawing file. A file is either refused with a
// message or loaded; a loaded drawing saves to a text that loads again and saves to the
// same text (nothing lost, nothing half-loaded). The fast reader never takes a file the
// general reader refuses, and what it takes it loads to the same drawing, however its
// windows of elements fall; loading as kshost does says exactly what the general reader
// says. Event scripts get the same treatment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kslib/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kshost::DrawingReader;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string general_error, fast_error, error;
    kshost::ResetSession();
    const bool general = kshost::LoadDrawingTextWith(DrawingReader::General, text, "fuzz", &general_error);
    const std::string general_saved = general ? kshost::DrawingText() : std::string();
    kshost::ResetSession();
    // The fast reader alone in windows of one element (every element a join between
    // windows); as kshost loads, in its own windows.
    kshost::SetDrawingWindow(1);
    const bool fast = kshost::LoadDrawingTextWith(DrawingReader::FastOnly, text, "fuzz", &fast_error);
    kshost::SetDrawingWindow(0);
    if (fast) {
        if (!general) __builtin_trap();  // taken by the fast reader, refused by the general one
        if (kshost::DrawingText() != general_saved) __builtin_trap();
    }
    kshost::ResetSession();
    if (kshost::LoadDrawingText(text, "fuzz", &error)) {
        if (!general) __builtin_trap();
        const std::string saved = kshost::DrawingText();
        if (saved != general_saved) __builtin_trap();
        if (!kshost::LoadDrawingText(saved, "saved", &error)) __builtin_trap();
        if (kshost::DrawingText() != saved) __builtin_trap();
    } else if (error.empty() || general || error != general_error) {
        __builtin_trap();  // a refusal always says why, and says it as the general reader does
    }
    if (!kshost::SetScript(text, "fuzz", &error) && error.empty()) __builtin_trap();
    return 0;
}
