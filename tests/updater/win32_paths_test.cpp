// Windows paths onto Linux folders: drive letters, backslashes, letter case, Shift-JIS names.
#include <gtest/gtest.h>

#include "test_support.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

using ks::test::Sjis;
using ks::test::TempDir;
using ks::test::WriteFile;
namespace w = ks::win32;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w::SetDriveTable({{'C', (dir.path() / "c").string(), DRIVE_FIXED},
                      {'A', (dir.path() / "fd").string() + "/", DRIVE_REMOVABLE},
                      {'Q', (dir.path() / "cd").string(), DRIVE_CDROM}});
    WriteFile(dir / "c/Orvel/BIN/orvel2.ini", "x");
    WriteFile(dir / "fd/INFO.TXT", "y");
  }
  void TearDown() override { w::ResetDriveTable(); }
  TempDir dir;
};

TEST_F(PathsTest, MapsDrivesSeparatorsAndCase) {
  const std::string c = (dir.path() / "c").string();
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"C:\\ORVEL\\bin\\ORVEL2.INI", c + "/Orvel/BIN/orvel2.ini"},
      {"c:\\orvel\\", c + "/Orvel/"},
      {"C:\\ORVEL\\NEW\\file.dll", c + "/Orvel/NEW/file.dll"},  // missing parts kept as written
      {"C:", c},
      {"C:\\", c + "/"},
      {"A:info.txt", (dir.path() / "fd/INFO.TXT").string()},
      {"Z:\\anything", ""},  // unknown drive
      {"C:\\..\\..\\orvel\\.\\bin\\..\\BIN", c + "/Orvel/BIN"},  // ".." stops at the drive's root
      {"C:\\ORVEL\\..\\", c + "/"},
      {"C:orvel\\..\\..\\ORVEL", c + "/Orvel"},
  };
  for (const auto& k : cases) EXPECT_EQ(w::HostPath(k.in), k.out) << k.in;
  // A Linux path goes through the same lookup.
  EXPECT_EQ(w::HostPath(c + "/orvel\\bin/Orvel2.ini"), c + "/Orvel/BIN/orvel2.ini");
}

TEST_F(PathsTest, ShiftJisSecondByteBackslashIsNotASeparator) {
  // "表" is 0x95 0x5C, "ソ" is 0x83 0x5C: their second byte is a backslash.
  const std::string name = Sjis("表ソ.txt");
  ASSERT_EQ(name.substr(0, 4), std::string("\x95\x5C\x83\x5C"));
  WriteFile(dir.path() / "c" / name, "z");
  EXPECT_EQ(w::HostPath("C:\\" + name), (dir.path() / "c" / name).string());
  EXPECT_TRUE(w::PathExists("c:\\" + Sjis("表ソ.TXT")));
  EXPECT_EQ(w::FileNamePart("C:\\dir\\" + name), name);
  // A lower-case ASCII letter as a second byte is not folded: "ア" is 0x83 0x41, "ャ" 0x83 0x61.
  WriteFile(dir.path() / "c" / Sjis("ア"), "a");
  EXPECT_FALSE(w::PathExists("C:\\" + Sjis("ャ")));
}

TEST_F(PathsTest, DriveTypesAndRoots) {
  EXPECT_EQ(w::GetDriveTypeA("A:\\"), DRIVE_REMOVABLE);
  EXPECT_EQ(w::GetDriveTypeA("a:"), DRIVE_REMOVABLE);
  EXPECT_EQ(w::GetDriveTypeA("Q:\\"), DRIVE_CDROM);
  EXPECT_EQ(w::GetDriveTypeA("C:\\"), DRIVE_FIXED);
  EXPECT_EQ(w::GetDriveTypeA("K:\\"), DRIVE_NO_ROOT_DIR);
  // A Linux folder inside a drive of the table has that drive's type.
  EXPECT_EQ(w::GetDriveTypeA((dir.path() / "fd").string().c_str()), DRIVE_REMOVABLE);
  EXPECT_EQ(w::DriveRootFor((dir.path() / "fd").string()), std::optional<std::string>("A:\\"));
  EXPECT_EQ(w::DriveRootFor((dir.path() / "c/Orvel").string()), std::nullopt);
}

TEST(DriveTable, ParsesTheEnvironmentFormat) {
  auto drives = w::ParseDriveTable("a=/media/fd:removable;C=/srv/c;;bad;Q=/media/cd:cdrom;D=/x:y");
  ASSERT_EQ(drives.size(), 4u);
  EXPECT_EQ(drives[0].letter, 'A');
  EXPECT_EQ(drives[0].root, "/media/fd");
  EXPECT_EQ(drives[0].type, DRIVE_REMOVABLE);
  EXPECT_EQ(drives[1].type, DRIVE_FIXED);
  EXPECT_EQ(drives[2].type, DRIVE_CDROM);
  EXPECT_EQ(drives[3].root, "/x:y");  // an unknown kind is part of the folder
}

}  // namespace
