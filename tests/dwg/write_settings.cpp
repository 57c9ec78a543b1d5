// write_settings FILE GROUP_MODE DIMENSION_MODE: an export settings file (CONFIG/KELPIE.INI)
// with the defaults and the two output modes, for the scripts that run the export.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "settings/store.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_settings FILE GROUP_MODE DIMENSION_MODE\n");
        return 2;
    }
    quarnex::ExportSettings s{};
    quarnex::DefaultSettings(s, quarnex::kGroupAll);
    s.GroupOutputMode = std::atoi(argv[2]);
    s.DimensionOutputMode = std::atoi(argv[3]);
    std::ofstream f(argv[1], std::ios::binary);
    f.write(reinterpret_cast<const char*>(&s), sizeof s);
    return f ? 0 : 1;
}
