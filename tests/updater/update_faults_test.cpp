// Update runs against real faults: hostile archives in a package, a process killed with
// SIGKILL at every file operation of a run, and a real full disk (a small tmpfs).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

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

// Makes the process die by SIGKILL just before its Nth file operation that changes something.
class KillingFileOps : public ks::win32::FileOps {
 public:
  explicit KillingFileOps(int killAt) : killAt_(killAt) {}
  int count() const { return count_; }
  int Open(const std::string& p, int f, mode_t m) override {
    if ((f & (O_WRONLY | O_RDWR | O_CREAT)) != 0 || (f & O_DIRECTORY) != 0) Step();
    return FileOps::Open(p, f, m);
  }
  ssize_t Write(int fd, const void* b, std::size_t n) override { return Step(), FileOps::Write(fd, b, n); }
  int Flush(int fd) override { return Step(), FileOps::Flush(fd); }
  int Rename(const std::string& a, const std::string& b) override { return Step(), FileOps::Rename(a, b); }
  int Remove(const std::string& p) override { return Step(), FileOps::Remove(p); }
  int MakeDir(const std::string& p, mode_t m) override { return Step(), FileOps::MakeDir(p, m); }
  int Chmod(const std::string& p, mode_t m) override { return Step(), FileOps::Chmod(p, m); }
  int SetTimes(int fd, const timespec t[2]) override { return Step(), FileOps::SetTimes(fd, t); }

 private:
  void Step() {
    if (++count_ == killAt_) ::kill(::getpid(), SIGKILL);
  }
  int killAt_;
  int count_ = 0;
};

// SIGKILL before every file operation of a run, one run per point. Afterwards the installation
// is the old one or the new one once the journal has been looked at; the next run says what it
// found, finishes the update, and leaves nothing of ours behind.
TEST(UpdateKill, AKilledRunIsFinishedOrUndoneByTheNextStart) {
  const Package pkg;
  int operations = 0;
  {
    UpdateWorld w;
    pkg.Prepare(w);
    KillingFileOps counting(0);
    ks::win32::ScopedFileOps scope(counting);
    const std::string t = w.Run(kToUpdate + "msgbox ok\n");
    ASSERT_NE(t.find(kSuccess), std::string::npos) << t;
    operations = counting.count();
  }
  ASSERT_GT(operations, 20);
  int rolledBack = 0;
  int completed = 0;
  for (int n = 1; n <= operations; ++n) {
    UpdateWorld w;
    pkg.Prepare(w);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingFileOps killing(n);
      ks::win32::ScopedFileOps scope(killing);
      w.Run(kToUpdate + "msgbox ok\n");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n << ": the run was not killed";
    const bool journal = fs::exists(w.Install() / ks::updater::kJournalFolderName);
    const std::string killed = pkg.State(w);
    if (!journal) {
      EXPECT_NE(killed, "mixed") << n;
    }

    // The next start, with the package's default folder: the journal is finished at once.
    const std::string t = w.Run(std::string(journal ? "msgbox ok\n" : "") + "dialog 132 click 2\n");
    EXPECT_EQ(t.find("SCRIPT FAILED"), std::string::npos) << n << "\n" << t;
    const std::string after = pkg.State(w);
    EXPECT_NE(after, "mixed") << n;
    EXPECT_FALSE(fs::exists(w.Install() / ks::updater::kJournalFolderName)) << n;
    ExpectNoLeftovers(w, "after kill " + std::to_string(n));
    if (journal) {
      const bool back = t.find("インストール先は更新前の状態に戻しました。") != std::string::npos;
      const bool done = t.find("更新は完了しています。") != std::string::npos;
      EXPECT_TRUE(back != done) << n << "\n" << t;
      EXPECT_EQ(after, back ? "old" : "new") << n;
      rolledBack += back;
      completed += done;
    }
    // And an update run now succeeds.
    const std::string again = w.Run(kToUpdate + "msgbox ok\n");
    EXPECT_NE(again.find(kSuccess), std::string::npos) << n << "\n" << again;
    EXPECT_EQ(pkg.State(w), "new") << n;
    ExpectNoLeftovers(w, "after the second run " + std::to_string(n));
  }
  // Kills fell before the plan, between plan and commit, and after the commit point.
  EXPECT_GT(rolledBack, 5);
  EXPECT_GT(completed, 0);
}

// A journal that another running update owns is left alone, and the run says why it stops; a
// journal whose plan cannot be read is not guessed at: it stays, and the run says so.
TEST(UpdateKill, AJournalThatCannotBeFinishedStopsTheRun) {
  const Package pkg;
  UpdateWorld w;
  pkg.Prepare(w);
  const fs::path journal = w.Install() / ks::updater::kJournalFolderName;
  fs::create_directories(journal / "stage");
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  WriteFile(journal / "owner", std::to_string(sleeper) + "\n");
  std::string t = w.Run(kToUpdate + "msgbox ok\n");
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  EXPECT_NE(t.find("別の更新が実行中です（プロセス " + std::to_string(sleeper) + "）。"), std::string::npos) << t;
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_EQ(pkg.State(w), "old");

  WriteFile(journal / "owner", "0\n");
  WriteFile(journal / "plan", "ks-update-journal 1\nfile 1 ../../outside\nend\n");
  t = w.Run(kToUpdate + "msgbox ok\n");
  EXPECT_NE(t.find("前回の中断された更新を元に戻せませんでした"), std::string::npos) << t;
  EXPECT_TRUE(fs::exists(journal / "plan"));
  EXPECT_EQ(pkg.State(w), "old");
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
