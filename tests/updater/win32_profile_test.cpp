// Profile files read and written as the Windows functions do on the cases the system uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "win32/fileops.h"
#include "win32/profile.h"

namespace {

using ks::test::ReadFile;
using ks::test::TempDir;
using ks::test::WriteFile;

// Lines end in CR LF except in the last section, which uses LF alone. A second section differs
// from the first only in letter case.
constexpr const char* kIni =
    "; installed system\r\n"
    "[System]\r\n"
    "Version = V5.5 L01  \r\n"
    "maker=2\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "Num=  -12abc\r\n"
    "Hex=0x1F\r\n"
    "\r\n"
    "[SYSTEM]\r\n"
    "Version=second section is never read\r\n"
    "[Other]\n"
    "Version=V1.0 L01\n";

// Describes one GetPrivateProfileStringA call: `size` is the buffer size passed, `expect` the
// string left in the buffer and `expectLen` the count returned. For example, size 5 on "V5.5 L01"
// keeps 4 characters plus the zero and returns 4.
struct ReadCase {
  const char* name;
  const char* section;
  const char* key;
  const char* def;
  unsigned size;
  const char* expect;
  unsigned expectLen;
};

TEST(ProfileRead, ValuesAsWindowsReturnsThem) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  const std::string file = (dir / "a.ini").string();
  const ReadCase cases[] = {
      {"section and key ignore case, blanks trimmed", "SYSTEM", "VERSION", "9999", 32, "V5.5 L01", 8},
      {"lower-case key", "system", "MAKER", "1", 100, "2", 1},
      {"double quotes removed, inner blanks kept", "System", "Quoted", "", 32, "  padded  ", 10},
      {"single quotes removed", "System", "Single", "", 32, "x", 1},
      {"unmatched quote kept", "System", "Half", "", 32, "\"open", 5},
      {"empty value is not the default", "System", "Empty", "dflt", 32, "", 0},
      {"missing key gives default without trailing blanks", "System", "ST", "abc  ", 32, "abc", 3},
      {"missing section gives default", "Nope", "Version", "9999", 32, "9999", 4},
      {"NULL default is empty", "Nope", "Version", nullptr, 32, "", 0},
      {"cut to size - 1", "System", "Version", "", 5, "V5.5", 4},
      {"other section", "other", "version", "", 32, "V1.0 L01", 8},
  };
  for (const auto& c : cases) {
    char buf[128];
    // Filling with 'Z' first proves the call writes its own terminating zero; otherwise
    // EXPECT_STREQ would run into the Z bytes.
    std::memset(buf, 'Z', sizeof buf);
    DWORD n = GetPrivateProfileStringA(c.section, c.key, c.def, buf, c.size, file.c_str());
    EXPECT_EQ(n, c.expectLen) << c.name;
    EXPECT_STREQ(buf, c.expect) << c.name;
  }
}

TEST(ProfileRead, MissingFileGivesDefault) {
  TempDir dir;
  char buf[16];
  const std::string file = (dir / "none.ini").string();
  // The default "9999" is copied and its length, 4, is returned.
  EXPECT_EQ(GetPrivateProfileStringA("SYSTEM", "Version", "9999", buf, sizeof buf, file.c_str()), 4u);
  EXPECT_STREQ(buf, "9999");
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "MAKER", 7, file.c_str()), 7u);
}

TEST(ProfileRead, ListsSectionsAndKeys) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  const std::string file = (dir / "a.ini").string();
  char buf[64];
  // With no section and no key, the section names come back, each ending in a zero. n counts the
  // names and their zeros, 7 + 7 + 6 = 20, but not the extra zero after the last name.
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
  EXPECT_EQ(std::string(buf, n), std::string("System\0SYSTEM\0Other\0", 20));
  EXPECT_EQ(buf[n], '\0');
  // A section with no key lists its key names. "Version" plus its zero makes n 8, and n + 1 takes
  // in the closing zero.
  n = GetPrivateProfileStringA("other", nullptr, "", buf, sizeof buf, file.c_str());
  EXPECT_EQ(std::string(buf, n + 1), std::string("Version\0\0", 9));
  // Too small: what fits, two zeros, size - 2.
  n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, 10, file.c_str());
  EXPECT_EQ(n, 8u);
  // With a buffer of 10, "System" and its zero fill 7 bytes and "S" the eighth. The last two bytes
  // hold zeros, and 10 - 2 = 8 is returned.
  EXPECT_EQ(std::string(buf, 10), std::string("System\0S\0\0", 10));
}

