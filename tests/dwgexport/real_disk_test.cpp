// The disk-space guard on a real, small tmpfs (needs root and a mount the system allows;
// skipped with the reason printed otherwise): kshost exports with its current folder on
// that file system, as the host exports onto the current drive.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;  // exit status, −signal when killed
    std::string output;
};

Outcome Shell(const std::string& cmd) {
    Outcome r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? -WTERMSIG(st) : -1);
    return r;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RealDisk : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("real_disk_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "mnt");
        if (::geteuid() != 0) GTEST_SKIP() << "not root: no tmpfs can be mounted";
        if (::mount("tmpfs", (dir_ / "mnt").c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "mount -t tmpfs refused: " << std::strerror(errno);
        mounted_ = true;
        std::string d = R"({"format":"orvel-drawing","version":1,"elements":[)";
        for (int i = 0; i < 200; ++i)
            d += std::string(i ? "," : "") + R"({"type":"line","p1":[0,)" + std::to_string(i) + R"(],"p2":[100,0]})";
        std::ofstream(dir_ / "plan.json") << d << "]}";
    }
    void TearDown() override {
        if (mounted_) ::umount2((dir_ / "mnt").c_str(), MNT_DETACH);
        fs::remove_all(dir_);
    }
    std::uint64_t FreeBytes() {
        struct statvfs s {};
        ::statvfs((dir_ / "mnt").c_str(), &s);
        return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    }
    // kshost exporting plan.json to mnt/plan.dwg from inside mnt; `prefix` goes before it.
    Outcome Export(const std::string& prefix = "") {
        return Shell("cd " + (dir_ / "mnt").string() + " && " + prefix + KSHOST + " " + QTEST_PLUGIN + " -d " +
                     (dir_ / "plan.json").string() + " --state " + (dir_ / "state").string() + " --install " +
                     QTEST_INSTALL_DIR + " -l en -a " + (dir_ / "mnt/plan.dwg").string() + " -t " +
                     (dir_ / "transcript.json").string());
    }
    bool LeftoverTemporaries() {
        for (const auto& e : fs::directory_iterator(dir_ / "mnt"))
            if (e.path().filename().string().find("tmp") != std::string::npos) return true;
        return false;
    }
    fs::path dir_;
    bool mounted_ = false;
};

TEST_F(RealDisk, NearlyFullDiskStopsTheExportWithOneMessageAndKeepsTheFiller) {
    // Leave 16 clusters free: fewer than the 20 the guard keeps back.
    const std::uint64_t fill = FreeBytes() - 16 * 4096;
    const std::string filler(fill, 'x');
    std::ofstream(dir_ / "mnt/filler", std::ios::binary) << filler;
    ASSERT_LE(FreeBytes(), 20u * 4096);

    const Outcome r = Export();
    EXPECT_GE(r.status, 0) << r.output;  // no crash
    const std::string t = Read(dir_ / "transcript.json");
    std::size_t shown = 0;
    for (std::size_t at = t.find("no enough disk space"); at != std::string::npos;
         at = t.find("no enough disk space", at + 1))
        ++shown;
    EXPECT_EQ(shown, 1u) << t;
    EXPECT_FALSE(fs::exists(dir_ / "mnt/plan.dwg"));
    EXPECT_FALSE(LeftoverTemporaries());
    EXPECT_EQ(fs::file_size(dir_ / "mnt/filler"), fill);
}

// The DWG library's temporary folder on the same small disk, with a memory bound so small
// (KS_DWG_MEMORY) that the entities go through its temporary file: from no free space up to
// enough, the guard stops the export with its one message before the disk is full (never
// the system's "No space left on device"), or the drawing is written whole; nothing else
// stays on the disk.
TEST_F(RealDisk, WithTheTemporaryFolderOnTheSameDiskTheGuardStillStopsFirst) {
    // (One date in every run: the drawings are compared byte for byte.)
    const std::string env = "TMPDIR=" + (dir_ / "mnt").string() + " KS_DWG_MEMORY=1 SOURCE_DATE_EPOCH=1765000000 ";
    const Outcome reference = Export(env);
    ASSERT_EQ(reference.status, 0) << reference.output;
    const std::string drawing = Read(dir_ / "mnt/plan.dwg");
    fs::remove(dir_ / "mnt/plan.dwg");
    int stopped = 0;
    for (std::uint64_t keep = 0;; keep += 4096) {
        ASSERT_LT(keep, 256u * 1024);
        fs::remove(dir_ / "mnt/filler");
        const std::uint64_t fill = FreeBytes() > keep ? FreeBytes() - keep : 0;
        std::ofstream(dir_ / "mnt/filler", std::ios::binary) << std::string(fill, 'x');
        const Outcome r = Export(env);
        const std::string what = std::to_string(keep) + " bytes free";
        const std::string t = Read(dir_ / "transcript.json");
        EXPECT_EQ(r.output.find("No space left"), std::string::npos) << what << "\n" << r.output;
        EXPECT_FALSE(LeftoverTemporaries()) << what;
        EXPECT_EQ(fs::file_size(dir_ / "mnt/filler"), fill) << what;
        if (r.status == 0 && t.find("disk space") == std::string::npos) {
            EXPECT_TRUE(Read(dir_ / "mnt/plan.dwg") == drawing) << what << ": not the drawing of the first run";
            break;
        }
        ++stopped;
        EXPECT_GE(r.status, 0) << what;
        std::size_t shown = 0;
        for (std::size_t at = t.find("no enough disk space"); at != std::string::npos;
             at = t.find("no enough disk space", at + 1))
            ++shown;
        EXPECT_EQ(shown, 1u) << what << "\n" << t;
        EXPECT_FALSE(fs::exists(dir_ / "mnt/plan.dwg")) << what;
        if (HasFailure()) return;
    }
    EXPECT_GT(stopped, 5);
}

TEST_F(RealDisk, ExportWithRoomAsksForTheFreeSpaceOnce) {
    const Outcome r = Export();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GT(fs::file_size(dir_ / "mnt/plan.dwg"), 0u);
    EXPECT_EQ(Read(dir_ / "transcript.json").find("disk space"), std::string::npos);
    if (Shell("command -v strace").status != 0) GTEST_SKIP() << "strace not installed: system calls not counted";
    // 200 lines and FIRSTBLOCK were 202 free-space questions; now the first entity asks
    // (the other few come from outside the guard).
    fs::remove(dir_ / "mnt/plan.dwg");
    // (LeakSanitizer cannot run under ptrace: off for the traced run of a sanitized build.)
    const Outcome traced = Export("ASAN_OPTIONS=detect_leaks=0 strace -f -c -e trace=statfs,fstatfs -o " +
                                  (dir_ / "calls.txt").string() + " ");
    ASSERT_EQ(traced.status, 0) << traced.output;
    const std::string calls = Read(dir_ / "calls.txt");
    long total = 0;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        // "% time  seconds  usecs/call  calls  errors syscall": the calls column of each row.
        std::istringstream f(line);
        std::string a, b, c, d, e;
        if (!(f >> a >> b >> c >> d)) continue;
        if (line.find("statfs") != std::string::npos && line.find("total") == std::string::npos) total += std::stol(d);
    }
    EXPECT_GE(total, 1) << calls;
    EXPECT_LE(total, 8) << calls;
}

}  // namespace
