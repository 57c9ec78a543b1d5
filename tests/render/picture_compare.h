// The picture comparison of an export: a host drawing and the DWG written from it are
// drawn at the same window and size and compared pixel by pixel after a small blur.
// Anti-aliasing and font differences stay below the limits; a missing, moved, recoloured
// or rescaled element does not. The pictures and a difference image are written to the
// output folder (NAME.png, NAME.dwg.png, NAME.diff.png; NAME.lines.* without texts).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace render_test {

// Differences allowed with texts: texts drawn from another anchor and font cell (the
// export keeps the host's text box only approximately, half-width measuring not at all).
constexpr double kAllowedShareWithTexts = 0.001;  // of all pixels
// Without texts only the line work is left, which must agree but for the anti-aliasing of
// ellipses drawn as polylines: a missing arrowhead of a dimension is some 15 pixels.
constexpr std::size_t kAllowedWithoutTexts = 12;  // pixels

struct PictureDiff {
    std::size_t with_texts = 0, without_texts = 0;  // pixels that differ
    double share_with_texts = 0;                    // of all pixels
    bool Within() const { return share_with_texts <= kAllowedShareWithTexts && without_texts <= kAllowedWithoutTexts; }
};

// The export's group and dimension output modes decide how a few elements are drawn on
// the host side (colourless group members, plain dimension marks). The source drawing is
// loaded into the host session (it replaces the open one). false with *error when the
// drawing or the DWG cannot be read.
bool CompareExportPictures(const std::filesystem::path& source, const std::filesystem::path& dwg, int group_mode,
                           int dimension_mode, const std::filesystem::path& out, const std::string& name,
                           PictureDiff* diff, std::string* error);

}  // namespace render_test