TEST(ProfileRead, IntegersAsWindowsParsesThem) {
  TempDir dir;
  WriteFile(dir / "a.ini", kIni);
  const std::string file = (dir / "a.ini").string();
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "maker", 1, file.c_str()), 2u);
  // Leading blanks are skipped, the minus sign is taken and parsing stops at "abc". The result is
  // -12 returned as UINT.
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "Num", 1, file.c_str()), static_cast<UINT>(-12));
  // The 0x prefix reads as hexadecimal, so 1F gives 31.
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "Hex", 1, file.c_str()), 31u);
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "Version", 1, file.c_str()), 0u);  // "V5.5..." has no digits
  // An empty value gives the default here, while the string read returns it as empty.
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "Empty", 5, file.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileIntA("SYSTEM", "Missing", 5, file.c_str()), 5u);
}

TEST(ProfileWrite, AddsReplacesAndDeletesKeepingOtherLines) {
  TempDir dir;
  const auto path = dir / "opt.ini";
  WriteFile(path, "; comment\r\n[TERM9]\r\nLEN=3\r\n\r\n[SYSTEM]\r\nTIFFCTRL=0\r\n");
  const std::string file = path.string();
  EXPECT_TRUE(WritePrivateProfileStringA("term9", "ANG", "45", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("SYSTEM", "tiffctrl", "1", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("TERM10", "H", "2.5", file.c_str()));
  // A new key goes at the end of its section, before the blank line. A replaced key takes the name
  // as written in the call. A new section is added after a blank line.
  EXPECT_EQ(ReadFile(path),
            "; comment\r\n[TERM9]\r\nLEN=3\r\nANG=45\r\n\r\n[SYSTEM]\r\ntiffctrl=1\r\n\r\n[TERM10]\r\nH=2.5\r\n");
  EXPECT_TRUE(WritePrivateProfileStringA("TERM9", "LEN", nullptr, file.c_str()));
  EXPECT_TRUE(WritePrivateProfileStringA("SYSTEM", nullptr, nullptr, file.c_str()));
  // A null value deletes just that line. A null key removes the section's header, its keys and the
  // blank line after it.
  EXPECT_EQ(ReadFile(path), "; comment\r\n[TERM9]\r\nANG=45\r\n\r\n[TERM10]\r\nH=2.5\r\n");
  char buf[16];
  EXPECT_EQ(GetPrivateProfileStringA("Term10", "h", "", buf, sizeof buf, file.c_str()), 3u);
  EXPECT_STREQ(buf, "2.5");
}

TEST(ProfileWrite, CreatesAMissingFile) {
  TempDir dir;
  const auto path = dir / "new.ini";
  EXPECT_TRUE(WritePrivateProfileStringA("A", "k", "v", path.string().c_str()));
  // A missing file is created with CR LF line endings.
  EXPECT_EQ(ReadFile(path), "[A]\r\nk=v\r\n");
}

// Whatever call fails, the file holds its old or its complete new content, no temporary file
// is left, and a failure is reported.
TEST(ProfileWrite, FaultAtEveryFileOperation) {
  const std::string before = "[A]\r\nk=old\r\n";
  const std::string after = "[A]\r\nk=new\r\n";
  // n picks which file operation fails. Each run starts from a fresh copy of `before`.
  for (int n = 1;; ++n) {
    TempDir dir;
    const auto path = dir / "f.ini";
    WriteFile(path, before);
    ks::win32::FaultyFileOps faults(n);
    BOOL ok;
    {
      ks::win32::ScopedFileOps scope(faults);
      ok = WritePrivateProfileStringA("A", "k", "new", path.string().c_str());
    }
    const std::string content = ReadFile(path);
    EXPECT_EQ(ks::test::ListTree(dir.path()), std::vector<std::string>{"f.ini"}) << "fault " << n;
    // No fault fired means the write ran clean past its last operation.
    if (!faults.fired()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(content, after);
      EXPECT_GT(n, 3);  // the loop did meet failures first
      break;
    }
    EXPECT_FALSE(ok) << "fault " << n;
    EXPECT_EQ(content, before) << "fault " << n;
  }
}

}  // namespace
