// The package description and the installation checks.
#include <gtest/gtest.h>

#include "updater/checks.h"
#include "updater/package.h"
#include "updater/update_run.h"
#include "updater_fixture.h"

namespace {

using ks::test::Installation;
using ks::test::Sjis;
using ks::test::UpdateWorld;
using ks::test::WriteFile;
namespace u = ks::updater;

// Forty-one lines L1 to L41 plus one entry let each field be matched to its 1-based line:
// titleBlock[14] is L15, defaultFolder L16, systemNames L27 to L41.
TEST(Package, FieldsByLinePosition) {
  std::string text;
  for (int i = 1; i <= 41; ++i) text += "L" + std::to_string(i) + "\r\n";
  text += "1,1,cmd,cmd\\\r\n";
  u::UpdatePackage p = u::ParsePackage(text);
  EXPECT_EQ(p.title(), "L1");
  EXPECT_EQ(p.titleBlock[14], "L15");
  EXPECT_EQ(p.defaultFolder, "L16");
  EXPECT_EQ(p.version, "L17");
  EXPECT_EQ(p.masterFlag, "L18");
  EXPECT_EQ(p.marker, "L19");
  EXPECT_EQ(p.background, "L21");
  EXPECT_EQ(p.notesBitmap, "L22");
  EXPECT_EQ(p.folderBitmap, "L23");
  EXPECT_EQ(p.confirmBitmap, "L24");
  EXPECT_EQ(p.notesText, "L25");
  EXPECT_EQ(p.folderText, "L26");
  EXPECT_EQ(p.systemNames[0], "L27");
  EXPECT_EQ(p.systemNames[14], "L41");
  ASSERT_EQ(p.entries.size(), 1u);
  // The name comes out upper-cased while the destination keeps its case.
  EXPECT_EQ(p.entries[0].name, "CMD");
  EXPECT_EQ(p.entries[0].destination, "cmd\\");
  // A short file leaves the rest empty; no file gives an empty package.
  p = u::ParsePackage("only\n");
  EXPECT_EQ(p.title(), "only");
  EXPECT_EQ(p.defaultFolder, "");
  EXPECT_TRUE(p.entries.empty());
  // An empty temporary folder holds no info.txt, yet ReadPackage still returns a package, with an
  // empty title.
  ks::test::TempDir dir;
  EXPECT_EQ(u::ReadPackage(dir.str() + "/").title(), "");
}

TEST(Package, NoteTabsBecomeLineBreaks) {
  // A tab consumes the next byte or double-byte character as the line feed, so "a\tXb" drops X and
  // two tabs give CR LF.
  const std::pair<std::string, std::string> cases[] = {
      {"first\t\tsecond", "first\r\nsecond"},
      {"a\tXb", "a\r\nb"},                  // the character after the tab becomes the line feed
      {"a\t", "a\r"},                       // a tab at the end
      {"\t\t\t\tx", "\r\n\r\nx"},
      {Sjis("前\t次行"), Sjis("前") + "\r\n" + Sjis("行")},  // a double-byte character goes whole
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(u::ConvertNoteTabs(in), out) << in;
  // At most 100 tabs per line are converted.
  std::string many;
  // 120 pairs make 240 tabs, more than the 100 conversions allowed.
  for (int i = 0; i < 120; ++i) many += "\t\t";
  std::string converted = u::ConvertNoteTabs(many);
  EXPECT_EQ(std::count(converted.begin(), converted.end(), '\r'), 100);
  // Each conversion takes the tab and the tab after it: 240 - 2 * 100 tabs stay.
  EXPECT_EQ(std::count(converted.begin(), converted.end(), '\t'), 40);
}

// Fields are volume, kind, name and destination; a fifth field is ignored, while an empty name, a
// missing destination or an empty line fails.
TEST(Package, EntryLines) {
  struct Case {
    const char* line;
    bool ok;
    int volume, kind;
    std::string name, destination;
  } cases[] = {
      {"1,1,cmd,cmd\\", true, 1, 1, "CMD", "cmd\\"},
      {"3,2,orvel.hlp,help\\", true, 3, 2, "ORVEL.HLP", "help\\"},
      {"2,1,START,bin\\,extra", true, 2, 1, "START", "bin\\"},
      {"1,1,,cmd\\", false, 0, 0, "", ""},
      {"1,1,cmd", false, 0, 0, "", ""},
      {"", false, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    u::PackageEntry e;
    EXPECT_EQ(u::ParseEntry(c.line, e), c.ok) << c.line;
    // Only successful parses are compared field by field.
    if (!c.ok) continue;
    EXPECT_EQ(e.volume, c.volume) << c.line;
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(e.name, c.name) << c.line;
    EXPECT_EQ(e.destination, c.destination) << c.line;
  }
  // Upper case leaves Shift-JIS characters alone ("ャ" is 0x83 0x61).
  u::PackageEntry e;
  ASSERT_TRUE(u::ParseEntry("1,2," + Sjis("ャa.txt") + ",x\\", e));
  EXPECT_EQ(e.name, Sjis("ャA.TXT"));
  // At most 100 entries.
  std::string text(41, '\n');
  for (int i = 0; i < 130; ++i) text += "1,2,F" + std::to_string(i) + ",x\\\n";
  EXPECT_EQ(u::ParsePackage(text).entries.size(), 100u);
}

TEST(Package, SourceFolderOfTheProgram) {
  UpdateWorld w;  // A: is a floppy folder in the drive table
  // A folder gains a trailing backslash; a drive root, or the Linux folder mapped to A:, becomes
  // bare "A:"; a Linux path gains a slash.
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\UPDATE", "D:\\UPDATE\\"}, {"D:\\UPDATE\\", "D:\\UPDATE\\"}, {"A:\\", "A:"},
      {"A:", "A:"}, {w.Drive('A').string(), "A:"}, {"/media/pkg", "/media/pkg/"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(u::SourceFolderFor(in), out) << in;
}

// The number is inserted only when the last path part is exactly START before any extension:
// START.LZH with 3 gives START3.LZH, STARTUP stays.
TEST(Package, StartArchiveNames) {
  EXPECT_EQ(u::ArchiveNameFor("START", 3), "START3");
  EXPECT_EQ(u::ArchiveNameFor("START", 99), "START99");
  EXPECT_EQ(u::ArchiveNameFor("SUB\\START", 0), "SUB\\START0");
  EXPECT_EQ(u::ArchiveNameFor("START.LZH", 3), "START3.LZH");
  EXPECT_EQ(u::ArchiveNameFor("STARTUP", 3), "STARTUP");
  EXPECT_EQ(u::ArchiveNameFor("CMD", 3), "CMD");
}

// Each test gets a fresh world and a package whose system names are NAME1; to NAME15;, so an
// edition code names the matched entry.
class Checks : public ::testing::Test {
 protected:
  UpdateWorld w;
  u::UpdatePackage pkg;
  void SetUp() override {
    // The trailing semicolon keeps NAME1; from matching inside NAME15;.
    for (int i = 0; i < 15; ++i) pkg.systemNames[static_cast<std::size_t>(i)] = "NAME" + std::to_string(i + 1) + ";";
  }
};

// A V5.0 package with marker NULL picks tarlen1.ini from the installation, the folder gains its
// backslash, and MAKER=1 then gives edition 0.
TEST_F(Checks, V50MarkerNullFallsBackToTarlen) {
  Installation i;
  i.marker = "tarlen1.ini";
  i.maker = "1";
  w.MakeInstallation(i);
  pkg.version = "V5.0 L01";
  std::string F = "C:\\ORVEL";  // typed without the backslash
  std::string M = "NULL";
  // F and M are taken by reference and rewritten by the check.
  EXPECT_TRUE(u::MarkerAndDestinationCheck(F, M, pkg));
  EXPECT_EQ(M, "tarlen1.ini");
  EXPECT_EQ(F, "C:\\ORVEL\\");
  EXPECT_EQ(u::EditionCode(F, M, pkg), 0);
}

TEST_F(Checks, OlderPackageRefusesAFolderWithThePmstMarker) {
  w.MakeInstallation({});
  pkg.version = "V4.5 L01";
  // The default installation holds bremo1.ini under emst\07, which NULL resolves to for this V4.5
  // package.
  std::string F = "C:\\ORVEL\\";
  std::string M = "NULL";
  EXPECT_TRUE(u::MarkerAndDestinationCheck(F, M, pkg));
  EXPECT_EQ(M, "bremo1.ini");
  WriteFile(w.Install() / "pmst/Psymbl_O/BREMO1.INI", "x");  // found ignoring case
  M = "bremo1.ini";
  EXPECT_FALSE(u::MarkerAndDestinationCheck(F, M, pkg));
  // With "NULL" the second marker name is tried, and passes.
  M = "NULL";
  EXPECT_TRUE(u::MarkerAndDestinationCheck(F, M, pkg));
  EXPECT_EQ(M, "tarlen1.ini");
  // A folder that does not exist passes here; the host program check refuses it.
  std::string missing = "C:\\NOWHERE\\";
  M = "bremo1.ini";
  EXPECT_TRUE(u::MarkerAndDestinationCheck(missing, M, pkg));
  EXPECT_FALSE(u::HostProgramCheck(missing));
}

TEST_F(Checks, HostProgramsAndVersions) {
  struct Case {
    const char* version;
    const char* plugin;  // file to add under cmd\ (or nullptr)
    bool pass;
  } cases[] = {
      {"V5.5 L01", "Darvex.dll", true}, {"V5.5 L01", nullptr, false}, {"V5.0 L01", "darvex.DLL", true},
      {"V4.5 L01", "Pellum.dll", true}, {"V4.5 L01", "Darvex.dll", false}, {"V4.0 L01", "Sirvane.dll", true},
      {"V3.5 L01", "Tolmac.dll", true}, {"V3.0 L01", "Wendrel.dll", true}, {"V2.2 L01", nullptr, true},
      {"V1.0 L01", nullptr, true}, {"v2.2 l01", nullptr, false}, {"9999", nullptr, false}, {"V6.0 L01", "Darvex.dll", false},
  };
  // Each version needs a given plug-in under cmd, in any letter case: V5.5 and V5.0 Darvex.dll,
  // V4.5 Pellum.dll and not Darvex.dll alone, V2.2 and V1.0 none; lower-case or unknown versions
  // fail.
  for (const auto& c : cases) {
    // A fresh world per case, because MakeInstallation only adds files and each case needs its own
    // plug-in set.
    UpdateWorld fresh;
    Installation i;
    i.version = c.version;
    i.plugin = false;
    fresh.MakeInstallation(i);
    if (c.plugin != nullptr) WriteFile(fresh.Install() / "cmd" / c.plugin, "x");
    EXPECT_TRUE(u::HostProgramCheck("C:\\ORVEL\\"));
    EXPECT_EQ(u::VersionCheck("C:\\ORVEL\\"), c.pass) << c.version << " " << (c.plugin ? c.plugin : "-");
    EXPECT_EQ(u::VersionCheck("C:\\ORVEL"), false) << "INI path needs the backslash";
  }
  // Any of these names under bin also counts as the host program, whatever the case of the
  // extension.
  for (const char* exe : {"velto.exe", "SORREL.exe", "fenwix.EXE"}) {
    UpdateWorld fresh;
    Installation i;
    i.hostProgram = false;
    fresh.MakeInstallation(i);
    EXPECT_FALSE(u::HostProgramCheck("C:\\ORVEL\\"));
    WriteFile(fresh.Install() / "bin" / exe, "x");
    EXPECT_TRUE(u::HostProgramCheck("C:\\ORVEL\\")) << exe;
  }
}

TEST_F(Checks, EditionCodes) {
  struct Case {
    const char* st;
    const char* marker;
    const char* maker;
    bool ini;
    int code;
  } cases[] = {
      {"xx NAME5; NAME2;", "bremo1.ini", "", true, 2},
      {"NAME15;", "bremo1.ini", "", true, 15},
      {"nothing", "bremo1.ini", "", true, -1},
      {"", "TARLEN1.INI", "1", true, 0},
      {"", "tarlen1.ini", "2", true, 99},
      {"", "tarlen1.ini", "", true, 0},   // MAKER missing: default 1
      {"", "tarlen1.ini", "", false, 0},  // no INI file at all
      {"", "bremo1.ini", "", false, -1},
  };
  // With bremo1.ini the code is the 1-based index of the first name, in list order, found in ST:
  // "xx NAME5; NAME2;" gives 2; no match or no INI gives -1. With tarlen1.ini MAKER 1 or missing
  // gives 0, MAKER 2 gives 99.
  for (const auto& c : cases) {
    UpdateWorld fresh;
    Installation i;
    i.st = c.st;
    i.maker = c.maker;
    i.ini = c.ini;
    fresh.MakeInstallation(i);
    EXPECT_EQ(u::EditionCode("C:\\ORVEL\\", c.marker, pkg), c.code) << c.st << " " << c.marker;
  }
  // An empty system name occurs in every text: the search stops at its position.
  w.MakeInstallation({});
  // Names 1 to 3 are absent from the default ST, so the empty fourth name matches first and gives
  // 4.
  pkg.systemNames[3] = "";
  EXPECT_EQ(u::EditionCode("C:\\ORVEL\\", "bremo1.ini", pkg), 4);
}

}  // namespace
