// Progress of long host work on the terminal: loading a large drawing and the export's
// walk through it report percent done when standard error is a terminal (here a pseudo
// terminal from script(1)), and nothing when it is a pipe or file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Output(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = pclose(p);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

TEST(Progress, PercentOnTheTerminalOnlyForLargeWork) {
    const fs::path dir = fs::path(testing::TempDir()) / "progress";
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream d(dir / "large.json");
        d << R"({"format":"orvel-drawing","version":1,"elements":[)";
        for (int i = 0; i < 50000; ++i)
            d << (i ? "," : "") << R"({"type":"line","p1":[0,)" << i % 300 << R"(],"p2":[10,0]})";
        d << "]}";
    }
    const std::string run = std::string(KSHOST) + " " + QTEST_PLUGIN + " -d " + (dir / "large.json").string() +
                            " --state " + (dir / "state").string() + " --install " + QTEST_INSTALL_DIR + " -l en -a " +
                            (dir / "large.dwg").string();
    int status = -1;
    if (Output("command -v script", &status).empty()) GTEST_SKIP() << "script(1) not installed: no terminal to test on";
    const std::string tty = Output("script -qec '" + run + "' /dev/null", &status);
    EXPECT_EQ(status, 0) << tty;
    EXPECT_NE(tty.find("kshost: loading " + (dir / "large.json").string() + ": 0%"), std::string::npos) << tty;
    EXPECT_NE(tty.find("kshost: loading " + (dir / "large.json").string() + ": 100%"), std::string::npos) << tty;
    EXPECT_NE(tty.find("kshost: working through the drawing: 100%"), std::string::npos) << tty;

    const std::string piped = Output(run, &status);
    EXPECT_EQ(status, 0) << piped;
    EXPECT_EQ(piped.find('%'), std::string::npos) << piped;

    // A large drawing refused at its last element: the load's line ends where it stood,
    // never at 100, and the run fails.
    {
        std::ofstream d(dir / "bad.json");
        d << R"({"format":"orvel-drawing","version":1,"elements":[)";
        for (int i = 0; i < 50000; ++i)
            d << R"({"type":"line","p1":[0,)" << i % 300 << R"(],"p2":[10,0]},)";
        d << R"({"type":"line","p1":[0,0],"p2":[10,"x"]}]})";
    }
    const std::string bad_run = std::string(KSHOST) + " " + QTEST_PLUGIN + " -d " + (dir / "bad.json").string() +
                                " --state " + (dir / "state").string() + " --install " + QTEST_INSTALL_DIR +
                                " -l en -a " + (dir / "bad.dwg").string();
    const std::string refused = Output("script -qec '" + bad_run + "' /dev/null", &status);
    EXPECT_NE(status, 0) << refused;
    EXPECT_EQ(refused.find("100%"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(dir / "bad.dwg"));
    fs::remove_all(dir);
}

}  // namespace
