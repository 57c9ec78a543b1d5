// Update runs from end to end in script mode: dialogs, checks, volumes, START archives,
// plain files, every failure with its message and result, faults in the middle of a run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "updater_fixture.h"
#include "win32/fileops.h"

namespace {

namespace fs = std::filesystem;
using ks::test::Count;
using ks::test::Installation;
using ks::test::MakeLzh;
using ks::test::ReadFile;
using ks::test::UpdateWorld;
using ks::test::WriteFile;

// Start, take the default folder, update.
const std::string kToUpdate = "dialog 132 click 1\ndialog 130 click 1\ndialog 133 click 1\n";
const std::string kSuccess = "msgbox \"確認\" \"システムは正常に更新されました。\" [OK]";
const std::string kWrongDestination = "msgbox \"エラー\" \"インストール先が正しくありません。\" [OK]";
const std::string kNoVersion = "msgbox \"エラー\" \"このバージョンへの更新はできません。\" [OK]";
const std::string kNoSystemName = "msgbox \"更新エラー\" \"ｼｽﾃﾑ名称が取得できませんでした。\" [OK]";
const std::string kUnchanged = "インストール先のファイルは変更していません。";
const std::string kCancelled = "msgbox \"確認\" \"ｱｯﾌﾟﾃﾞｲﾄを取消しました。\" [OK]";

std::string Volume(int n) {
  return "msgbox \"確認\" \"" + std::to_string(n) + " 枚目のｱｯﾌﾟﾃﾞｲﾄFDをｾｯﾄしてください。\" [OK Cancel]";
}

TEST(UpdateRun, SamplePackageUpdatesAndShowsEveryScreen) {
  UpdateWorld w;
  w.MakeInstallation({});
  WriteFile(w.Install() / "cmd/MIREL.DLL", "old mirel");
  w.entries = {"1,1,cmd,cmd\\", "1,2,readme.txt,doc\\"};
  w.WritePackage('D');
  w.AddFile('D', "CMD.LZH", MakeLzh({{"MIREL.DLL", "new mirel"}, {"TESSIL.DLL", "new tessil"}}));
  w.AddFile('D', "README.TXT", "read me");
  const std::string t = w.Run(kToUpdate + "msgbox ok\n");
  EXPECT_NE(t.find("window \"ORVEL V5.5 アップデート\" background BACK.BMP not drawn"), std::string::npos) << t;
  EXPECT_NE(t.find("dialog 132 \"アップデート\" open"), std::string::npos) << t;
  // A note line "first<TAB><TAB>second" shows as two lines.
  EXPECT_NE(t.find("1006 edit \"注意\\r\\n二行目\""), std::string::npos) << t;
  EXPECT_NE(t.find("1005 edit \"C:\\\\ORVEL\\\\\""), std::string::npos) << t;
  EXPECT_NE(t.find("1006 static \"C:\\\\ORVEL\\\\\""), std::string::npos) << t;
  EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
  EXPECT_EQ(t.find("SCRIPT FAILED"), std::string::npos) << t;
  EXPECT_EQ(ReadFile(w.Install() / "cmd/MIREL.DLL"), "new mirel");
  EXPECT_EQ(ReadFile(w.Install() / "cmd/TESSIL.DLL"), "new tessil");
  EXPECT_EQ(ReadFile(w.Install() / "doc/README.TXT"), "read me");  // destination folder created
  // Mode settings once, before the first archive, then the command line as the library expects
  // it, extracting into the run's staging folder inside the installation (named as a Windows
  // path, as every path the library is given).
  const std::string windows = std::getenv("KS_WINDOWS_DIR");
  ASSERT_EQ(w.archiveCalls.size(), 3u);
  EXPECT_EQ(w.archiveCalls[0], "6:0");
  EXPECT_EQ(w.archiveCalls[1], "8:1");
  EXPECT_EQ(w.archiveCalls[2],
            "e -mcw" + windows + " \"D:CMD\" \"C:\\ORVEL\\.ks~update\\stage\\0\\\"");
  EXPECT_FALSE(fs::exists(w.Install() / ".ks~update"));
}

struct EditionCase {
  const char* name;
  Installation inst;
  int code;
};

TEST(UpdateRun, StartArchiveCarriesTheEditionCode) {
  Installation tarlenMaker1;
  tarlenMaker1.marker = "tarlen1.ini";
  tarlenMaker1.maker = "1";
  Installation tarlenMaker2 = tarlenMaker1;
  tarlenMaker2.maker = "2";
  Installation pro;
  pro.st = "XX ORVEL PRO YY";
  const EditionCase cases[] = {{"MAKER 1", tarlenMaker1, 0}, {"third name", pro, 3}, {"MAKER 2", tarlenMaker2, 99}};
  for (const auto& c : cases) {
    UpdateWorld w;
    w.MakeInstallation(c.inst);
    w.entries = {"1,1,START,bin\\"};
    w.WritePackage('D');
    for (int code : {0, 3, 99}) {
      const std::string n = std::to_string(code);
      w.AddFile('D', "START" + n + ".LZH", MakeLzh({{"EDITION.TXT", n}}));
    }
    const std::string t = w.Run(kToUpdate + "msgbox ok\n");
    EXPECT_NE(t.find(kSuccess), std::string::npos) << c.name << t;
    EXPECT_EQ(ReadFile(w.Install() / "bin/EDITION.TXT"), std::to_string(c.code)) << c.name;
    ASSERT_EQ(w.archiveCalls.size(), 3u) << c.name;
    EXPECT_NE(w.archiveCalls[2].find("\"D:START" + std::to_string(c.code) + "\""), std::string::npos)
        << w.archiveCalls[2];
  }
}

TEST(UpdateRun, VolumesAreAskedForOnlyFromARemovableDrive) {
  for (char drive : {'A', 'D', 'Q'}) {
    UpdateWorld w;
    w.MakeInstallation({});
    w.entries = {"1,1,V1,cmd\\", "2,1,V2A,cmd\\", "2,1,V2B,cmd\\", "3,1,V3,cmd\\"};
    w.WritePackage(drive);
    for (const char* n : {"V1", "V2A", "V2B", "V3"})
      w.AddFile(drive, std::string(n) + ".LZH", MakeLzh({{std::string(n) + ".DLL", n}}));
    const bool floppy = drive == 'A';
    const std::string t = w.Run(kToUpdate + (floppy ? "msgbox ok\nmsgbox ok\n" : "") + "msgbox ok\n", drive);
    EXPECT_NE(t.find(kSuccess), std::string::npos) << drive << t;
    EXPECT_EQ(Count(t, "枚目"), floppy ? 2 : 0) << drive;
    if (floppy) {
      EXPECT_NE(t.find(Volume(2)), std::string::npos);
      EXPECT_NE(t.find(Volume(3)), std::string::npos);
      EXPECT_LT(t.find(Volume(2)), t.find(Volume(3)));
    }
    EXPECT_EQ(ks::test::ListTree(w.Install() / "cmd").size(), 5u) << drive;  // Darvex.dll and four
  }
}

TEST(UpdateRun, AllEntriesOnVolumeOneNeverAskEvenFromAFloppy) {
  UpdateWorld w;
  w.MakeInstallation({});
  w.entries = {"1,1,V1,cmd\\", "1,2,A.TXT,doc\\"};
  w.WritePackage('A');
  w.AddFile('A', "V1.LZH", MakeLzh({{"V1.DLL", "1"}}));
  w.AddFile('A', "A.TXT", "a");
  const std::string t = w.Run(kToUpdate + "msgbox ok\n", 'A');
  EXPECT_EQ(Count(t, "枚目"), 0);
  EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
}

// The request comes back until the disk holds the file: NAME.lzh for an archive, the file
// itself for a plain file.
TEST(UpdateRun, AVolumeRequestIsRepeatedUntilTheFileIsThere) {
  for (bool archive : {true, false}) {
    UpdateWorld w;
    w.MakeInstallation({});
    w.entries = {archive ? "2,1,DISK2,cmd\\" : "2,2,DISK2.DLL,cmd\\"};
    w.WritePackage('A');
    int asked = 0;
    w.onMessage = [&](const std::string& text) {
      if (text.find(ks::test::Sjis("枚目")) == std::string::npos) return;
      if (++asked == 3) {  // the user puts the second disk in before the third OK
        if (archive) w.AddFile('A', "DISK2.lzh", MakeLzh({{"DISK2.DLL", "two"}}));
        else w.AddFile('A', "DISK2.DLL", "two");
      }
    };
    const std::string t = w.Run(kToUpdate + "msgbox ok\nmsgbox ok\nmsgbox ok\nmsgbox ok\n", 'A');
    EXPECT_EQ(Count(t, "2 枚目"), 3) << t;
    EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
    EXPECT_EQ(ReadFile(w.Install() / "cmd/DISK2.DLL"), "two");
  }
}

TEST(UpdateRun, APackageWithoutEntriesSucceedsAfterTheChecks) {
  UpdateWorld w;
  w.MakeInstallation({});
  w.WritePackage('D');
  const std::string t = w.Run(kToUpdate + "msgbox ok\n");
  EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
  EXPECT_EQ(t.find("window closed"), std::string::npos);  // the program ends with the run
  EXPECT_TRUE(w.archiveCalls.size() == 2u);
}

TEST(UpdateRun, AReadOnlyFileFromACdBecomesWritableWithItsTimeKept) {
  UpdateWorld w;
  w.MakeInstallation({});
  w.entries = {"1,2,HELP.HLP,help\\"};
  w.WritePackage('Q');
  w.AddFile('Q', "HELP.HLP", "help v2");
  const fs::path src = w.Drive('Q') / "HELP.HLP";
  timespec times[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  utimensat(AT_FDCWD, src.c_str(), times, 0);
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  WriteFile(w.Install() / "help/HELP.HLP", "help v1");
  fs::permissions(w.Install() / "help/HELP.HLP", fs::perms::owner_read);
  const std::string t = w.Run(kToUpdate + "msgbox ok\n", 'Q');
  EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
  const fs::path target = w.Install() / "help/HELP.HLP";
  EXPECT_EQ(ReadFile(target), "help v2");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
}

struct FailureRow {
  const char* name;
  std::function<void(UpdateWorld&)> prepare;
  std::string script;     // after the three dialogs
  std::string message;    // expected message box line
  int result;             // 0: the folder dialog comes back; 1: the program ends
};

TEST(UpdateRun, EveryFailureShowsItsMessageAndGivesItsResult) {
  const FailureRow rows[] = {
      {"marker found in pmst",
       [](UpdateWorld& w) {
         w.lines[16] = "V4.5 L01";
         w.lines[18] = "bremo1.ini";
         w.MakeInstallation({});
         WriteFile(w.Install() / "pmst/Psymbl_O/bremo1.ini", "x");
       },
       "msgbox ok\n", kWrongDestination, 0},
      {"drive not in the drive table",
       [](UpdateWorld& w) {
         w.MakeInstallation({});
         w.lines[15] = "E:\\ORVEL\\";
       },
       "msgbox ok\n", "msgbox \"エラー\" \"ドライブ E: がありません。\" [OK]", 0},
      {"V5.0 marker missing",
       [](UpdateWorld& w) {
         Installation i;
         i.marker = "";
         w.MakeInstallation(i);
       },
       "msgbox ok\n", kWrongDestination, 0},
      {"no host program",
       [](UpdateWorld& w) {
         Installation i;
         i.hostProgram = false;
         w.MakeInstallation(i);
       },
       "msgbox ok\n", kNoVersion, 0},
      {"no version in the INI file",
       [](UpdateWorld& w) {
         Installation i;
         i.version = "";
         w.MakeInstallation(i);
       },
       "msgbox ok\n", kNoVersion, 0},
      {"V5.5 without its plug-in",
       [](UpdateWorld& w) {
         Installation i;
         i.plugin = false;
         w.MakeInstallation(i);
       },
       "msgbox ok\n", kNoVersion, 0},
      {"volume request cancelled",
       [](UpdateWorld& w) {
         w.MakeInstallation({});
         w.entries = {"2,1,DISK2,cmd\\"};
       },
       "msgbox cancel\nmsgbox ok\n", kCancelled, 1},
      {"START without an edition",
       [](UpdateWorld& w) {
         Installation i;
         i.st = "UNKNOWN SYSTEM";
         w.MakeInstallation(i);
         w.entries = {"1,1,START,bin\\"};
       },
       "msgbox ok\n", kNoSystemName, 0},
      {"archive library error",
       [](UpdateWorld& w) {
         w.MakeInstallation({});
         w.entries = {"1,1,BROKEN,cmd\\"};
         w.AddFile('A', "BROKEN.LZH", MakeLzh({{"X.DLL", "data"}}).substr(0, 30));
       },
       "msgbox ok\n", "msgbox \"確認\" \"書庫 BROKEN.LZH は途中で切れています（X.DLL のデータが足りません）。\\r\\n" + kUnchanged + "\" [OK]", 1},
      {"archive missing",
       [](UpdateWorld& w) {
         w.MakeInstallation({});
         w.entries = {"1,1,NOWHERE,cmd\\"};
       },
       "msgbox ok\n", "msgbox \"確認\" \"書庫 A:NOWHERE が見つかりません。\\r\\n" + kUnchanged + "\" [OK]", 1},
      {"plain file cannot be copied",
       [](UpdateWorld& w) {
         w.MakeInstallation({});
         w.entries = {"1,2,MISSING.TXT,doc\\"};
       },
       "msgbox ok\n", "msgbox \"確認\" \"C:\\\\ORVEL\\\\doc\\\\MISSING.TXTの更新に失敗しました。\\r\\nA:MISSING.TXT が見つかりません。\\r\\n" +
           kUnchanged + "\" [OK]", 1},
  };
  for (const auto& row : rows) {
    UpdateWorld w;
    row.prepare(w);
    w.WritePackage('A');
    // After a refusal the folder dialog comes back; closing it leaves the background.
    const std::string t = w.Run(kToUpdate + row.script + "dialog 130 close\nclose\n", 'A');
    EXPECT_NE(t.find(row.message), std::string::npos) << row.name << "\n" << t;
    EXPECT_EQ(t.find(kSuccess), std::string::npos) << row.name;
    EXPECT_EQ(Count(t, "dialog 130 \"アップデート\" open"), row.result == 0 ? 2 : 1) << row.name << "\n" << t;
    EXPECT_EQ(t.find("SCRIPT FAILED"), std::string::npos) << row.name << "\n" << t;
  }
}

// Making the copied file writable fails: the message names the source.
class FailingChmod : public ks::win32::FileOps {
 public:
  int Chmod(const std::string& path, mode_t mode) override {
    if (path.find("A.TXT") == std::string::npos) return FileOps::Chmod(path, mode);
    errno = EPERM;
    return -1;
  }
};

TEST(UpdateRun, AttributesThatCannotBeSetAreReportedWithTheSource) {
  UpdateWorld w;
  w.MakeInstallation({});
  w.entries = {"1,2,A.TXT,doc\\"};
  w.WritePackage('A');
  w.AddFile('A', "A.TXT", "a");
  FailingChmod ops;
  ks::win32::ScopedFileOps scope(ops);
  const std::string t = w.Run(kToUpdate + "msgbox ok\n", 'A');
  EXPECT_NE(t.find("msgbox \"確認\" \"A:A.TXTの属性更新に失敗しました。\\r\\n"), std::string::npos) << t;
  EXPECT_FALSE(fs::exists(w.Install() / "doc"));
}

// The Nth file operation of a run with two archives and two plain files fails (ENOSPC, then
// EIO), for N = 1, 2, ... until the run succeeds: after each failing run every installed file is
// byte for byte the old one, no folder was added, nothing of ours is left in the installation,
// and the message names the file and the cause; the run that finally succeeds installs all.
TEST(UpdateRun, AFailingFileOperationLeavesTheOldInstallation) {
  struct Target {
    const char* path;
    const char* oldContent;  // nullptr: not installed before
    const char* newContent;
  };
  const Target targets[] = {{"cmd/MIREL.DLL", "m1", "m2"}, {"cmd/TESSIL.DLL", "t1", "t2"},
                            {"bin/EDITION.INI", nullptr, "e2"}, {"doc/A.TXT", "a1", "a2"},
                            {"help/B.TXT", nullptr, "b2"}};
  for (int error : {ENOSPC, EIO}) {
    int rolledBack = 0;  // failures while replacing: files had been replaced and were put back
    int n = 1;
    for (;; ++n) {
      UpdateWorld w;
      w.MakeInstallation({});
      for (const auto& t : targets)
        if (t.oldContent != nullptr) WriteFile(w.Install() / t.path, t.oldContent);
      const auto before = ks::test::ListTree(w.Install());
      w.entries = {"1,1,CMD,cmd\\", "1,1,START,bin\\", "1,2,A.TXT,doc\\", "1,2,B.TXT,help\\"};
      w.WritePackage('D');
      w.AddFile('D', "CMD.LZH", MakeLzh({{"MIREL.DLL", "m2"}, {"TESSIL.DLL", "t2"}}));
      w.AddFile('D', "START2.LZH", MakeLzh({{"EDITION.INI", "e2"}}));
      w.AddFile('D', "A.TXT", "a2");
      w.AddFile('D', "B.TXT", "b2");
      ks::win32::FaultyFileOps faults(n, false, error);
      faults.OnlyChanges();  // reading the package and its pictures is not what is interrupted
      std::string t;
      {
        ks::win32::ScopedFileOps scope(faults);
        t = w.Run(kToUpdate + "msgbox ok\ndialog 130 close\nclose\n");
      }
      for (const auto& f : ks::test::ListTree(w.Install()))
        EXPECT_EQ(f.find(".ks~"), std::string::npos) << n << ": " << f;
      EXPECT_FALSE(fs::exists(w.Install() / ".ks~update")) << n;
      // A fault after the commit point (flushing the installation folder once the journal is
      // gone) no longer changes the outcome.
      if (!faults.fired() || t.find(kSuccess) != std::string::npos) {
        EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
        for (const auto& target : targets) EXPECT_EQ(ReadFile(w.Install() / target.path), target.newContent) << n;
        if (!faults.fired()) break;
        continue;
      }
      EXPECT_EQ(ks::test::ListTree(w.Install()), before) << n;
      for (const auto& target : targets) {
        if (target.oldContent != nullptr) {
          EXPECT_EQ(ReadFile(w.Install() / target.path), target.oldContent) << n;
        }
      }
      EXPECT_FALSE(fs::exists(w.Install() / "help")) << n;
      // The message says which file and why.
      const std::string cause = error == ENOSPC ? "ディスクの空き容量が足りません" : "ディスクの読み書きでエラーが起きました";
      const bool named = t.find("に失敗しました。\\r\\n" + cause) != std::string::npos ||
                         t.find("を書き込めません") != std::string::npos || t.find("を作れません") != std::string::npos;
      EXPECT_TRUE(named) << n << "\n" << t;
      rolledBack += t.find("インストール先は更新前の状態に戻しました。") != std::string::npos;
    }
    EXPECT_GT(n, 20) << "too few operations were counted to cover the run";
    EXPECT_GT(rolledBack, 5);
  }
}

TEST(UpdaterFlow, BackAndEscapeFollowTheDialogChain) {
  UpdateWorld w;
  w.MakeInstallation({});
  w.WritePackage('D');
  // "戻る" in the folder dialog shows the notes again; ESC there leaves only the background.
  std::string t = w.Run("dialog 132 click 1\ndialog 130 click 1008\ndialog 132 click 1\ndialog 130 close\nclose\n");
  EXPECT_EQ(Count(t, "dialog 132 \"アップデート\" open"), 2) << t;
  EXPECT_EQ(t.find("dialog 133"), std::string::npos) << t;
  EXPECT_NE(t.find("window closed"), std::string::npos) << t;
  // "取消" in the notes ends the program.
  t = w.Run("dialog 132 click 2\n");
  EXPECT_EQ(t.find("dialog 130"), std::string::npos) << t;
  // "戻る" in the confirmation brings the folder dialog back.
  t = w.Run("dialog 132 click 1\ndialog 130 click 1\ndialog 133 click 2\ndialog 130 close\nclose\n");
  EXPECT_EQ(Count(t, "dialog 130 \"アップデート\" open"), 2) << t;
}

// One click selects a folder (shown in 1005, the list stays); a double click opens it (one level,
// not two); folders are listed sorted ignoring case; ".." goes to the parent.
TEST(UpdaterFlow, FolderDialogNavigatesAndTakesATypedFolderAsTyped) {
  UpdateWorld w;
  w.MakeInstallation({});
  for (const char* folder : {"zeta", "Alpha", "beta", "ALPHA2"}) fs::create_directories(w.Install() / folder);
  w.WritePackage('D');
  const std::string t = w.Run(
      "dialog 132 click 1\n"
      "dialog 130 select 1002 [-c-]\n"
      "dialog 130 select 1003 [ORVEL]\n"
      "dialog 130 dblclick 1003 [ORVEL]\n"
      "dialog 130 select 1003 [bin]\n"
      "dialog 130 dblclick 1003 [bin]\n"
      "dialog 130 dblclick 1003 ..\n"
      "dialog 130 type 1005 c:\\orvel\n"
      "dialog 130 click 1\n"
      "dialog 133 click 2\n"
      "dialog 130 close\nclose\n");
  EXPECT_NE(t.find("1002 list \"\" sel -1 of 4 [\"[-a-]\" \"[-c-]\" \"[-d-]\" \"[-q-]\"]"), std::string::npos) << t;
  EXPECT_NE(t.find("dialog 130 select 1002 [-c-]\n  1002 list \"\" sel 1 of 4 [\"[-a-]\" \"[-c-]\" \"[-d-]\" \"[-q-]\"]\n"
                   "  1005 edit \"c:\\\\\"\n  1003 list \"\" sel -1 of 2 [\"..\" \"[ORVEL]\"]"),
            std::string::npos) << t;
  // Selected: shown, the list unchanged.
  EXPECT_NE(t.find("dialog 130 select 1003 [ORVEL]\n  1005 edit \"c:\\\\ORVEL\"\n"
                   "  1003 list \"\" sel 1 of 2 [\"..\" \"[ORVEL]\"]\n"),
            std::string::npos) << t;
  // Opened: one level down, its folders sorted ignoring case.
  EXPECT_NE(t.find("dialog 130 dblclick 1003 [ORVEL]\n  1003 list \"\" sel -1 of 8 "
                   "[\"..\" \"[Alpha]\" \"[ALPHA2]\" \"[beta]\" \"[bin]\" \"[cmd]\" \"[emst]\" \"[zeta]\"]"),
            std::string::npos) << t;
  EXPECT_NE(t.find("dialog 130 select 1003 [bin]\n  1005 edit \"c:\\\\ORVEL\\\\bin\"\n  1003 list \"\" sel 4 of 8"),
            std::string::npos) << t;
  EXPECT_NE(t.find("dialog 130 dblclick 1003 [bin]\n  1003 list \"\" sel -1 of 1 [\"..\"]"), std::string::npos) << t;
  // ".." goes back to the parent, shown again.
  EXPECT_NE(t.find("dialog 130 dblclick 1003 ..\n  1005 edit \"c:\\\\ORVEL\"\n"), std::string::npos) << t;
  // Taken as typed, without trailing backslash; the next folder dialog starts with it.
  EXPECT_NE(t.find("1006 static \"c:\\\\orvel\""), std::string::npos) << t;
  EXPECT_NE(t.find("1005 edit \"c:\\\\orvel\""), std::string::npos) << t;
}

TEST(UpdaterFlow, AFolderTypedWithoutBackslashPassesTheSameChecks) {
  UpdateWorld w;
  w.MakeInstallation({});
  w.lines[15] = "c:\\orvel";
  w.entries = {"1,2,A.TXT,doc\\"};
  w.WritePackage('D');
  w.AddFile('D', "A.TXT", "a");
  const std::string t = w.Run(kToUpdate + "msgbox ok\n");
  EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
  EXPECT_EQ(ReadFile(w.Install() / "doc/A.TXT"), "a");
}

TEST(UpdaterFlow, NotesCaptionFollowsTheMasterFlag) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "マスタ調整機能付"}, {"0", "アップデート"}, {"", "アップデート"}, {"abc", "アップデート"}, {"2", "マスタ調整機能付"}};
  for (const auto& [flag, caption] : cases) {
    UpdateWorld w;
    w.lines[17] = flag;
    w.WritePackage('D');
    const std::string t = w.Run("dialog 132 click 2\n");
    EXPECT_NE(t.find("dialog 132 \"" + std::string(caption) + "\" open"), std::string::npos) << flag << t;
  }
}

TEST(UpdaterFlow, AMissingPackageRunsWithEmptyValues) {
  UpdateWorld w;
  const std::string t = w.Run("dialog 132 click 1\ndialog 130 click 1\ndialog 133 click 1\nmsgbox ok\ndialog 130 close\nclose\n");
  EXPECT_NE(t.find("window \"\" background (none) not drawn"), std::string::npos) << t;
  EXPECT_NE(t.find("1005 edit \"\""), std::string::npos) << t;
  EXPECT_NE(t.find(kNoVersion), std::string::npos) << t;  // an empty folder does not exist
}

}  // namespace
