// The Windows back ends of the file layer, run under wine64: names through code page 932,
// binary mode, the safe save's replace, free space, leftover temporaries. The folder to
// work in is KS_WIN_TEST_DIR (a Windows path), which scripts/windows.sh also reads from
// Linux to see the names that arrived on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/files.h"

namespace {

namespace w = ks::win32;

std::string Folder(const char* sub) {
    const char* base = std::getenv("KS_WIN_TEST_DIR");
    std::string dir = std::string(base != nullptr && *base != '\0' ? base : ".") + "\\" + sub;
    EXPECT_TRUE(w::CreateDirectoryTree(dir)) << dir;
    return dir;
}

// "表図面一覧.dwg" in Shift-JIS: 表 (0x95 0x5C) has the path separator's byte as its second.
const std::string kJapaneseName =
    w::Utf8ToSjis("\xE8\xA1\xA8\xE5\x9B\xB3\xE9\x9D\xA2\xE4\xB8\x80\xE8\xA6\xA7.dwg");

TEST(WinFiles, JapaneseNameArrivesAsItself) {
    const std::string dir = Folder("names");
    ASSERT_EQ(static_cast<unsigned char>(kJapaneseName[1]), 0x5C);
    const std::string path = dir + "\\" + kJapaneseName;
    std::string error;
    ASSERT_TRUE(w::SaveFile(path, "AC1012", 6, &error)) << error;
    // Found again under the same name, listed under the same name, nothing else left.
    EXPECT_EQ(w::ReadWholeFile(path).value_or(""), "AC1012");
    std::vector<std::string> names;
    for (const w::FolderEntry& e : w::ListFolder(dir)) names.push_back(e.name);
    EXPECT_EQ(names, std::vector<std::string>{kJapaneseName});
}

TEST(WinFiles, BytesPassUnchanged) {
    // Line ends, Ctrl-Z and NUL: a text-mode file would change or stop at each.
    const std::string bytes("A\r\nB\nC\x1A" "D\0E\r", 10);
    const std::string path = Folder("binary") + "\\bytes.bin";
    ASSERT_TRUE(w::WriteWholeFile(path, bytes));
    EXPECT_EQ(w::ReadWholeFile(path).value_or(""), bytes);
    const auto st = w::GetFileStatus(path);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->size, bytes.size());
    // And through a descriptor of the real operations, as the DWG reader opens files.
    const int fd = w::Files().Open(path, O_RDONLY | O_BINARY, 0);
    ASSERT_GE(fd, 0);
    char buf[32] = {};
    EXPECT_EQ(w::Files().Read(fd, buf, sizeof buf), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(std::string(buf, bytes.size()), bytes);
    EXPECT_EQ(w::Files().Close(fd), 0);
}

TEST(WinFiles, SafeSaveReplacesAndKeepsOldOnFailure) {
    const std::string dir = Folder("replace");
    const std::string path = dir + "\\drawing.json";
    ASSERT_TRUE(w::WriteWholeFile(path, "old"));
    ASSERT_TRUE(w::WriteWholeFile(path, "new content"));
    EXPECT_EQ(w::ReadWholeFile(path).value_or(""), "new content");
    // Each failing step of the save: the target keeps its content, no temporary is left.
    for (int step = 1; step <= 6; ++step) {
        w::FaultyFileOps faulty(step);
        {
            w::ScopedFileOps scope(faulty);
            w::SafeFileWriter out;
            const bool ok = out.Open(path) && out.Write("broken", 6) && out.Commit();
            EXPECT_EQ(ok, !faulty.fired()) << step;
        }
        const std::string now = w::ReadWholeFile(path).value_or("");
        EXPECT_TRUE(now == "new content" || (!faulty.fired() && now == "broken")) << step << ": " << now;
        if (!faulty.fired()) {
            ASSERT_TRUE(w::WriteWholeFile(path, "new content"));
        }
        EXPECT_EQ(w::ListFolder(dir).size(), 1u) << step;
    }
}

TEST(WinFiles, FreeSpaceAndAttributes) {
    const std::string dir = Folder("space");
    std::uint64_t avail = 0, total = 0, free = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExA(dir.c_str(), &avail, &total, &free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    const std::string path = dir + "\\ro.txt";
    ASSERT_TRUE(w::WriteWholeFile(path, "x"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(w::IsDirectory(dir));
    EXPECT_FALSE(w::PathExists(dir + "\\missing"));
}

TEST(WinFiles, LeftoverTemporariesOfDeadProcessesGo) {
    const std::string dir = Folder("leftover");
    // Process id 4294967291 does not run; our own temporaries and other names stay.
    ASSERT_TRUE(w::WriteWholeFile(dir + "\\.ks~4294967291.0.tmp", "x"));
    ASSERT_TRUE(w::WriteWholeFile(dir + "\\keep.tmp", "x"));
    EXPECT_EQ(w::RemoveLeftoverTemporaries(dir), 0);  // 10 digits: not one of ours
    ASSERT_TRUE(w::WriteWholeFile(dir + "\\.ks~99999991.0.tmp", "x"));
    EXPECT_EQ(w::RemoveLeftoverTemporaries(dir), 1);
    EXPECT_FALSE(w::PathExists(dir + "\\.ks~99999991.0.tmp"));
    EXPECT_TRUE(w::PathExists(dir + "\\keep.tmp"));
}

}  // namespace
