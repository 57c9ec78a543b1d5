// Build step: writes the template drawing ACAD.DWG with our own writer.
#include <cstdio>
#include <fstream>

#include "codec.h"
#include "template.h"

int main(int argc, char** argv) {
    // Exactly one argument, the output path; anything else prints usage and exits 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_template OUTPUT.DWG\n");
        return 2;
    }
    auto bytes = txdwg::WriteDrawing(txdwg::MakeTemplateDrawing());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failed open, write or flush all end with status 1.
    if (!out) {
        std::fprintf(stderr, "make_template: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
