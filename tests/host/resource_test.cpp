// String tables: compiled by ks_rcgen into the plug-in, found through the module handle,
// read in the interface language and converted to Shift-JIS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "framework/host_interface.h"
#include "kslib/host.h"
#include "platform/win32/resource.h"

namespace {

// The plug-in is loaded once for the whole suite, and module_ is the handle every test passes to
// the string-table calls.
class StringTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        module_ = kshost::LoadModule(KSTEST_PLUGIN, &error);
        ASSERT_NE(module_, 0u) << error;
    }
    static void TearDownTestSuite() { kshost::UnloadModule(module_); }
    // Sets the interface language, fills a buffer of size + 8 bytes with 0x7f, lets
    // VwGetCmdMessage write at most size bytes, then returns the text up to its first NUL and
    // hands back the call's result.
    static std::string Text(std::int32_t language, std::int32_t id, std::int32_t size = 256,
                            std::int32_t* result = nullptr) {
        kshost::SetLanguage(language);
        std::string buf(static_cast<std::size_t>(size) + 8, '\x7f');
        const std::int32_t r = VwGetCmdMessage(module_, id, buf.data(), size);
        if (result != nullptr) *result = r;
        // Index size is the first byte the call may not touch; any other value there means it
        // wrote past the limit it was given.
        EXPECT_EQ(buf[static_cast<std::size_t>(size)], '\x7f') << "wrote past the buffer";
        return std::string(buf.c_str());
    }
    static std::uint32_t module_;
};
std::uint32_t StringTable::module_ = 0;

// Language 1 selects English; the last case shows 7, like 0, gives Japanese. Id 17 lies in block
// 17 / 16 + 1 = 2, position 17 % 16 = 1.
TEST_F(StringTable, SameIdGivesEnglishOrJapaneseByInterfaceLanguage) {
    struct Case {
        std::int32_t language, id;
        const char* expected;  // Shift-JIS bytes, written out by hand
    } cases[] = {
        {1, 6, "TestMode"},
        {0, 6, "\x83\x65\x83\x58\x83\x67\x83\x82\x81\x5b\x83\x68"},  // テストモード
        {1, 17, "Block two, first entry"},                             // block 2, position 1
        {0, 4, "\x83\x65\x83\x58\x83\x67"},                           // テスト
        {1, 31, "\xb7\xac\xdd\xbe\xd9\x81\x60\x1e&\x1f"},             // ｷｬﾝｾﾙ～ and control bytes
        {7, 6, "\x83\x65\x83\x58\x83\x67\x83\x82\x81\x5b\x83\x68"},  // any value but 1 is Japanese
    };
    for (const auto& c : cases) {
        std::int32_t r = -1;
        EXPECT_EQ(Text(c.language, c.id, 256, &r), c.expected) << c.language << "/" << c.id;
        // A result of 1 means the entry was found, whatever its length.
        EXPECT_EQ(r, 1);
    }
}

TEST_F(StringTable, EmptyEntryAndMissingBlock) {
    std::int32_t r = -1;
    // Found but empty gives 1; a missing block (id 100 is in block 100 / 16 + 1 = 7) or a negative
    // id gives 0.
    EXPECT_EQ(Text(0, 31, 256, &r), "");  // written empty in Japanese
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Text(1, 18, 256, &r), "");  // block exists, entry never written
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Text(1, 100, 256, &r), "");  // block 7 does not exist
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Text(1, -1, 256, &r), "");
    EXPECT_EQ(r, 0);
}

