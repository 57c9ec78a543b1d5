// The dialog model: bitmap files, the script language and the transcript of the script
// front end.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"
#include "ui/forms/dib.h"
#include "ui/forms/script.h"

namespace {

using ks::test::TempDir;
using ks::test::WriteFile;
namespace ui = ks::ui::forms;

// Appends v least significant byte first, e.g. 0x11223344 gives the bytes 44 33 22 11.
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Appends the low byte, then the high byte.
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// A bitmap file written byte by byte: 40-byte header, `colours` palette entries, rows as given.
std::string Bmp(int w, int h, int bits, const std::string& palette, const std::string& rows, bool withOffset = true,
                std::uint32_t headerSize = 40) {
  // Fields in bitmap info-header order: header size, width, height, planes, bit count,
  // compression, image size, two resolutions, colour count and important colours.
  std::string info;
  Put32(info, headerSize);
  Put32(info, static_cast<std::uint32_t>(w));
  Put32(info, static_cast<std::uint32_t>(h));
  Put16(info, 1);
  Put16(info, static_cast<std::uint16_t>(bits));
  Put32(info, 0);
  Put32(info, 0);  // image size 0: computed
  Put32(info, 0);
  Put32(info, 0);
  Put32(info, 0);  // colour count 0: 2^bits unless 24-bit
  Put32(info, 0);
  // The data offset is 14 + 40 + palette size. With withOffset false it is written as 0, so the
  // reader must find the pixels without it.
  std::string file = "BM";
  // For the 2 x 2 24-bit image below the total is 14 + 40 + 0 + 16 = 70 bytes.
  Put32(file, static_cast<std::uint32_t>(14 + info.size() + palette.size() + rows.size()));
  Put32(file, 0);
  Put32(file, withOffset ? static_cast<std::uint32_t>(14 + info.size() + palette.size()) : 0);
  return file + info + palette + rows;
}

TEST(Bitmap, ReadsPaletteAndTrueColourImages) {
  TempDir dir;
  // 2 x 2, 24 bits, bottom-up: rows padded to 8 bytes. Bottom row: blue, green; top: red, white.
  std::string rows = std::string("\xFF\x00\x00\x00\xFF\x00", 6) + std::string(2, '\0') +
                     std::string("\x00\x00\xFF\xFF\xFF\xFF", 6) + std::string(2, '\0');
  // Pixels are stored as B, G, R, with the bottom row first. The expected output is R, G, B, top
  // row first: red, white, blue, green.
  WriteFile(dir / "t24.bmp", Bmp(2, 2, 24, "", rows));
  auto img = ui::LoadBitmapFile((dir / "t24.bmp").string());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->rgb, (std::vector<std::uint8_t>{255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}));
  // 1 bit, 3 x 1, palette black / yellow, pixels 1 0 1 (0xA0), no data offset in the header.
  std::string pal = std::string("\x00\x00\x00\x00\x00\xFF\xFF\x00", 8);
  // Palette entries are B, G, R, 0, so entry 1 (00 FF FF) is yellow. The byte 0xA0 = 1010 0000
  // gives the pixels 1, 0, 1: yellow, black, yellow.
  WriteFile(dir / "t1.bmp", Bmp(3, 1, 1, pal, std::string("\xA0\x00\x00\x00", 4), false));
  img = ui::LoadBitmapFile((dir / "t1.bmp").string());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->rgb, (std::vector<std::uint8_t>{255, 255, 0, 0, 0, 0, 255, 255, 0}));
  // 8 bits with a full 256-colour table.
  std::string pal8;
  // Entry i has blue = i, so pixel index 7 comes out as RGB (0, 0, 7).
  for (int i = 0; i < 256; ++i) pal8 += std::string{static_cast<char>(i), 0, 0, 0};
  WriteFile(dir / "t8.bmp", Bmp(1, 1, 8, pal8, std::string("\x07\0\0\0", 4)));
  img = ui::LoadBitmapFile((dir / "t8.bmp").string());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->rgb, (std::vector<std::uint8_t>{0, 0, 7}));
}

