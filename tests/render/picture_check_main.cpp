// render_picture_check SOURCE.json FILE.dwg OUTDIR NAME [KELPIE.INI]: the picture
// comparison of the picture tests for one export made elsewhere (the host window's
// session). The output modes are those of the settings file the export used (the
// defaults when it is absent). Exit 0 when the pictures agree, 1 when they do not, 2 when
// something cannot be read.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dwgexport/settings/store.h"
#include "picture_compare.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: render_picture_check SOURCE.json FILE.dwg OUTDIR NAME [KELPIE.INI]\n");
        return 2;
    }
    quarnex::ExportSettings settings{};
    quarnex::DefaultSettings(settings, quarnex::kGroupAll);
    if (argc == 6 && std::filesystem::exists(argv[5])) {
        std::ifstream f(argv[5], std::ios::binary);
        if (!f.read(reinterpret_cast<char*>(&settings), sizeof settings)) {
            std::fprintf(stderr, "render_picture_check: %s: not a settings file\n", argv[5]);
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[3], ec);
    rendertest::PictureDiff diff;
    std::string error;
    if (!rendertest::CompareExportPictures(argv[1], argv[2], settings.GroupOutputMode, settings.DimensionOutputMode,
                                           argv[3], argv[4], &diff, &error)) {
        std::fprintf(stderr, "render_picture_check: %s\n", error.c_str());
        return 2;
    }
    if (!diff.Within()) {
        std::fprintf(stderr,
                     "render_picture_check: the pictures differ: %zu pixels with texts (%.4f%%, allowed %.4f%%), %zu "
                     "without (allowed %zu); see %s\n",
                     diff.with_texts, 100 * diff.share_with_texts, 100 * rendertest::kAllowedShareWithTexts,
                     diff.without_texts, rendertest::kAllowedWithoutTexts, argv[3]);
        return 1;
    }
    return 0;
}
