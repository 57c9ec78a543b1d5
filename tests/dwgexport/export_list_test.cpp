// kshost --export-list: several drawings exported in one call, one process each.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs a shell command with stderr merged into the captured output. status is -1 when the child
// did not exit normally, for example when killed by a signal.
Outcome Shell(const std::string& cmd) {
    Outcome r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(ExportList, EachDrawingGetsASummaryLineAndAnyFailureMakesTheExitNonZero) {
    const fs::path dir = fs::path(testing::TempDir()) / "export_list";
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    const std::string line = R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","p1":[0,0],"p2":[1,1]}]})";
    std::ofstream(dir / "one.json") << line;
    std::ofstream(dir / "two.json") << line;
    // 1e400 is beyond the range of a double, so this drawing fails to load while the others still
    // export.
    std::ofstream(dir / "bad.json") << R"({"format":"orvel-drawing","version":1,"elements":[{"type":"line","p1":[1e400,0]}]})";
    std::ofstream(dir / "a/one.json") << line;
    const std::string run = std::string(KSHOST) + " --export-list --jobs 2 --state " + (dir / "state").string() +
                            " --install " + QTEST_INSTALL_DIR + " -l en " + QTEST_PLUGIN + " " + (dir / "out").string();

    Outcome r = Shell(run + " " + (dir / "one.json").string() + " " + (dir / "bad.json").string() + " " +
                      (dir / "two.json").string());
    // One failed drawing among three makes the whole run exit with status 1.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("one.json: exported to " + (dir / "out/one.dwg").string()), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("two.json: exported to "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("bad.json: failed (exit status 3): kshost: " + (dir / "bad.json").string() +
                            ": elements[0].p1[0]: number out of range (1e400)"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("2 of 3 drawings exported"), std::string::npos) << r.output;
    // Failures on stderr only; the successes on stdout, counted as they end.
    const Outcome quiet =
        Shell("sh -c '" + run + " " + (dir / "bad.json").string() + " " + (dir / "two.json").string() + " 2>/dev/null'");
    EXPECT_EQ(quiet.status, 1) << quiet.output;
    EXPECT_EQ(quiet.output.find("bad.json: failed"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("/2] " + (dir / "two.json").string() + ": exported to "), std::string::npos) << quiet.output;
    EXPECT_GT(fs::file_size(dir / "out/one.dwg"), 0u);
    EXPECT_GT(fs::file_size(dir / "out/two.dwg"), 0u);
    EXPECT_FALSE(fs::exists(dir / "out/bad.dwg"));

    // With no failure the exit status is 0.
    r = Shell(run + " " + (dir / "one.json").string() + " " + (dir / "two.json").string());
    EXPECT_EQ(r.status, 0) << r.output;

    // Two drawings of one name would write one file: refused before anything runs.
    r = Shell(run + " " + (dir / "one.json").string() + " " + (dir / "a/one.json").string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("also named one"), std::string::npos) << r.output;
    fs::remove_all(dir);
}

}  // namespace