TEST(Bitmap, AnythingElseIsNotDrawn) {
  TempDir dir;
  const std::string rows(8, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"old 12-byte header", Bmp(2, 2, 24, "", rows, true, 12)},
      {"no BM signature", "XY" + Bmp(2, 2, 24, "", rows).substr(2)},
      {"pixel data cut short", Bmp(2, 2, 24, "", rows).substr(0, 60)},
      {"empty file", ""},
  };
  // One file name is overwritten for each case, and each case must be refused.
  for (const auto& c : cases) {
    WriteFile(dir / "x.bmp", c.bytes);
    EXPECT_FALSE(ui::LoadBitmapFile((dir / "x.bmp").string())) << c.name;
  }
  // A file that does not exist is refused too, and its description names only the file, without
  // the directory.
  EXPECT_FALSE(ui::LoadBitmapFile((dir / "missing.bmp").string()));
  EXPECT_EQ(ui::DescribePicture((dir / "missing.bmp").string()), "missing.bmp not drawn");
}

// A transcript collected line by line.
struct Lines {
  std::string text;
  // The sink captures this object, so a Lines object must outlive the frontend that writes to it.
  ui::ScriptFrontend::Sink sink() {
    return [this](const std::string& l) { text += l + "\n"; };
  }
};

// A dialog with every kind of control the updater uses: a picture, read-only notes, a list
// whose double-click ends the dialog, an edit field and two buttons.
ui::Template Chooser(const std::string& picture_dir) {
  ui::Template t;
  // The name "130" is what the script lines address as "dialog 130".
  t.name = "130";
  t.caption = "Choose";
  // Returns a pointer into t.controls. A later push_back may move the vector, so the pointer is
  // used only before the next add.
  auto add = [&t](int id, ui::Kind kind, std::string text = {}) {
    ui::Control c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    t.controls.push_back(c);
    return &t.controls.back();
  };
  add(10, ui::Kind::Picture);
  auto* notes = add(11, ui::Kind::Edit, "read me");
  // Marking the notes read-only is what makes "type 11" a line that does not fit.
  notes->multiline = notes->read_only = true;
  add(12, ui::Kind::ListBox);
  add(13, ui::Kind::Edit);
  add(ui::IDOK, ui::Kind::Button, "OK");
  (void)picture_dir;
  return t;
}

// Records each command as "id:code". A double-click in list 12 ends the dialog with 100 plus the
// selected index.
struct ChooserProc : ui::FormProc {
  std::string picture;
  std::vector<std::string> events;
  void OnInit(ui::Form& f) override {
    f.SetPicture(10, picture);
    for (const char* item : {"a", "b", "c"}) f.AddItem(12, item);
  }
  bool OnCommand(ui::Form& f, int id, ui::Notify code) override {
    events.push_back(std::to_string(id) + ":" + std::to_string(static_cast<int>(code)));
    if (id == 12 && code == ui::Notify::DblClick) {
      f.EndDialog(100 + f.Selection(12));
      return true;
    }
    return false;
  }
};

