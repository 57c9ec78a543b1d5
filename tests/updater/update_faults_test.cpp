// Update runs against real faults: hostile archives in a package, a process killed with
// SIGKILL at every file operation of a run, and a real full disk (a small tmpfs).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "updater/transaction.h"
#include "updater_fixture.h"
#include "win32/codepage.h"
#include "win32/fileops.h"

namespace {

namespace fs = std::filesystem;
using ks::test::MakeLzh;
using ks::test::ReadFile;
using ks::test::UpdateWorld;
using ks::test::WriteFile;

const std::string kToUpdate = "dialog 132 click 1\ndialog 130 click 1\ndialog 133 click 1\n";
const std::string kSuccess = "msgbox \"確認\" \"システムは正常に更新されました。\" [OK]";
const fs::path kRegression = fs::path(KS_SOURCE_DIR) / "tests/data/regression";

// Every file below a folder with its content (links and folders included by name).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) out[rel] = "link -> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[rel + "/"] = "";
    else out[rel] = ReadFile(it->path());
  }
  return out;
}

// The package of these tests: two archives and two plain files, five targets.
struct Package {
  std::map<std::string, std::string> oldFiles{
      {"cmd/MIREL.DLL", "mirel 5.0"}, {"cmd/TESSIL.DLL", "tessil 5.0"}, {"doc/A.TXT", "a 5.0"}};
  std::map<std::string, std::string> newFiles{{"cmd/MIREL.DLL", "mirel 5.5"}, {"cmd/TESSIL.DLL", "tessil 5.5"},
                                              {"bin/EDITION.INI", "CODE=2"}, {"doc/A.TXT", "a 5.5"},
                                              {"help/B.TXT", "b 5.5"}};
  void Prepare(UpdateWorld& w) const {
    w.MakeInstallation({});
    for (const auto& [path, content] : oldFiles) WriteFile(w.Install() / path, content);
    w.entries = {"1,1,CMD,cmd\\", "1,1,START,bin\\", "1,2,A.TXT,doc\\", "1,2,B.TXT,help\\"};
    w.WritePackage('D');
    w.AddFile('D', "CMD.LZH", MakeLzh({{"MIREL.DLL", "mirel 5.5"}, {"TESSIL.DLL", "tessil 5.5"}}));
    w.AddFile('D', "START2.LZH", MakeLzh({{"EDITION.INI", "CODE=2"}}));
    w.AddFile('D', "A.TXT", "a 5.5");
    w.AddFile('D', "B.TXT", "b 5.5");
  }
  // "old", "new", or a description of the mix.
  std::string State(const UpdateWorld& w) const {
    bool allOld = true;
    bool allNew = true;
    for (const auto& [path, content] : newFiles) {
      const fs::path p = w.Install() / path;
      auto old = oldFiles.find(path);
      const bool isOld = old != oldFiles.end() ? fs::exists(p) && ReadFile(p) == old->second : !fs::exists(p);
      const bool isNew = fs::exists(p) && ReadFile(p) == content;
      allOld = allOld && isOld;
      allNew = allNew && isNew;
    }
    if (allOld && !fs::exists(w.Install() / "help")) return "old";
    if (allNew) return "new";
    return "mixed";
  }
};

// Nothing of an update run is left in the installation.
void ExpectNoLeftovers(const UpdateWorld& w, const std::string& label) {
  for (const auto& [rel, content] : Snapshot(w.Install()))
    EXPECT_EQ(rel.find(".ks~"), std::string::npos) << label << ": " << rel;
}

