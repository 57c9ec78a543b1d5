// libFuzzer target: the drawing reader (parse, build the model, audit, dump) on any bytes.
// Every input must end in a clean result or a clear error: never a crash, a hang or an
// allocation the input does not justify.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codec.h"
#include "dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    txdwg::ParsedFile f;
    std::string error;
    if (!txdwg::ParseDrawing(data, size, f, error)) return 0;
    txdwg::Audit(f);
    (void)txdwg::DumpJson(f);
    txdwg::Drawing d;
    txdwg::BuildDrawing(f, d, error);
    return 0;
}
