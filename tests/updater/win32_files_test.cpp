// Copying with attributes and times, attributes made normal, folders, free space.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "test_support.h"
#include "win32/fileops.h"
#include "win32/files.h"

namespace {

using ks::test::ReadFile;
using ks::test::TempDir;
using ks::test::WriteFile;
namespace fs = std::filesystem;

// Returns the modification time with its nanoseconds as stat gives it; the tests compare only the
// seconds.
timespec MtimeOf(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mtim;
}

// Sets both the access and the modification time to whole seconds `sec`; flags 0 makes utimensat
// follow a symbolic link.
void SetMtime(const fs::path& p, time_t sec) {
  timespec t[2] = {{sec, 0}, {sec, 0}};
  utimensat(AT_FDCWD, p.c_str(), t, 0);
}

TEST(CopyFile, ReplacesTargetKeepingTimeAndReadOnlyState) {
  TempDir dir;
  WriteFile(dir / "src.dll", "new content");
  WriteFile(dir / "dst.dll", "old");
  SetMtime(dir / "src.dll", 946684800);  // 2000-01-01
  // Removing all three write bits makes the source read-only, and the copy must carry that over as
  // FILE_ATTRIBUTE_READONLY with no other flag.
  fs::permissions(dir / "src.dll", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // FALSE as the third argument allows the existing dst.dll to be overwritten.
  ASSERT_TRUE(CopyFileA((dir / "src.dll").c_str(), (dir / "dst.dll").c_str(), FALSE));
  EXPECT_EQ(ReadFile(dir / "dst.dll"), "new content");
  EXPECT_EQ(MtimeOf(dir / "dst.dll").tv_sec, 946684800);
  EXPECT_EQ(GetFileAttributesA((dir / "dst.dll").c_str()), FILE_ATTRIBUTE_READONLY);
  // Made normal: writable, time kept.
  ASSERT_TRUE(SetFileAttributesA((dir / "dst.dll").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA((dir / "dst.dll").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(MtimeOf(dir / "dst.dll").tv_sec, 946684800);
  // With TRUE the copy must refuse, because dst.dll exists.
  EXPECT_FALSE(CopyFileA((dir / "src.dll").c_str(), (dir / "dst.dll").c_str(), TRUE));
  // A missing source fails the copy.
  EXPECT_FALSE(CopyFileA((dir / "none").c_str(), (dir / "x").c_str(), FALSE));
  // The failed copy leaves no target behind.
  EXPECT_EQ(GetFileAttributesA((dir / "x").c_str()), INVALID_FILE_ATTRIBUTES);
  // A folder reports the directory flag alone.
  EXPECT_EQ(GetFileAttributesA(dir.str().c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

TEST(CopyFile, FaultAtEveryCallLeavesOldOrNewAndNoTemporary) {
  std::string big(300000, 'n');
  // n picks which file operation FaultyFileOps fails. The loop raises n until a run where no fault
  // fired, so every operation the copy performs gets failed once.
  for (int n = 1;; ++n) {
    TempDir dir;
    WriteFile(dir / "s", big);
    WriteFile(dir / "t", "old");
    ks::win32::FaultyFileOps faults(n);
    BOOL ok;
    {
      // The faulty operations are in force only inside this block, so ReadFile and ListTree below
      // use the normal ones.
      ks::win32::ScopedFileOps scope(faults);
      ok = CopyFileA((dir / "s").c_str(), (dir / "t").c_str(), FALSE);
    }
    EXPECT_EQ(ks::test::ListTree(dir.path()), (std::vector<std::string>{"s", "t"})) << n;
    // No fault fired means n is past the last operation the copy performs: the copy ran clean and
    // the loop ends.
    if (!faults.fired()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(ReadFile(dir / "t"), big);
      break;
    }
    EXPECT_FALSE(ok) << n;
    EXPECT_EQ(ReadFile(dir / "t"), "old") << n;
  }
}

TEST(Folders, TreeCreationSubfoldersAndFreeSpace) {
  TempDir dir;
  const std::string deep = (dir / "a/B/c").string();
  EXPECT_FALSE(CreateDirectoryA(deep.c_str(), nullptr));  // one level only, as on Windows
  EXPECT_TRUE(ks::win32::CreateDirectoryTree(deep));
  EXPECT_TRUE(ks::win32::CreateDirectoryTree((dir / "A/b/c/d").string()));  // found ignoring case
  // The existing a/B/c is reused rather than a second "A/b/c" being made, so d ends up under
  // a/B/c.
  EXPECT_TRUE(fs::is_directory(dir / "a/B/c/d"));
  WriteFile(dir / "a/file", "f");
  // Only folders are listed, so "file" is left out.
  EXPECT_EQ(ks::win32::ListSubfolders((dir / "a").string()), std::vector<std::string>{"B"});
  std::uint64_t avail = 0, total = 0;
  EXPECT_TRUE(GetDiskFreeSpaceExA(dir.str().c_str(), &avail, &total, nullptr));
  EXPECT_GT(total, 0u);
  EXPECT_LE(avail, total);
  // Failing the very first file operation is enough to make the free-space query fail.
  ks::win32::FaultyFileOps faults(1);
  ks::win32::ScopedFileOps scope(faults);
  EXPECT_FALSE(GetDiskFreeSpaceExA(dir.str().c_str(), &avail, &total, nullptr));
}

}  // namespace