// Hostile archives inside a package: the first archive is sound, the second is not. Nothing
// of the installation changes, nothing lands outside it, and the message names the cause.
TEST(UpdateHostile, ABadArchiveLeavesTheInstallationAsItWas) {
  struct Case {
    const char* fixture;
    const char* why;      // what it guards against
    const char* message;  // part of the message
  };
  const Case cases[] = {
      {"cut_at_member.lzh", "an archive cut at a member boundary must not install its first members",
       "終わりの印がありません"},
      {"crc_error.lzh", "a CRC error in the second member must not leave the first one installed",
       "CRC が一致しません"},
      {"control_chars.lzh", "ESC and BEL in a member name must not reach the file system",
       "Windows のファイル名に使えません"},
      {"dotdot.lzh", "a member that climbs out with .. must not be written anywhere", "展開先の外"},
  };
  for (const auto& c : cases) {
    UpdateWorld w;
    w.MakeInstallation({});
    WriteFile(w.Install() / "cmd/MIREL.DLL", "mirel 5.0");
    w.entries = {"1,1,GOOD,cmd\\", "1,1,BAD,cmd\\"};
    w.WritePackage('D');
    w.AddFile('D', "GOOD.LZH", MakeLzh({{"MIREL.DLL", "mirel 5.5"}, {"FIRST.TXT", "new"}}));
    fs::copy_file(kRegression / c.fixture, w.Drive('D') / "BAD.LZH");
    const auto before = Snapshot(w.Drive('C'));
    const std::string t = w.Run(kToUpdate + "msgbox ok\n");
    EXPECT_EQ(Snapshot(w.Drive('C')), before) << c.why;
    EXPECT_EQ(t.find(kSuccess), std::string::npos) << c.why;
    EXPECT_NE(t.find(c.message), std::string::npos) << c.why << "\n" << t;
    EXPECT_NE(t.find("インストール先のファイルは変更していません。"), std::string::npos) << c.why;
  }
}

// A destination folder of the installation that is a symbolic link leading out of it: nothing
// is written through it, and nothing is created on the other side.
TEST(UpdateHostile, ADestinationThroughASymbolicLinkIsRefused) {
  UpdateWorld w;
  w.MakeInstallation({});
  fs::create_directories(w.Drive('C') / "elsewhere");
  fs::create_directory_symlink(w.Drive('C') / "elsewhere", w.Install() / "cmd/sub");
  w.entries = {"1,2,A.TXT,cmd\\sub\\deeper\\", "1,1,CMD,cmd\\sub\\"};
  w.WritePackage('D');
  w.AddFile('D', "A.TXT", "a");
  w.AddFile('D', "CMD.LZH", MakeLzh({{"MIREL.DLL", "mirel 5.5"}}));
  const auto before = Snapshot(w.Drive('C'));
  const std::string t = w.Run(kToUpdate + "msgbox ok\n");
  EXPECT_EQ(Snapshot(w.Drive('C')), before);
  EXPECT_TRUE(fs::is_empty(w.Drive('C') / "elsewhere"));
  EXPECT_NE(t.find("シンボリックリンクを通るため書き込みません"), std::string::npos) << t;
}

