// Device-independent bitmap files (.bmp) as the updater draws them: a 14-byte file header
// with "BM", a 40-byte information header (the older 12-byte header is not drawn), the colour
// table, the pixel data from the header's offset. 1, 4, 8 and 24 bits per pixel, bottom-up or
// top-down rows, no compression. Any failure gives nothing to draw.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ks::ui::forms {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // top-down rows, 3 bytes per pixel
};

// `path` is a Windows or Linux path (see win32/paths.h).
std::optional<Image> LoadBitmapFile(const std::string& path);

}  // namespace ks::ui::forms
