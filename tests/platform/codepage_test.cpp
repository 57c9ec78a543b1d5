// The code-page module: conversions at the edges, lead bytes, cutting at a character.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "win32/codepage.h"

namespace {

namespace w = ks::win32;

// "日本" in Shift-JIS, "ｱ" (single-byte katakana), and a lead byte whose trail is '\' (表).
const std::string kNihon = "\x93\xFA\x96\x7B";
const std::string kHankakuA = "\xB1";
const std::string kHyou = "\x95\x5C";

TEST(CodePage, LeadAndTrailBytes) {
  for (unsigned c : {0x81u, 0x9Fu, 0xE0u, 0xFCu}) EXPECT_TRUE(w::IsSjisLead(static_cast<unsigned char>(c))) << c;
  for (unsigned c : {0x00u, 0x40u, 0x80u, 0xA0u, 0xB1u, 0xDFu, 0xFDu, 0xFFu})
    EXPECT_FALSE(w::IsSjisLead(static_cast<unsigned char>(c))) << c;
  EXPECT_TRUE(w::IsSjisTrail(0x5C));
  EXPECT_FALSE(w::IsSjisTrail(0x7F));
  EXPECT_FALSE(w::IsSjisTrail('/'));
  // A lead byte at the end, or before a NUL, is a character of one byte.
  EXPECT_EQ(w::SjisCharBytes(kNihon, 0), 2u);
  EXPECT_EQ(w::SjisCharBytes(std::string("\x93"), 0), 1u);
  EXPECT_EQ(w::SjisCharBytes(std::string("\x93\0x", 3), 0), 1u);
}

TEST(CodePage, CutsNeverSplitADoubleByteCharacter) {
  const std::string s = "A" + kNihon + kHankakuA + kHyou;  // 1 + 2 + 2 + 1 + 2 bytes
  struct Case {
    std::size_t max;
    std::size_t cut;
  };
  for (const Case c : {Case{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {7, 6}, {8, 8}, {100, 8}}) {
    EXPECT_EQ(w::SjisCutLength(s, c.max), c.cut) << c.max;
    EXPECT_EQ(w::SjisTruncate(s, c.max).size(), c.cut) << c.max;
  }
  char buf[5];
  EXPECT_EQ(w::SjisCopyOut(s, buf, sizeof buf), 3u);  // "A日", not "A日" + half of 本
  EXPECT_EQ(std::string(buf), "A" + kNihon.substr(0, 2));
  char one[1] = {'x'};
  EXPECT_EQ(w::SjisCopyOut(s, one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(w::SjisCopyOut(s, one, 0), 0u);  // nothing written
}

TEST(CodePage, StrictAndLenientConversion) {
  EXPECT_EQ(w::SjisToUtf8(kNihon + kHankakuA + kHyou), "日本ｱ表");
  EXPECT_EQ(w::Utf8ToSjis("日本ｱ表"), kNihon + kHankakuA + kHyou);
  // A lone lead byte at the end and a character without a Shift-JIS form.
  EXPECT_EQ(w::SjisToUtf8("a\x93"), "a?");
  EXPECT_FALSE(w::SjisToUtf8Strict("a\x93"));
  EXPECT_EQ(w::Utf8ToSjis("x\xE2\x82\xACy"), "x?y");  // the euro sign
  EXPECT_FALSE(w::Utf8ToSjisStrict("x\xE2\x82\xACy"));
  EXPECT_EQ(w::Utf8ToSjisStrict("OK"), std::optional<std::string>("OK"));
  // The conversion after a failed one starts clean (the converter is kept and reset).
  EXPECT_EQ(w::SjisToUtf8(kNihon), "日本");
  // Dumps show the bytes a code page lacks.
  EXPECT_EQ(w::ConvertLenient("a\x81", "UTF-8", "CP932", 1, w::Unconvertible::HexEscape), "a\\x81");
  EXPECT_EQ(w::ConvertLenient("caf\xE9", "UTF-8", "CP1252"), "café");
  // UTF-16 from the string tables.
  EXPECT_EQ(w::Utf16ToSjis(u"日本"), kNihon);
  EXPECT_EQ(w::Utf16ToSjis(u"a\u20ACb"), "a?b");
  EXPECT_EQ(w::Utf8ToUtf16Strict("日本"), std::optional<std::u16string>(u"日本"));
  EXPECT_FALSE(w::Utf8ToUtf16Strict("\xFF"));
  EXPECT_THROW(w::ConvertLenient("a", "NO-SUCH-CODE-PAGE", "UTF-8"), std::runtime_error);
}

TEST(CodePage, LongTextsAndThreadsConvertAlike) {
  std::string sjis;
  for (int i = 0; i < 3000; ++i) sjis += kNihon + "ab" + kHankakuA;  // more than one buffer
  const std::string utf8 = w::SjisToUtf8(sjis);
  EXPECT_EQ(w::Utf8ToSjis(utf8), sjis);
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 50; ++k) ok[t] += w::Utf8ToSjis(utf8) == sjis && w::SjisToUtf8(sjis) == utf8;
    });
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 50);
}

TEST(CodePage, CaseFoldingKeepsSecondBytes) {
  // 0x82 0x61 is "Ｂ": its trail byte is an 'a' that must not be folded.
  const std::string fullA = "\x82\x61";
  EXPECT_EQ(w::SjisUpper("ab" + fullA), "AB" + fullA);
  EXPECT_EQ(w::SjisLower("AB" + kHyou), "ab" + kHyou);
  EXPECT_TRUE(w::SjisEqualNoCase("file.DWG", "FILE.dwg"));
  EXPECT_FALSE(w::SjisEqualNoCase("\x82\x61", "\x82\x41"));
}

}  // namespace
