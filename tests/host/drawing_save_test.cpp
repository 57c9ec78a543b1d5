// Saving a drawing larger than the pieces it is written in, onto a tmpfs that really
// fills up: the save fails naming the cause, the file that was there keeps its bytes and
// no temporary file stays behind; with room, the file holds exactly the drawing's text.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/host_interface.h"
#include "kslib/host.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(DrawingSave, AFullDiskMidwayKeepsTheOldFile) {
    const fs::path disk = fs::path(testing::TempDir()) / ("ks_save_disk_" + std::to_string(::getpid()));
    fs::create_directories(disk);
    if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs can be mounted only as root; the real full disk is not tried";
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=5m") != 0)
        GTEST_SKIP() << "mount -t tmpfs is not permitted here (" << std::strerror(errno) << ")";
    kshost::ResetSession();
    for (int i = 0; i < 60000; ++i) {  // about 8 MB of text, written a few MB at a time
        KsElement e = KsZeroElement();
        e.type = KS_LINE;
        e.layer = static_cast<std::uint16_t>(i % 7);
        KsSet(e, ksf::line_p1, KsPoint{i * 0.1, i * 0.3, 0});
        KsSet(e, ksf::line_p2, KsPoint{i * 0.7, -i * 0.01, 0});
        ASSERT_NE(KsAPD_ELEMENT(&e), 0u);
    }
    const fs::path target = disk / "plan.json";
    { std::ofstream(target) << "old drawing"; }
    std::string error;
    EXPECT_FALSE(kshost::SaveDrawing(target.string(), &error));
    EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
    EXPECT_NE(error.find("an existing file is kept"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(target), "old drawing");
    auto entries = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(disk)) ++n;
        return n;
    };
    EXPECT_EQ(entries(), 1u);  // no temporary file left
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=32m"), 0) << std::strerror(errno);
    EXPECT_TRUE(kshost::SaveDrawing(target.string(), &error)) << error;
    const std::string text = kshost::DrawingText();
    EXPECT_GT(text.size(), 8u << 20);  // more than the small disk holds after the first piece
    EXPECT_EQ(ReadFile(target), text);
    EXPECT_EQ(entries(), 1u);
    ::umount2(disk.c_str(), MNT_DETACH);
    fs::remove_all(disk);
    kshost::ResetSession();
}

}  // namespace