// Makes the process die by SIGKILL just before its Nth file operation that changes something;
// optionally the Mth rename fails with EIO (a run that fails while it replaces files).
class KillingFileOps : public ks::win32::FileOps {
 public:
  explicit KillingFileOps(int killAt, int failRenameAt = 0) : killAt_(killAt), failRenameAt_(failRenameAt) {}
  int count() const { return count_; }
  const std::vector<std::string>& renames() const { return renames_; }
  int Open(const std::string& p, int f, mode_t m) override {
    if ((f & (O_WRONLY | O_RDWR | O_CREAT)) != 0 || (f & O_DIRECTORY) != 0) Step();
    return FileOps::Open(p, f, m);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override { return Step(), FileOps::Write(fd, b, n); }
  int Flush(int fd) override { return Step(), FileOps::Flush(fd); }
  int Rename(const std::string& a, const std::string& b) override {
    Step();
    renames_.push_back(a);
    if (static_cast<int>(renames_.size()) == failRenameAt_) {
      errno = EIO;
      return -1;
    }
    return FileOps::Rename(a, b);
  }
  int Remove(const std::string& p) override { return Step(), FileOps::Remove(p); }
  int MakeDir(const std::string& p, mode_t m) override { return Step(), FileOps::MakeDir(p, m); }
  int Chmod(const std::string& p, mode_t m) override { return Step(), FileOps::Chmod(p, m); }
  int SetTimes(int fd, const timespec t[2]) override { return Step(), FileOps::SetTimes(fd, t); }

 private:
  void Step() {
    if (++count_ == killAt_) ::kill(::getpid(), SIGKILL);
  }
  int killAt_;
  int failRenameAt_;
  int count_ = 0;
  std::vector<std::string> renames_;
};

// Anything of an update's journal in the installation, retired ones included.
bool AnyJournal(const UpdateWorld& w) {
  for (const auto& e : fs::directory_iterator(w.Install()))
    if (e.path().filename().string().rfind(ks::updater::kJournalFolderName, 0) == 0) return true;
  return false;
}

// What the next start said about an interrupted run, and the state that message promises.
struct RecoveryMessage {
  const char* text;
  const char* promises;
};
const RecoveryMessage kRecoveryMessages[] = {
    {"ファイルの置き換えは済んでいました。更新は完了しています。", "new"},
    {"インストール先は更新前の状態に戻しました。", "old"},
    {"インストール先のファイルは変更されていませんでした。", "old"},
    {"インストール先は更新前の状態に戻してありました。", "old"},
};

// SIGKILL before every file operation of a run, one run per point: the staging, the commit, the
// rollback of a failed run and the removal of the journal. Afterwards the installation is the
// old one or the new one once the journal has been looked at; the next start says what it found
// and what it did, and that is what the installation shows; an update run then succeeds and
// leaves nothing of ours behind. With `failCommit`, the second rename that puts a new file in
// place fails with EIO, so the run undoes what it did. The listing order of folders is the
// file system's own here; the tests of the same name under the readdir shim (CMakeLists) list
// every folder reversed and shuffled.
void KillAtEveryOperation(bool failCommit) {
  const Package pkg;
  int operations = 0;
  int failRenameAt = 0;
  {
    UpdateWorld w;
    pkg.Prepare(w);
    KillingFileOps counting(0);
    {
      ks::win32::ScopedFileOps scope(counting);
      const std::string t = w.Run(kToUpdate + "msgbox ok\n");
      ASSERT_NE(t.find(kSuccess), std::string::npos) << t;
    }
    int intoPlace = 0;
    for (std::size_t i = 0; i < counting.renames().size() && failRenameAt == 0; ++i)
      if (counting.renames()[i].find("/.ks~update/new/") != std::string::npos && ++intoPlace == 2)
        failRenameAt = static_cast<int>(i) + 1;
    ASSERT_GT(failRenameAt, 0);
    if (!failCommit) failRenameAt = 0;
  }
  if (failCommit) {
    // The failed run alone: the old installation, a true message, nothing left.
    UpdateWorld w;
    pkg.Prepare(w);
    KillingFileOps failing(0, failRenameAt);
    ks::win32::ScopedFileOps scope(failing);
    const std::string t = w.Run(kToUpdate + "msgbox ok\n");
    EXPECT_NE(t.find("インストール先は更新前の状態に戻しました。"), std::string::npos) << t;
    EXPECT_EQ(pkg.State(w), "old");
    EXPECT_FALSE(AnyJournal(w));
    operations = failing.count();
  } else {
    UpdateWorld w;
    pkg.Prepare(w);
    KillingFileOps counting(0);
    ks::win32::ScopedFileOps scope(counting);
    w.Run(kToUpdate + "msgbox ok\n");
    operations = counting.count();
  }
  ASSERT_GT(operations, 20);
  std::map<std::string, int> said;
  for (int n = 1; n <= operations; ++n) {
    UpdateWorld w;
    pkg.Prepare(w);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingFileOps killing(n, failRenameAt);
      ks::win32::ScopedFileOps scope(killing);
      w.Run(kToUpdate + "msgbox ok\n");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n << ": the run was not killed";
    const bool journal = AnyJournal(w);
    if (!journal) {
      EXPECT_NE(pkg.State(w), "mixed") << n;
    }

    // The next start, with the package's default folder: the journal is finished at once.
    const std::string t = w.Run(std::string(journal ? "msgbox ok\n" : "") + "dialog 132 click 2\n");
    EXPECT_EQ(t.find("SCRIPT FAILED"), std::string::npos) << n << "\n" << t;
    const std::string after = pkg.State(w);
    EXPECT_NE(after, "mixed") << n;
    EXPECT_FALSE(AnyJournal(w)) << n;
    ExpectNoLeftovers(w, "after kill " + std::to_string(n));
    if (journal) {
      int messages = 0;
      for (const auto& m : kRecoveryMessages) {
        if (t.find(m.text) == std::string::npos) continue;
        ++messages;
        ++said[m.text];
        EXPECT_EQ(after, m.promises) << n << ": the message says \"" << m.text << "\"\n" << t;
      }
      EXPECT_EQ(messages, 1) << n << "\n" << t;
    }
    // And an update run now succeeds.
    const std::string again = w.Run(kToUpdate + "msgbox ok\n");
    EXPECT_NE(again.find(kSuccess), std::string::npos) << n << "\n" << again;
    EXPECT_EQ(pkg.State(w), "new") << n;
    ExpectNoLeftovers(w, "after the second run " + std::to_string(n));
  }
  // Kills fell before the plan, between plan and commit, and (for the run that succeeds) after
  // the commit point, while the journal was being removed.
  EXPECT_GT(said[kRecoveryMessages[2].text], 5);
  EXPECT_GT(said[kRecoveryMessages[1].text], 3);
  if (failCommit) EXPECT_GT(said[kRecoveryMessages[3].text], 3);
  else EXPECT_GT(said[kRecoveryMessages[0].text], 3);
}

TEST(UpdateKill, AKilledRunIsFinishedOrUndoneByTheNextStart) { KillAtEveryOperation(false); }
TEST(UpdateKill, AKilledFailedRunStaysUndone) { KillAtEveryOperation(true); }

// A journal that another running update owns is left alone, and the run says why it stops; a
// journal whose owner has died (a zombie not yet reaped too) is not a running update; a journal
// whose plan cannot be read is not guessed at: it stays, nothing is touched, and the message
// names the folder and what to do.
TEST(UpdateKill, AJournalThatCannotBeFinishedStopsTheRun) {
  const Package pkg;
  UpdateWorld w;
  pkg.Prepare(w);
  const fs::path journal = w.Install() / ks::updater::kJournalFolderName;
  fs::create_directories(journal / "stage");
  WriteFile(journal / "owner", "");
  // The owner holds its lock while it lives, as a run does.
  auto owner = [&](bool stay) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open((journal / "owner").c_str(), O_RDWR);
      ::flock(fd, LOCK_EX);
      const std::string text = std::to_string(::getpid()) + "\n";
      if (::pwrite(fd, text.data(), text.size(), 0) < 0) ::_exit(1);
      if (::write(ready[1], "x", 1) < 0) ::_exit(1);
      if (stay) ::pause();
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
  };
  const pid_t sleeper = owner(true);
  // One message, with its caption, and the program ends: no dialog leads to the same message.
  std::string t = w.Run("msgbox ok\n");
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  EXPECT_EQ(ks::test::Count(t, "msgbox \"エラー\" \"別の更新が実行中です（プロセス " + std::to_string(sleeper) + "）。\""), 1)
      << t;
  EXPECT_EQ(t.find("dialog 132"), std::string::npos) << t;
  EXPECT_EQ(t.find("SCRIPT FAILED"), std::string::npos) << t;
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(pkg.State(w), "old");