TEST_F(StringTable, LongTextIsCutAtTheBufferNeverInsideACharacter) {
    // A 256-byte buffer leaves 255 bytes before the NUL; a 10-byte buffer keeps the first 9
    // characters.
    EXPECT_EQ(Text(1, 40).size(), 255u);  // 260 characters in the table
    EXPECT_EQ(Text(1, 40, 10), "012345678");
    const std::string ja = Text(0, 40, 256);
    // Of 255 usable bytes only 254 are taken, because the 128th double-byte character would not
    // fit whole; a 4-byte buffer likewise keeps one 2-byte character.
    EXPECT_EQ(ja.size(), 254u);  // 127 double-byte characters
    EXPECT_EQ(ja.substr(0, 4), "\x8a\xbf\x8e\x9a");  // 漢字
    EXPECT_EQ(Text(0, 40, 4), "\x8a\xbf");
}

// Handle 0, a handle 16 past the plug-in's and an arbitrary 0x1000 all return 0; the first call
// also clears the buffer.
TEST_F(StringTable, UnknownModuleHandleFindsNothing) {
    char buf[16] = "x";
    EXPECT_EQ(VwGetCmdMessage(0, 6, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(VwGetCmdMessage(module_ + 16, 6, buf, sizeof buf), 0);
    EXPECT_EQ(VwGetCmdMessage(0x1000, 6, buf, sizeof buf), 0);
}

// Block 1 holds ids 0 to 15, each entry a 16-bit little-endian length followed by that many UTF-16
// units, so p[4] and p[5] are the first unit of entry 1 in little-endian order.
TEST_F(StringTable, BlockHasTheWindowsLayout) {
    HRSRC r = FindResourceExA(module_, KS_RT_STRING_A, MAKEINTRESOURCEA(1), KS_LANG_ENGLISH);
    ASSERT_NE(r, nullptr);
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module_, r)));
    // Entry 0 (id 0) is empty; entry 1 is "Specify the first point.(ESC=Cancel)", 36 units.
    EXPECT_EQ(p[0] | (p[1] << 8), 0);
    EXPECT_EQ(p[2] | (p[3] << 8), 36);
    EXPECT_EQ(p[4], 'S');
    EXPECT_EQ(p[5], 0);
    // No block exists for language 2052 and no dialog resource exists, and a null resource has
    // size 0.
    EXPECT_EQ(FindResourceExA(module_, KS_RT_STRING_A, MAKEINTRESOURCEA(1), 2052), nullptr);
    EXPECT_EQ(FindResourceExA(module_, KS_RT_DIALOG_A, MAKEINTRESOURCEA(1), KS_LANG_ENGLISH), nullptr);
    EXPECT_EQ(SizeofResource(module_, nullptr), 0u);
}

// ks_rcgen must exit non-zero and name both the input file and the offending place: a non-numeric
// id, an id above 65535, a language other than 1033 or 1041, a non-text value, truncated JSON and
// a byte that is not valid UTF-8.
TEST(StringTableCompiler, BadSourceIsRefusedNamingThePlace) {
    struct Case {
        const char* json;
        const char* message;
    } cases[] = {
        {"{\"strings\": {\"x1\": {\"1033\": \"a\"}}}", "strings.x1: id must be 0..65535"},
        {"{\"strings\": {\"70000\": {\"1033\": \"a\"}}}", "strings.70000: id must be"},
        {"{\"strings\": {\"3\": {\"2052\": \"a\"}}}", "strings.3.2052: language must be 1033 or 1041"},
        {"{\"strings\": {\"3\": {\"1033\": 5}}}", "strings.3.1033: expected a text"},
        {"{\"strings\": {\"3\": {\"1033\": \"a\"}", "parse error"},
        {"{\"strings\": {\"3\": {\"1033\": \"\xff\"}}}", "parse error"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string in = testing::TempDir() + "rc" + std::to_string(n) + ".json";
        // The increment comes on this second use, so the input and output files of one case share
        // the same number.
        const std::string out = testing::TempDir() + "rc" + std::to_string(n++) + ".cpp";
        std::ofstream(in) << c.json;
        const std::string cmd = std::string(KS_RCGEN) + " " + in + " " + out + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
        const int status = pclose(p);
        EXPECT_NE(status, 0) << c.json;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(in), std::string::npos) << text;
    }
}

}  // namespace
