/*
 * Decodes an uncompressed Windows bitmap file into an RGB Image whose rows run from top to bottom.
 * LoadBitmapFile reads the whole file and checks the 14-byte file header and 40-byte info header,
 * using the little-endian readers U32 and U16. It then copies out the pixel rows and converts each
 * pixel: 24-bit pixels go from BGR to RGB, and 1-, 4- and 8-bit pixels are looked up in the colour
 * table that follows the headers. Any failed header, size or range check returns nullopt, never a
 * partial image.
 */
#include "ui/forms/dib.h"

#include <cstring>

#include "win32/files.h"

namespace ks::ui::forms {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPieceSize = 32768;  // pixel data is read in pieces of this size
// Caps width times height so that no header can ask for more than 64M pixels, which is 192 MiB of
// RGB.
constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;

// The caller must ensure four bytes exist at `at`; the 54-byte minimum covers every header field
// read here, the last ending at byte 49.
std::uint32_t U32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t U16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

std::optional<Image> LoadBitmapFile(const std::string& path) {
  auto file = win32::ReadWholeFile(path);
  if (!file || file->size() < kFileHeaderSize + kInfoHeaderSize) return std::nullopt;
  const std::string& s = *file;
  if (s[0] != 'B' || s[1] != 'M') return std::nullopt;
  const std::uint32_t dataOffset = U32(s, 10);
  if (U32(s, 14) != kInfoHeaderSize) return std::nullopt;  // the 12-byte header is not drawn
  const auto width = static_cast<std::int32_t>(U32(s, 18));
  const auto rawHeight = static_cast<std::int32_t>(U32(s, 22));
  const std::uint16_t bits = U16(s, 28);
  const std::uint32_t compression = U32(s, 30);
  std::uint32_t colours = U32(s, 46);
  if (compression != 0 || width <= 0 || rawHeight == 0) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return std::nullopt;
  // A negative height means rows are stored top row first; otherwise the first stored row is the
  // bottom of the picture.
  const bool topDown = rawHeight < 0;
  const std::int64_t height = topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight;
  if (static_cast<std::int64_t>(width) * height > kMaxPixels) return std::nullopt;
  // A colour count of zero means the full table for the depth: 2, 16 or 256 entries.
  if (colours == 0 && bits != 24) colours = 1u << bits;
  if (colours > 256) return std::nullopt;
  const std::size_t tableAt = kFileHeaderSize + kInfoHeaderSize;
  if (tableAt + colours * 4ull > s.size()) return std::nullopt;
  // Rows are padded to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
  // words, so the stride is 12 bytes.
  const std::size_t stride = ((static_cast<std::size_t>(bits) * static_cast<std::size_t>(width) + 31) / 32) * 4;
  // A zero offset in the file header falls back to the byte right after the colour table.
  const std::size_t pixelsAt = dataOffset != 0 ? dataOffset : tableAt + colours * 4;
  const std::size_t need = stride * static_cast<std::size_t>(height);
  if (pixelsAt > s.size() || s.size() - pixelsAt < need) return std::nullopt;
  // Read in pieces, as the original painter did; the file is already in memory.
  std::string pixels;
  pixels.reserve(need);
  for (std::size_t done = 0; done < need; done += kPieceSize)
    pixels.append(s, pixelsAt + done, std::min(kPieceSize, need - done));

  Image img;
  img.width = width;
  img.height = static_cast<int>(height);
  // The buffer starts zeroed, so pixels skipped below stay black.
  img.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::int64_t y = 0; y < height; ++y) {
    const std::size_t srcRow = static_cast<std::size_t>(topDown ? y : height - 1 - y) * stride;
    std::uint8_t* dst = img.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
    for (std::int32_t x = 0; x < width; ++x, dst += 3) {
      if (bits == 24) {
        const std::size_t at = srcRow + static_cast<std::size_t>(x) * 3;
        dst[0] = static_cast<std::uint8_t>(pixels[at + 2]);
        dst[1] = static_cast<std::uint8_t>(pixels[at + 1]);
        dst[2] = static_cast<std::uint8_t>(pixels[at]);
        continue;
      }
      const std::size_t bit = static_cast<std::size_t>(x) * bits;
      const auto byte = static_cast<unsigned char>(pixels[srcRow + bit / 8]);
      // Pixels are packed from the high bits: at 4 bits, x = 0 gives shift 4 (the high nibble) and
      // x = 1 gives bit 4, shift 0 (the low nibble).
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      const unsigned index = (byte >> shift) & ((1u << bits) - 1);
      if (index >= colours) continue;  // stays black
      const std::size_t entry = tableAt + index * 4;
      // Table entries are blue, green, red and a spare byte, so they are reversed into RGB like
      // the 24-bit pixels.
      dst[0] = static_cast<std::uint8_t>(s[entry + 2]);
      dst[1] = static_cast<std::uint8_t>(s[entry + 1]);
      dst[2] = static_cast<std::uint8_t>(s[entry]);
    }
  }
  return img;
}

}  // namespace ks::ui::forms
