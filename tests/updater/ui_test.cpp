// Bitmap files and the script front end.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"
#include "ui/dib.h"
#include "ui/script_frontend.h"

namespace {

using ks::test::TempDir;
using ks::test::WriteFile;
namespace ui = ks::ui;

// Bitmap fields are little-endian, so the low byte goes first.
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// A bitmap file written byte by byte: 40-byte header, `colours` palette entries, rows as given.
std::string Bmp(int w, int h, int bits, const std::string& palette, const std::string& rows, bool withOffset = true,
                std::uint32_t headerSize = 40) {
  std::string info;
  // 40 is the usual info header; a test passes 12 for the old core header, which the loader must
  // refuse.
  Put32(info, headerSize);
  Put32(info, static_cast<std::uint32_t>(w));
  // A positive height means the rows are stored bottom-up.
  Put32(info, static_cast<std::uint32_t>(h));
  Put16(info, 1);
  Put16(info, static_cast<std::uint16_t>(bits));
  Put32(info, 0);
  Put32(info, 0);  // image size 0: computed
  Put32(info, 0);
  Put32(info, 0);
  Put32(info, 0);  // colour count 0: 2^bits unless 24-bit
  Put32(info, 0);
  std::string file = "BM";
  // The file size is the 14-byte file header plus the info header, palette and rows. For the 2 x 2
  // 24-bit image that is 14 + 40 + 0 + 16 = 70.
  Put32(file, static_cast<std::uint32_t>(14 + info.size() + palette.size() + rows.size()));
  Put32(file, 0);
  // With a zero offset the loader has to find the pixels right after the palette, as the 1-bit
  // case expects.
  Put32(file, withOffset ? static_cast<std::uint32_t>(14 + info.size() + palette.size()) : 0);
  return file + info + palette + rows;
}

TEST(Bitmap, ReadsPaletteAndTrueColourImages) {
  TempDir dir;
  // 2 x 2, 24 bits, bottom-up: rows padded to 8 bytes. Bottom row: blue, green; top: red, white.
  std::string rows = std::string("\xFF\x00\x00\x00\xFF\x00", 6) + std::string(2, '\0') +
                     std::string("\x00\x00\xFF\xFF\xFF\xFF", 6) + std::string(2, '\0');
  WriteFile(dir / "t24.bmp", Bmp(2, 2, 24, "", rows));
  auto img = ui::LoadBitmapFile((dir / "t24.bmp").string());
  ASSERT_TRUE(img);
  // The expected pixels run top row first in R, G, B order, so the loader both flips the rows and
  // swaps the BGR bytes.
  EXPECT_EQ(img->rgb, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}));
  // 1 bit, 3 x 1, palette black / yellow, pixels 1 0 1 (0xA0), no data offset in the header.
  std::string pal = std::string("\x00\x00\x00\x00\x00\xFF\xFF\x00", 8);
  // Palette entries are B, G, R, reserved, so the second entry is yellow. 0xA0 is bits 1010, read
  // from the high bit, and the row is padded to four bytes.
  WriteFile(dir / "t1.bmp", Bmp(3, 1, 1, pal, std::string("\xA0\x00\x00\x00", 4), false));
  img = ui::LoadBitmapFile((dir / "t1.bmp").string());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->rgb, (std::vector<std::uint8_t>{255, 255, 0, 0, 0, 0, 255, 255, 0}));
  // 8 bits with a full 256-colour table.
  std::string pal8;
  // Entry i has blue = i and red = green = 0, so pixel index 7 must come out as 0, 0, 7.
  for (int i = 0; i < 256; ++i) pal8 += std::string{static_cast<char>(i), 0, 0, 0};
  WriteFile(dir / "t8.bmp", Bmp(1, 1, 8, pal8, std::string("\x07\0\0\0", 4)));
  img = ui::LoadBitmapFile((dir / "t8.bmp").string());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->rgb, (std::vector<std::uint8_t>{0, 0, 7}));
}

TEST(Bitmap, AnythingElseIsNotDrawn) {
  TempDir dir;
  const std::string rows(8, '\0');
  // The cut case keeps 60 bytes: 54 bytes of headers and 6 of the 16 pixel bytes.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"old 12-byte header", Bmp(2, 2, 24, "", rows, true, 12)},
      {"no BM signature", "XY" + Bmp(2, 2, 24, "", rows).substr(2)},
      {"pixel data cut short", Bmp(2, 2, 24, "", rows).substr(0, 60)},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "x.bmp", c.bytes);
    EXPECT_FALSE(ui::LoadBitmapFile((dir / "x.bmp").string())) << c.name;
  }
  EXPECT_FALSE(ui::LoadBitmapFile((dir / "missing.bmp").string()));
  // A picture that cannot be loaded is described by its file name alone.
  EXPECT_EQ(ui::DescribePicture((dir / "missing.bmp").string()), "missing.bmp not drawn");
}

// Adds nothing to ui::DialogProc, so the dialog's result comes from the script front end alone.
struct OneButton : ui::DialogProc {};

TEST(ScriptFrontend, RunningOutOfScriptTakesTheWayOutThatChangesNothing) {
  // With no script left, each call takes the answer that changes nothing: Cancel, OK when OK is
  // the only button, No for yes/no, and a cancelled dialog. None of this counts as a failure.
  std::istringstream script("");
  std::ostringstream out;
  ui::ScriptFrontend f(script, out);
  EXPECT_EQ(f.MessageBox("a", "b", ui::MB_OKCANCEL), ui::IDCANCEL);
  EXPECT_EQ(f.MessageBox("a", "b", ui::MB_OK), ui::IDOK);
  EXPECT_EQ(f.MessageBox("a", "b", ui::MB_YESNO), ui::IDNO);
  ui::DialogTemplate t;
  t.resourceId = 7;
  t.controls.push_back({ui::IDOK, ui::ControlKind::Button, 0, 0, 10, 10, "OK", 0});
  OneButton proc;
  // Even a dialog whose only control is an OK button comes back as IDCANCEL.
  EXPECT_EQ(f.RunDialog(t, proc), ui::IDCANCEL);
  EXPECT_FALSE(f.failed());
}

TEST(ScriptFrontend, ALineThatDoesNotFitIsReportedAndEndsTheScript) {
  // The first line asks for Cancel, which the OK-only box below cannot give.
  std::istringstream script("msgbox cancel\nmsgbox ok\n");
  std::ostringstream out;
  ui::ScriptFrontend f(script, out);
  // An OK-only box offers no Cancel.
  EXPECT_EQ(f.MessageBox("text", "title", ui::MB_OK), ui::IDOK);
  // The mismatch marks the run failed, yet the box still returns its only button, IDOK.
  EXPECT_TRUE(f.failed());
  EXPECT_NE(out.str().find("script: \"msgbox cancel\" does not fit this message box"), std::string::npos) << out.str();
  // The rest of the script is not used any more.
  EXPECT_EQ(f.MessageBox("t", "t", ui::MB_OKCANCEL), ui::IDCANCEL);
}

}  // namespace
