// The plug-in's own string table read by GetCmdString: both languages byte for byte,
// cutting to the caller's buffer, empty entries and missing blocks.
#include <gtest/gtest.h>

#include <string>

#include "cmd_text.h"
#include "export_fixture.h"
#include "kslib/host.h"

using namespace quarnex;

namespace {

// Installs the hooks for `language`, calls GetCmdString with `size`, and returns the text up to
// the first NUL; the result code is passed out through `result` when one is given.
std::string Get(int language, int id, std::size_t size = 256, int* result = nullptr) {
    qtest::InstallHooks(language);
    // Eight 0x7f guard bytes past `size` let the check below detect a write beyond the stated
    // buffer.
    std::string buf(size + 8, '\x7f');
    const int r = GetCmdString(ModuleHandle(), id, buf.data(), size);
    if (result != nullptr) *result = r;
    EXPECT_EQ(buf[size], '\x7f') << "wrote past the buffer";
    return std::string(buf.c_str());
}

TEST(CmdText, EveryTextInBothLanguages) {
    struct Case {
        int id;
        const char* english;
        const char* japanese;  // UTF-8, compared as Shift-JIS
    } cases[] = {
        {2002, "Template file daes not exists.", "テンプレート ファィル が存在しません"},
        {2004, "failure to write DWG header", "failure to write DWG header"},
        {2005, "Error adding block ent entity !", "Error adding block ent entity !"},
        {2008, "Error adding insert entity !", "Error adding insert entity !"},
        {2015, "File : ", "図面ファイル"},
        {2016, "kelpie failed", "の出力に失敗しました。"},
        {2017, "no enough disk space", "ディスク上に十分な容量がありません。"},
        {2021, " DWG OUT ", "DWG出力"},
        {2025, "The No.4 combobox input error\n the Value must within 0~255 ",
         "The No.4 combobox input error\n the Value must within 0~255 "},
        {2036, "The No.15 combobox input error\n the Value must within 0~255 ",
         "The No.15 combobox input error\n the Value must within 0~255 "},
        {3005, "Dot", "黒丸"},
        {4004, "Cancel", "ｷｬﾝｾﾙ"},
        {4010, "Block", "ﾌﾞﾛｯｸ"},
        {4052, "PHANTOM2", "長2点鎖線"},
        {4053, "&File Name:", "ファイル名(\x1eN\x1fﾌ):"},
        {4057, "&Setting...", "設定(\x1e" "C\x1fﾍ)"},
        {5001, "Now exporting data...", "データ出力中"},
        {5301,
         "The character which cannot be used for the layer name is included.\nDo you automatically replace the "
         "layer name of the layer which cannot be used?",
         "レイヤ名称に使用できない文字が含まれています。\n(使用できるレイヤ名称は｢半角英数字、$(ﾄﾞﾙ)、-(ﾊｲﾌﾝ)、_(ｱﾝﾀﾞｰﾗｲﾝ)｣です。)\n\n"
         "使用できないレイヤ名称を Layer_xxx (xxxはﾚｲﾔ番号)に自動的に置き換えます。\n※未入力のレイヤも置き換えます。"},
    };
    for (const auto& c : cases) {
        int r = -1;
        // Language 1 gives the English text byte for byte.
        EXPECT_EQ(Get(1, c.id, 512, &r), c.english) << c.id;
        EXPECT_EQ(r, 1);
        // Expected Japanese is written in UTF-8 and converted with qtest::Sjis before comparing.
        EXPECT_EQ(Get(0, c.id, 512, &r), qtest::Sjis(c.japanese)) << c.id;
        EXPECT_EQ(Get(7, c.id, 512), qtest::Sjis(c.japanese)) << c.id;  // anything but 1 is Japanese
    }
    // Half-width katakana stay single bytes: ｷｬﾝｾﾙ is five bytes.
    EXPECT_EQ(Get(0, 4004), "\xb7\xac\xdd\xbe\xd9");
}

TEST(CmdText, CutToTheBufferAndEmptyEntries) {
    // With 4 bytes, three characters plus the terminator fit.
    EXPECT_EQ(Get(1, 5001, 4), "Now");
    // A double-byte character that does not fit whole is left out.
    EXPECT_EQ(Get(0, 2021, 5), "DWG");  // "DWG出": 5 bytes do not fit in 4
    int r = -1;
    EXPECT_EQ(Get(1, 2003, 256, &r), "");  // block 126 exists, entry 2003 has no text
    // An entry with no text still reports success.
    EXPECT_EQ(r, 1);
}

TEST(CmdText, MissingBlockShowsTheLoaderMessageAndLeavesTheBuffer) {
    qtest::InstallHooks(1);
    char buf[16] = "untouched";
    // An id with no block returns 0 and must not touch the buffer.
    EXPECT_EQ(GetCmdString(ModuleHandle(), 60000, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    // Exactly one message is recorded for the missing block.
    ASSERT_EQ(qtest::Rec().messages.size(), 1u);
    EXPECT_EQ(qtest::Rec().messages[0].text,
              "The location of the specified resource cannot be determined.(GetCmdString)");
    EXPECT_EQ(qtest::Rec().messages[0].caption, "Error in Multilingual");
}

}  // namespace
