// The streamed safe save (a saved drawing): the content comes in pieces of every size, the
// blocks it is gathered in are written by a second thread and, where the file system takes
// it, past the page cache. The file then holds exactly the content; a failure of any one
// file operation, or giving up midway, leaves the old file and no temporary one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "win32/fileops.h"

namespace {

using ks::test::ListTree;
using ks::test::ReadFile;
using ks::test::TempDir;
using ks::test::WriteFile;
using ks::win32::SafeFileWriter;
namespace fs = std::filesystem;

std::string Content(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Whether a file in `dir` can be written past the page cache.
bool DirectIoIn(const fs::path& dir) {
  const std::string probe = (dir / "probe").string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_DIRECT, 0600);
  if (fd < 0) return false;
  void* block = std::aligned_alloc(4096, 4096);
  const bool ok = block != nullptr && ::write(fd, block, 4096) == 4096;
  std::free(block);
  ::close(fd);
  ::unlink(probe.c_str());
  return ok;
}

// Writes `content` in pieces whose sizes go round `pieces`.
bool WriteInPieces(SafeFileWriter& out, const std::string& content, const std::vector<std::size_t>& pieces) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < content.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], content.size() - at);
    if (!out.Write(content.data() + at, n)) return false;
    at += n;
  }
  return true;
}

TEST(StreamedSave, TheFileHoldsExactlyTheContent) {
  TempDir dir;
  const bool direct = DirectIoIn(dir.path());
  const std::vector<std::size_t> pieces = {1, 4093, 65536, 3, 1000003};
  // Empty, smaller than a page, one page, around the few-megabyte blocks, many blocks and a tail.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                 std::size_t{(4u << 20) - 1}, std::size_t{4u << 20}, std::size_t{(4u << 20) + 1},
                                 std::size_t{13000007}}) {
    const std::string what = std::to_string(size) + " bytes";
    const std::string content = Content(size, static_cast<unsigned>(size));
    WriteFile(dir / "plan.json", "old");
    SafeFileWriter out;
    ASSERT_TRUE(out.Open((dir / "plan.json").string(), SafeFileWriter::Mode::Streamed)) << what;
    ASSERT_TRUE(WriteInPieces(out, content, pieces)) << what;
    const timespec mtime{946684800, 0};
    const mode_t mode = 0640;
    ASSERT_TRUE(out.Commit(&mtime, &mode)) << what;
    EXPECT_TRUE(ReadFile(dir / "plan.json") == content) << what;
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"plan.json"}) << what;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "plan.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 946684800) << what;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << what;
    // A file system that takes direct writes gets the whole blocks that way.
    if (direct && size > (8u << 20)) {
      EXPECT_TRUE(out.wroteDirect()) << what;
    }
    if (size < (4u << 20)) {
      EXPECT_FALSE(out.wroteDirect()) << what;
    }
  }
}

TEST(StreamedSave, AnyFailingCallLeavesTheOldFile) {
  const std::string content = Content((10u << 20) + 12345, 7);
  for (const int error : {ENOSPC, EIO}) {
    for (const bool persistent : {false, true}) {
      int failed = 0;
      for (int n = 1;; ++n) {
        ASSERT_LT(n, 100);
        const std::string what = std::string(std::strerror(error)) + (persistent ? " from" : " at") + " call " +
                                 std::to_string(n);
        TempDir dir;
        WriteFile(dir / "plan.json", "old");
        ks::win32::FaultyFileOps faults(n, persistent, error);
        bool ok;
        int reported;
        {
          ks::win32::ScopedFileOps scope(faults);
          SafeFileWriter out;
          ok = out.Open((dir / "plan.json").string(), SafeFileWriter::Mode::Streamed) &&
               WriteInPieces(out, content, {1u << 20}) && out.Commit();
          reported = out.error();
        }
        EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"plan.json"}) << what;
        if (!faults.fired()) {
          EXPECT_TRUE(ok) << what;
          EXPECT_TRUE(ReadFile(dir / "plan.json") == content) << what;
          break;
        }
        if (ok) {  // only the flush of the folder after the rename failed: the save stands
          EXPECT_TRUE(ReadFile(dir / "plan.json") == content) << what;
          continue;
        }
        ++failed;
        EXPECT_EQ(reported, error) << what;
        EXPECT_EQ(ReadFile(dir / "plan.json"), "old") << what;
        if (HasFailure()) return;
      }
      // Open, several block writes, the tail, flush, close, rename.
      EXPECT_GE(failed, 6) << std::strerror(error);
    }
  }
}

TEST(StreamedSave, GivingUpMidwayLeavesTheOldFile) {
  const std::string content = Content(9u << 20, 3);
  for (const bool abandon : {true, false}) {
    TempDir dir;
    WriteFile(dir / "plan.json", "old");
    {
      SafeFileWriter out;
      ASSERT_TRUE(out.Open((dir / "plan.json").string(), SafeFileWriter::Mode::Streamed));
      ASSERT_TRUE(WriteInPieces(out, content, {1u << 20}));
      if (abandon) out.Abandon();  // otherwise the writer just goes away
    }
    EXPECT_EQ(ReadFile(dir / "plan.json"), "old");
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"plan.json"});
  }
}

}  // namespace