  // The owner has ended but is not reaped yet: its process id still answers kill(pid, 0).
  const pid_t zombie = owner(false);
  for (int i = 0; i < 500; ++i) {
    const std::string stat = ReadFile("/proc/" + std::to_string(zombie) + "/stat");
    if (stat.find(") Z ") != std::string::npos) break;
    ::usleep(10000);
  }
  ASSERT_EQ(::kill(zombie, 0), 0);
  t = w.Run("msgbox ok\n" + kToUpdate + "msgbox ok\n");
  ::waitpid(zombie, nullptr, 0);
  EXPECT_NE(t.find("前回の更新は途中で中断されていました。インストール先のファイルは変更されていませんでした。"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find(kSuccess), std::string::npos) << t;
  EXPECT_EQ(pkg.State(w), "new");

  UpdateWorld w2;
  pkg.Prepare(w2);
  const fs::path journal2 = w2.Install() / ks::updater::kJournalFolderName;
  fs::create_directories(journal2 / "stage");
  WriteFile(journal2 / "owner", "0\n");
  WriteFile(journal2 / "plan", "ks-update-journal 1\nfile 1 ../../outside\nend\n");
  const auto before = Snapshot(w2.Drive('C'));
  t = w2.Run("msgbox ok\n");
  EXPECT_EQ(ks::test::Count(t, "msgbox \"エラー\""), 1) << t;
  EXPECT_NE(t.find("前回の中断された更新の状態を確かめられないため、インストール先は何も変更していません: "
                   "C:\\\\ORVEL\\\\.ks~update\\\\plan"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("C:\\\\ORVEL\\\\.ks~update の new"), std::string::npos) << t;
  EXPECT_EQ(Snapshot(w2.Drive('C')), before);

  // A plan whose files are in no state a run leaves (an existing file gone from its place, its
  // old copy not in the journal): nothing is moved.
  fs::remove(journal2 / "plan");
  WriteFile(journal2 / "plan", "ks-update-journal 1\nfile 1 cmd/MIREL.DLL\nfile 1 doc/A.TXT\nend\n");
  fs::create_directories(journal2 / "new");
  WriteFile(journal2 / "new/0", "mirel 5.5");
  fs::remove(w2.Install() / "doc/A.TXT");
  const auto before2 = Snapshot(w2.Drive('C'));
  t = w2.Run("msgbox ok\n");
  EXPECT_NE(t.find("状態を確かめられないため、インストール先は何も変更していません: C:\\\\ORVEL\\\\doc\\\\A.TXT"),
            std::string::npos)
      << t;
  EXPECT_EQ(Snapshot(w2.Drive('C')), before2);
}

// A file operation fails on a chosen kind of path, once.
class FailingOn : public ks::win32::FileOps {
 public:
  FailingOn(std::string needle, bool renames, int error) : needle_(std::move(needle)), renames_(renames), error_(error) {}
  int Open(const std::string& p, int f, mode_t m) override {
    if (!renames_ && (f & O_CREAT) != 0 && Hit(p)) return -1;
    return FileOps::Open(p, f, m);
  }
  int Rename(const std::string& a, const std::string& b) override {
    if (renames_ && Hit(a)) return -1;
    return FileOps::Rename(a, b);
  }

 private:
  bool Hit(const std::string& p) {
    if (done_ || p.find(needle_) == std::string::npos) return false;
    done_ = true;
    errno = error_;
    return true;
  }
  std::string needle_;
  bool renames_;
  int error_;
  bool done_ = false;
};

// Messages name the installation's files as the user knows them: the Windows path of the place
// the file was going to, in Shift-JIS converted once from the disk's UTF-8, never the Linux
// staging path. Once a write of the archive library fails in the staging folder, once the
// rename that puts the file in place.
TEST(UpdateMessages, FilesAreNamedByTheirPlaceInTheInstallation) {
  struct Case {
    const char* needle;  // the path whose operation fails
    bool rename;
    const char* message;
  };
  const Case cases[] = {
      {"/.ks~update/stage/0/", false, "C:\\\\ORVEL\\\\doc\\\\説明.TXT を書き込めません（No space left on device）"},
      {"/.ks~update/new/0", true,
       "C:\\\\ORVEL\\\\doc\\\\説明.TXTの更新に失敗しました。\\r\\nディスクの読み書きでエラーが起きました"},
  };
  for (const auto& c : cases) {
    UpdateWorld w;
    w.MakeInstallation({});
    w.entries = {"1,1,DOC,doc\\"};
    w.WritePackage('D');
    w.AddFile('D', "DOC.LZH", MakeLzh({{ks::test::Sjis("説明.TXT"), "new notes"}}));
    const auto before = Snapshot(w.Drive('C'));
    FailingOn ops(c.needle, c.rename, c.rename ? EIO : ENOSPC);
    std::string t;
    {
      ks::win32::ScopedFileOps scope(ops);
      t = w.Run(kToUpdate + "msgbox ok\n");
    }
    EXPECT_NE(t.find(c.message), std::string::npos) << t;
    EXPECT_EQ(t.find(w.Drive('C').string()), std::string::npos) << t;
    EXPECT_EQ(t.find(".ks~"), std::string::npos) << t;
    EXPECT_EQ(ks::test::Count(t, "msgbox \"確認\""), 1) << t;
    EXPECT_EQ(Snapshot(w.Drive('C')), before);
  }
}

// Only temporaries of processes that are gone are removed: a writer that still runs keeps its
// file, and names that merely look alike stay.
TEST(UpdateKill, LeftoverTemporariesOfDeadProcessesGo) {
  ks::test::TempDir dir;
  const std::string alive = ".ks~" + std::to_string(::getppid()) + ".3.tmp";
  for (const std::string& name : {alive, std::string(".ks~4194305.1.tmp"), std::string(".ks~4194305.x.tmp"),
                                 std::string("a.ks~4194305.1.tmp"), std::string(".ks~4194305.1.tmp.bak")})
    WriteFile(dir / name, "x");
  EXPECT_EQ(ks::updater::RemoveLeftoverTemporaries(dir.str()), 1);
  EXPECT_FALSE(fs::exists(dir / ".ks~4194305.1.tmp"));
  EXPECT_EQ(ks::test::ListTree(dir.path()).size(), 4u);
}

// A real full disk: the installation on a small tmpfs, sized from too small for the staging to
// large enough. Each run either fails with the old installation intact and the cause named, or
// updates completely. Needs root and permission to mount.
TEST(UpdateFullDisk, ASmallTmpfsLeavesOldOrNew) {
  if (::geteuid() != 0) GTEST_SKIP() << "not root: mounting a tmpfs needs root";
  const Package pkg;
  // Files big enough that the staging copy is what runs out of room.
  std::string big(96 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  int failures = 0;
  int successes = 0;
  for (int kb = 200; kb <= 640; kb += 40) {
    UpdateWorld w;
    const fs::path c = w.Drive('C');
    if (::mount("tmpfs", c.c_str(), "tmpfs", 0, ("size=" + std::to_string(kb) + "k").c_str()) != 0)
      GTEST_SKIP() << "mount -t tmpfs not permitted here: " << std::strerror(errno);
    pkg.Prepare(w);
    w.AddFile('D', "CMD.LZH",
              MakeLzh({{"MIREL.DLL", "mirel 5.5" + big}, {"TESSIL.DLL", "tessil 5.5" + big}}));
    const auto before = Snapshot(c);
    const std::string t = w.Run(kToUpdate + "msgbox ok\ndialog 130 close\nclose\n");
    if (t.find(kSuccess) != std::string::npos) {
      ++successes;
      EXPECT_EQ(ReadFile(w.Install() / "cmd/MIREL.DLL"), "mirel 5.5" + big) << kb;
      EXPECT_EQ(ReadFile(w.Install() / "help/B.TXT"), "b 5.5") << kb;
    } else {
      ++failures;
      EXPECT_EQ(Snapshot(c), before) << kb << " KB\n" << t;
      EXPECT_TRUE(t.find("ディスクの空き容量が足りません") != std::string::npos ||
                  t.find("No space left on device") != std::string::npos)
          << kb << " KB\n" << t;
    }
    ExpectNoLeftovers(w, std::to_string(kb) + " KB");
    EXPECT_EQ(::umount2(c.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(successes, 0);
}

}  // namespace