TEST(ScriptFrontend, DrivesEveryControlKindAndReportsItInTheTranscript) {
  TempDir dir;
  WriteFile(dir / "P.BMP", Bmp(2, 1, 24, "", std::string(8, '\0')));
  ChooserProc proc;
  proc.picture = (dir / "P.BMP").string();
  Lines out;
  // Script lines are used in order: type into 13, select "b", then double-click "c".
  ui::ScriptFrontend f({"dialog 130 type 13 typed", "dialog 130 select 12 b", "dialog 130 dblclick 12 c"}, out.sink());
  // The double-click on "c" has index 2, so the dialog ends with 100 + 2 = 102.
  EXPECT_EQ(f.Run(Chooser(dir.path().string()), proc), 102);
  EXPECT_FALSE(f.failed()) << out.text;
  // On opening, the transcript lists each control with its state: the picture by file name and
  // size, and the list with no selection (-1) and its three items.
  EXPECT_NE(out.text.find("dialog 130 \"Choose\" open\n  10 picture P.BMP 2x1\n  11 edit \"read me\"\n"
                          "  12 list \"\" sel -1 of 3 [\"a\" \"b\" \"c\"]\n"),
            std::string::npos)
      << out.text;
  EXPECT_NE(out.text.find("dialog 130 type 13 typed\n  13 edit \"typed\"\n"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("dialog 130 dblclick 12 c\n  12 list \"\" sel 2 of 3"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find("dialog 130 closed 102"), std::string::npos) << out.text;
  // A double-click is a selection change first, as Windows sends it.
  EXPECT_EQ(proc.events.back(), "12:3");
  // The two codes are the numeric Notify values, compared as written by OnCommand.
  EXPECT_EQ(proc.events[proc.events.size() - 2], "12:1");
}

TEST(ScriptFrontend, LinesThatDoNotFitAreReportedAndEndTheScript) {
  struct Case {
    const char* line;
    const char* why;
  } cases[] = {
      {"dialog 130 type 11 x", "read-only notes are not typed into"},
      {"dialog 132 click 1", "another dialog"},
      {"dialog 130 select 12 zzz", "an item that is not in the list"},
      {"dialog 130 dblclick 13 x", "a double-click on an edit field"},
      {"close", "the main window is not what is on the screen"},
      {"msgbox ok", "a message-box answer"},
  };
  for (const Case& c : cases) {
    ChooserProc proc;
    Lines out;
    // The second line would close the dialog if it were reached.
    ui::ScriptFrontend f({c.line, "dialog 130 click 1"}, out.sink());
    EXPECT_EQ(f.Run(Chooser(""), proc), ui::IDCANCEL) << c.why;
    EXPECT_TRUE(f.failed()) << c.why;
    EXPECT_NE(out.text.find(std::string("script: \"") + c.line + "\" does not fit dialog 130"), std::string::npos)
        << c.why << "\n" << out.text;
    // The failing line is consumed, but the one after it is not.
    EXPECT_EQ(f.remaining(), 1u) << c.why;  // the rest is not used any more
  }
}

TEST(ScriptFrontend, MainWindowAndMessageBoxes) {
  TempDir dir;
  WriteFile(dir / "BACK.BMP", Bmp(1, 1, 24, "", std::string(4, '\0')));
  Lines out;
  ui::ScriptFrontend f({"msgbox yes", "close"}, out.sink());
  // The background picture is reported by file name and pixel size, 1x1.
  f.ShowMainWindow("Title", (dir / "BACK.BMP").string());
  EXPECT_EQ(f.MessageBox("Sure?", "Q", ui::MB_YESNO | ui::MB_ICONQUESTION), ui::IDYES);
  f.WaitForMainWindowClose();
  EXPECT_FALSE(f.failed()) << out.text;
  // The whole transcript is compared exactly, so the order of window, message box and close lines
  // matters.
  EXPECT_EQ(out.text,
            "window \"Title\" background BACK.BMP 1x1\n"
            "msgbox \"Q\" \"Sure?\" [Yes No] question\nmsgbox -> Yes\n"
            "window closed\n");
}

// A Yes/No/Cancel box takes each of its three answers and refuses OK; without a line it
// answers Cancel, the way out that changes nothing.
TEST(ScriptFrontend, YesNoCancelBox) {
  struct Case {
    std::vector<std::string> script;
    int expected;
    bool fits;
  };
  const Case cases[] = {
      {{"msgbox yes"}, ui::IDYES, true},
      {{"msgbox no"}, ui::IDNO, true},
      {{"msgbox cancel"}, ui::IDCANCEL, true},
      {{"msgbox ok"}, ui::IDCANCEL, false},
      {{}, ui::IDCANCEL, true},
  };
  for (const Case& c : cases) {
    Lines out;
    // A fresh frontend for each case, so no script line or failure carries over between cases.
    ui::ScriptFrontend f(c.script, out.sink());
    EXPECT_EQ(f.MessageBox("Save?", "Q", ui::MB_YESNOCANCEL | ui::MB_ICONQUESTION), c.expected) << out.text;
    EXPECT_EQ(f.failed(), !c.fits) << out.text;
    EXPECT_NE(out.text.find("msgbox \"Q\" \"Save?\" [Yes No Cancel] question\n"), std::string::npos) << out.text;
  }
}

TEST(ScriptFrontend, RunningOutOfScriptTakesTheWayOutThatChangesNothing) {
  Lines out;
  ui::ScriptFrontend f({}, out.sink());
  // With no script left, OK/Cancel answers Cancel, a plain OK box answers OK, Yes/No answers No
  // and a dialog answers IDCANCEL, and none of this counts as a failure.
  EXPECT_EQ(f.MessageBox("a", "b", ui::MB_OKCANCEL), ui::IDCANCEL);
  EXPECT_EQ(f.MessageBox("a", "b", ui::MB_OK | ui::MB_ICONERROR), ui::IDOK);
  EXPECT_EQ(f.MessageBox("a", "b", ui::MB_YESNO), ui::IDNO);
  ChooserProc proc;
  EXPECT_EQ(f.Run(Chooser(""), proc), ui::IDCANCEL);
  f.WaitForMainWindowClose();
  EXPECT_FALSE(f.failed());
  // The error icon shows in the transcript as the word "error" after the button list.
  EXPECT_NE(out.text.find("[OK] error"), std::string::npos) << out.text;
}

}  // namespace
