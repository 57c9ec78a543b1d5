// Saves under real faults. Each scenario runs the real kshost with a plug-in over files that
// already exist, with the fault shim preloaded: the Nth call of one file operation (open for
// writing, write, fsync, rename, unlink, mkdir) in the folder under test fails with ENOSPC or
// EIO, for N = 1, 2, ... until the run gets through without the fault firing. After every
// failing run the files hold their old bytes (or, where the failing call came after a file's
// final rename, its complete new bytes), no temporary file is left, the exit status is not 0
// and stderr names the cause. The same with kill -9 right after the Nth call, and on a small
// tmpfs that really fills up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "readback.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Every regular file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
    return files;
}

// Temporary files of a save: ".ks~<pid>.<n>.tmp" and anything else that ends in ".tmp".
std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".ks~", 0) == 0 || name.find(".tmp") != std::string::npos) found.push_back(e.path().string());
    }
    return found;
}

struct Outcome {
    int exit = -1;       // exit status, -1 when killed
    int signal = 0;      // the signal that ended it
    std::string err;     // stderr
    std::string out;     // stdout
    long calls = 0;      // operations the shim counted
    bool fired = false;  // whether the fault happened
};

Outcome Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& work) {
    std::vector<char*> argv;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    for (const auto& e : env) envs.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string err = (work / "stderr.txt").string(), out = (work / "stdout.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome r;
    pid_t pid = 0;
    int status = 0;
    fs::remove(work / "report.txt");
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) r.exit = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.err = ReadFile(err);
    r.out = ReadFile(out);
    std::istringstream report(ReadFile(work / "report.txt"));
    int fired = 0;
    report >> r.calls >> fired;
    r.fired = fired != 0;
    return r;
}

// A drawing of a few elements: its DWG is the "old" file; kPlanBig's is the new one.
constexpr const char* kPlanSmall = R"({"format": "orvel-drawing", "version": 1,
  "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
  "elements": [{"type": "line", "layer": 2, "color": 1, "p1": [10, 20], "p2": [30, 40]}]})";

std::string BigPlan(int lines) {
    std::string e;
    for (int i = 0; i < lines; ++i)
        e += std::string(i ? "," : "") + "{\"type\": \"line\", \"layer\": " + std::to_string(i % 7) + ", \"p1\": [" +
             std::to_string(i) + ", 0], \"p2\": [" + std::to_string(i) + ", 100]}";
    return R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
      "elements": [)" + e + "]}";
}

const char* ErrnoText(int e) { return std::strerror(e); }

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("ks_faults_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(root_);
        install_ = root_ / "install";
        work_ = root_ / "work";
        for (const char* d : {"bin", "CONFIG", "TEMP"}) fs::create_directories(install_ / d);
        fs::create_directories(work_);
        fs::create_directories(root_ / "state");
        fs::copy_file(FT_KSHOST, install_ / "bin" / "kshost");
        fs::copy_file(FT_TEMPLATE, install_ / "CONFIG" / "ACAD.DWG");
        WriteFile(root_ / "small.json", kPlanSmall);
        WriteFile(root_ / "big.json", BigPlan(300));
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(root_);
    }

    std::vector<std::string> Env(const fs::path& faultRoot, const std::string& ops, long n, const char* error,
                                 bool kill = false) const {
        std::vector<std::string> env = {std::string("LD_PRELOAD=") + FT_SHIM,
                                        "KSFAULT_ROOT=" + faultRoot.string(),
                                        "KSFAULT_OPS=" + ops,
                                        "KSFAULT_N=" + std::to_string(n),
                                        std::string("KSFAULT_ERRNO=") + error,
                                        "KSFAULT_REPORT=" + (work_ / "report.txt").string(),
                                        // the scratch file of the export is not ours to test
                                        "TMPDIR=" + work_.string(),
                                        // one date in every run: the new file's bytes are compared
                                        "SOURCE_DATE_EPOCH=1765000000",
                                        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
        if (kill) env.push_back("KSFAULT_KILL=1");
        return env;
    }

    // `env` with the DWG library's temporary file in `tmp` and a memory bound so small
    // (KS_DWG_MEMORY) that the 300 lines of big.json go through that file.
    static std::vector<std::string> Spilling(std::vector<std::string> env, const fs::path& tmp) {
        for (auto& e : env)
            if (e.rfind("TMPDIR=", 0) == 0) e = "TMPDIR=" + tmp.string();
        env.push_back("KS_DWG_MEMORY=1");
        return env;
    }

    // QUARNEX exporting `drawing` to `output` (the StartCmd argument), or with dialog lines.
    Outcome Export(const fs::path& drawing, const fs::path& output, const std::vector<std::string>& env,
                   const std::vector<std::string>& dialogs = {}) {
        json script{{"language", "ja"}, {"events", json::array()}, {"dialogs", dialogs}};
        WriteFile(work_ / "script.json", script.dump());
        std::vector<std::string> args = {(install_ / "bin" / "kshost").string(), FT_QUARNEX, "-d", drawing.string(),
                                         "-s", (work_ / "script.json").string(), "--state", (root_ / "state").string(),
                                         "--install", install_.string()};
        if (!output.empty()) args.insert(args.end(), {"-a", output.string()});
        return Spawn(args, env, work_);
    }

    // The old drawing (small.json) and the new one (big.json) as runs without faults write
    // them to `dwg`; the tests put the old one back before each faulty run.
    void OldAndNew(const fs::path& dwg, std::string* oldBytes, std::string* newBytes) {
        const auto clean = Env(root_ / "nothing", "", 0, "ENOSPC");
        ASSERT_EQ(Export(root_ / "small.json", dwg, clean).exit, 0);
        *oldBytes = ReadFile(dwg);
        ASSERT_EQ(Export(root_ / "big.json", dwg, clean).exit, 0);
        *newBytes = ReadFile(dwg);
    }

    fs::path root_, install_, work_;
};

// What a failing run may leave: every file old, or new where its own save had completed.
void ExpectOldOrNew(const std::map<std::string, std::string>& now, const std::map<std::string, std::string>& old,
                    const std::map<std::string, std::string>& fresh, const std::string& what) {
    for (const auto& [name, bytes] : now) {
        const bool isOld = old.count(name) != 0 && old.at(name) == bytes;
        const bool isNew = fresh.count(name) != 0 && fresh.at(name) == bytes;
        EXPECT_TRUE(isOld || isNew) << what << ": " << name << " is neither its old nor its new content ("
                                    << bytes.size() << " bytes)";
    }
    for (const auto& [name, bytes] : old)
        EXPECT_TRUE(now.count(name) != 0) << what << ": " << name << " is gone";
}

// Export over an existing drawing: the old drawing stays byte for byte until the new one is
// complete; the backup copy, when one was left, is the old drawing too.
TEST_F(Faults, ExportOverAnExistingDrawing) {
    const fs::path out = root_ / "out";
    fs::create_directories(out);
    const fs::path dwg = out / "plan.dwg";
    const auto clean = Env(root_ / "nothing", "", 0, "ENOSPC");
    ASSERT_EQ(Export(root_ / "small.json", dwg, clean).exit, 0);
    const std::string oldBytes = ReadFile(dwg);
    // The new drawing as a run without faults writes it (the writer is deterministic).
    const Outcome reference = Export(root_ / "big.json", dwg, clean);
    ASSERT_EQ(reference.exit, 0) << reference.err;
    const std::string newBytes = ReadFile(dwg);
    ASSERT_NE(oldBytes, newBytes);
    EXPECT_NE(reference.out.find("plan.dwg: 300 entities, " + std::to_string(newBytes.size()) + " bytes"),
              std::string::npos)
        << reference.out;
    std::map<std::string, std::string> old = {{"plan.dwg", oldBytes}};
    std::map<std::string, std::string> fresh = {{"plan.dwg", newBytes}, {"plan.DWK", oldBytes}};

    int failingRuns = 0;
    for (const char* error : {"ENOSPC", "EIO"}) {
        const int code = std::string(error) == "EIO" ? EIO : ENOSPC;
        for (const char* op : {"open", "write", "fsync", "rename", "unlink", "mkdir"}) {
            for (long n = 1;; ++n) {
                ASSERT_LT(n, 200) << "the run never got through";
                fs::remove_all(out);
                fs::create_directories(out);
                WriteFile(dwg, oldBytes);
                const Outcome r = Export(root_ / "big.json", dwg, Env(out, op, n, error));
                const std::string what = std::string(op) + " #" + std::to_string(n) + " " + error;
                if (!r.fired) {
                    // Past the last such call: the export went through.
                    EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
                    EXPECT_EQ(ReadFile(dwg), newBytes) << what;
                    EXPECT_FALSE(fs::exists(out / "plan.DWK")) << what;
                    break;
                }
                if (r.exit == 0) {
                    // Only the flush of the folder after the final rename may fail without
                    // failing the save: the new drawing is complete by then.
                    EXPECT_EQ(ReadFile(dwg), newBytes) << what;
                    EXPECT_FALSE(fs::exists(out / "plan.DWK")) << what;
                    EXPECT_EQ(Temporaries(out), std::vector<std::string>{}) << what;
                    continue;
                }
                ++failingRuns;
                EXPECT_EQ(r.exit, 6) << what << "\n" << r.err;
                EXPECT_NE(r.err.find(ErrnoText(code)), std::string::npos) << what << ": the cause is not named\n" << r.err;
                EXPECT_NE(r.err.find("the command failed"), std::string::npos) << what << "\n" << r.err;
                EXPECT_EQ(r.out, "") << what;
                ExpectOldOrNew(Snapshot(out), old, fresh, what);
                EXPECT_EQ(Temporaries(out), std::vector<std::string>{}) << what;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(failingRuns, 10);
}

// The DWG library's temporary file of encoded entities: its open or its Nth write failing
// with ENOSPC or EIO stops the export with one message and exit 6 naming the cause; the old
// drawing stays, nothing is left in either folder. A run the fault does not reach writes
// the drawing byte for byte as an export that never used the temporary file.
TEST_F(Faults, TheTemporaryFileOfTheEncodedEntities) {
    const fs::path out = root_ / "out", tmp = root_ / "spill";
    fs::create_directories(out);
    const fs::path dwg = out / "plan.dwg";
    std::string oldBytes, newBytes;
    ASSERT_NO_FATAL_FAILURE(OldAndNew(dwg, &oldBytes, &newBytes));

    int failingRuns = 0;
    for (const char* error : {"ENOSPC", "EIO"}) {
        const int code = std::string(error) == "EIO" ? EIO : ENOSPC;
        for (const char* op : {"open", "write"}) {
            for (long n = 1;; ++n) {
                ASSERT_LT(n, 200) << "the run never got through";
                fs::remove_all(out);
                fs::remove_all(tmp);
                fs::create_directories(out);
                fs::create_directories(tmp);
                WriteFile(dwg, oldBytes);
                const Outcome r = Export(root_ / "big.json", dwg, Spilling(Env(tmp, op, n, error), tmp));
                const std::string what = std::string(op) + " #" + std::to_string(n) + " " + error;
                EXPECT_TRUE(fs::is_empty(tmp)) << what;
                EXPECT_EQ(Temporaries(out), std::vector<std::string>{}) << what;
                if (!r.fired || r.exit == 0) {
                    // Past the last such call, or a call whose failure the export may pass
                    // over (the scratch file of the database).
                    EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
                    EXPECT_EQ(ReadFile(dwg), newBytes) << what;
                    if (!r.fired) break;
                    continue;
                }
                ++failingRuns;
                EXPECT_EQ(r.exit, 6) << what << "\n" << r.err;
                EXPECT_NE(r.err.find(ErrnoText(code)), std::string::npos) << what << ": the cause is not named\n" << r.err;
                EXPECT_NE(r.err.find("temporary file of the drawing's entities"), std::string::npos) << what << "\n" << r.err;
                std::size_t boxes = 0;
                for (std::size_t at = r.err.find("message box"); at != std::string::npos; at = r.err.find("message box", at + 1))
                    ++boxes;
                EXPECT_EQ(boxes, 1u) << what << "\n" << r.err;
                EXPECT_EQ(ReadFile(dwg), oldBytes) << what;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GE(failingRuns, 4);
}

// The settings saved from the line-end dialog: KELPIE.INI and DWGOPT.INI, each old or new.
TEST_F(Faults, SettingsSave) {
    const fs::path config = install_ / "CONFIG";
    // Old settings: a file of the right size with a colour of its own.
    std::string ini(7816, '\0');
    const std::int32_t colour = 33;
    std::memcpy(ini.data() + 7716 + 4, &colour, 4);
    WriteFile(config / "KELPIE.INI", ini);
    WriteFile(config / "DWGOPT.INI", "[TERM9]\r\nLEN=5.0\r\nANG=15.0\r\n");
    const std::vector<std::string> dialogs = {
        "dialog SAVEDWGDLG click 1230", "dialog DIALOGBOX_2 click 1003", "dialog DIALOGBOX24 type 1020 7.5",
        "dialog DIALOGBOX24 select 1036 片矢印", "dialog DIALOGBOX24 type 1020 6.5", "dialog DIALOGBOX24 click 1019",
        "dialog DIALOGBOX24 click 2", "dialog DIALOGBOX_2 click 2", "dialog SAVEDWGDLG click 2"};
    const auto old = Snapshot(config);
    const Outcome reference = Export(root_ / "small.json", "", Env(root_ / "nothing", "", 0, "ENOSPC"), dialogs);
    ASSERT_EQ(reference.exit, 0) << reference.err;
    const auto fresh = Snapshot(config);
    ASSERT_NE(fresh.at("KELPIE.INI"), ini);
    ASSERT_NE(fresh.at("DWGOPT.INI"), old.at("DWGOPT.INI"));

    int failingRuns = 0;
    for (const char* error : {"ENOSPC", "EIO"}) {
        const int code = std::string(error) == "EIO" ? EIO : ENOSPC;
        for (const char* op : {"open", "write", "fsync", "rename", "unlink", "mkdir"}) {
            for (long n = 1;; ++n) {
                ASSERT_LT(n, 200);
                for (const auto& [name, bytes] : old) WriteFile(config / name, bytes);
                const Outcome r = Export(root_ / "small.json", "", Env(config, op, n, error), dialogs);
                const std::string what = std::string(op) + " #" + std::to_string(n) + " " + error;
                if (!r.fired) {
                    EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
                    EXPECT_EQ(Snapshot(config), fresh) << what;
                    break;
                }
                if (r.exit == 0) {  // the folder flush after the last rename (see above)
                    EXPECT_EQ(Snapshot(config), fresh) << what;
                    continue;
                }
                ++failingRuns;
                EXPECT_EQ(r.exit, 6) << what << "\n" << r.err;
                EXPECT_NE(r.err.find("not saved"), std::string::npos) << what << "\n" << r.err;
                EXPECT_NE(r.err.find(ErrnoText(code)), std::string::npos) << what << "\n" << r.err;
                ExpectOldOrNew(Snapshot(config), old, fresh, what);
                EXPECT_EQ(Temporaries(config), std::vector<std::string>{}) << what;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(failingRuns, 6);
}

// kshost -o, -t and the parameter store, with the test command.
TEST_F(Faults, DrawingTranscriptAndParameterSave) {
    const fs::path dir = root_ / "results";
    fs::create_directories(dir / "state");
    WriteFile(root_ / "drawing.json", R"({"format":"orvel-drawing","version":1,"elements":[
        {"id":"a","type":"line","p1":[0,0],"p2":[10,0]}]})");
    WriteFile(work_ / "script.json", R"({"events":[{"pbox":{"id":1,"value":0}}, "end"]})");
    const std::vector<std::string> args = {FT_KSHOST, FT_KSTEST, "-d", (root_ / "drawing.json").string(),
                                           "-s", (work_ / "script.json").string(), "-o", (dir / "out.json").string(),
                                           "-t", (dir / "t.json").string(), "--state", (dir / "state").string()};
    auto setOld = [&] {
        WriteFile(dir / "out.json", "old drawing");
        WriteFile(dir / "t.json", "old transcript");
        WriteFile(dir / "state" / "params.json", "{\"KsTest\": {\"テストモード\": \"1\"}}\n");
    };
    setOld();
    const auto old = Snapshot(dir);
    const Outcome reference = Spawn(args, Env(root_ / "nothing", "", 0, "ENOSPC"), work_);
    ASSERT_EQ(reference.exit, 0) << reference.err;
    EXPECT_NE(reference.out.find("done in"), std::string::npos) << reference.out;
    auto fresh = Snapshot(dir);
    for (const char* f : {"out.json", "state/params.json"}) ASSERT_NE(fresh.at(f), old.at(f)) << f;
    // The transcript is not the same twice (it is not compared byte for byte): it must be
    // the old one or a complete JSON list.
    fresh.erase("t.json");

    int failingRuns = 0;
    for (const char* error : {"ENOSPC", "EIO"}) {
        const int code = std::string(error) == "EIO" ? EIO : ENOSPC;
        for (const char* op : {"open", "write", "fsync", "rename", "unlink", "mkdir"}) {
            for (long n = 1;; ++n) {
                ASSERT_LT(n, 200);
                setOld();
                const Outcome r = Spawn(args, Env(dir, op, n, error), work_);
                const std::string what = std::string(op) + " #" + std::to_string(n) + " " + error;
                auto now = Snapshot(dir);
                const std::string transcript = now["t.json"];
                now.erase("t.json");
                EXPECT_TRUE(transcript == "old transcript" || json::parse(transcript, nullptr, false).is_array())
                    << what << ": " << transcript.substr(0, 200);
                if (!r.fired) {
                    EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
                    EXPECT_EQ(now, fresh) << what;
                    break;
                }
                if (r.exit == 0) {  // the folder flush after the last rename (see above)
                    EXPECT_EQ(now, fresh) << what;
                    continue;
                }
                ++failingRuns;
                EXPECT_NE(r.err.find(ErrnoText(code)), std::string::npos) << what << "\n" << r.err;
                auto oldNoTranscript = old;
                oldNoTranscript.erase("t.json");
                ExpectOldOrNew(now, oldNoTranscript, fresh, what);
                EXPECT_EQ(Temporaries(dir), std::vector<std::string>{}) << what;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(failingRuns, 6);
}

// A drawing of several megabytes saved by kshost -o: its blocks are written by a second
// thread, past the page cache where the disk takes it. A failing open, write, flush or
// rename leaves the old drawing and no temporary file; kill -9 after any file operation
// leaves the old drawing or the complete new one, and the next save sweeps the leftovers.
TEST_F(Faults, LargeDrawingSave) {
    const fs::path dir = root_ / "results";
    fs::create_directories(dir);
    WriteFile(root_ / "drawing.json", BigPlan(70000));
    WriteFile(work_ / "script.json", R"({"events":["end"]})");
    const std::vector<std::string> args = {FT_KSHOST, FT_KSTEST, "-d", (root_ / "drawing.json").string(),
                                           "-s", (work_ / "script.json").string(), "-o", (dir / "out.json").string(),
                                           "--state", (root_ / "state").string()};
    const fs::path out = dir / "out.json";
    WriteFile(out, "old drawing");
    const Outcome reference = Spawn(args, Env(root_ / "nothing", "", 0, "ENOSPC"), work_);
    ASSERT_EQ(reference.exit, 0) << reference.err;
    const std::string fresh = ReadFile(out);
    ASSERT_GT(fresh.size(), 8u << 20) << "the drawing must span several of the save's blocks";
    ASSERT_TRUE(json::parse(fresh, nullptr, false).is_object());

    int failingRuns = 0;
    for (const char* error : {"ENOSPC", "EIO"}) {
        const int code = std::string(error) == "EIO" ? EIO : ENOSPC;
        for (const char* op : {"open", "write", "fsync", "rename"}) {
            for (long n = 1;; ++n) {
                ASSERT_LT(n, 100);
                WriteFile(out, "old drawing");
                const Outcome r = Spawn(args, Env(dir, op, n, error), work_);
                const std::string what = std::string(op) + " #" + std::to_string(n) + " " + error;
                const std::string now = ReadFile(out);
                if (!r.fired || r.exit == 0) {  // not reached, or the folder flush after the rename
                    EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
                    EXPECT_TRUE(now == fresh) << what << ": " << now.size() << " bytes";
                    if (!r.fired) break;
                    continue;
                }
                ++failingRuns;
                EXPECT_NE(r.err.find(ErrnoText(code)), std::string::npos) << what << "\n" << r.err;
                EXPECT_EQ(now, "old drawing") << what;
                EXPECT_EQ(Temporaries(dir), std::vector<std::string>{}) << what;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(failingRuns, 8);

    int kills = 0;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 100);
        WriteFile(out, "old drawing");
        const Outcome r = Spawn(args, Env(dir, "open,write,fsync,rename,unlink", n, "0", true), work_);
        const std::string what = "killed after operation #" + std::to_string(n);
        const std::string now = ReadFile(out);
        if (!r.fired) {
            EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
            EXPECT_TRUE(now == fresh) << what;
            break;
        }
        ++kills;
        EXPECT_EQ(r.signal, SIGKILL) << what;
        EXPECT_TRUE(now == "old drawing" || now == fresh) << what << ": the drawing's name holds " << now.size()
                                                          << " bytes";
        const Outcome again = Spawn(args, Env(root_ / "nothing", "", 0, "ENOSPC"), work_);
        EXPECT_EQ(again.exit, 0) << what << "\n" << again.err;
        EXPECT_TRUE(ReadFile(out) == fresh) << what;
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{}) << what;
        if (HasFailure()) return;
    }
    EXPECT_GT(kills, 4);
}

// kill -9 right after the Nth file operation of an export over an existing drawing: the
// drawing's name holds the complete old or the complete new drawing; a later export removes
// the temporary file the killed one left.
TEST_F(Faults, KilledExport) {
    const fs::path out = root_ / "out";
    fs::create_directories(out);
    const fs::path dwg = out / "plan.dwg";
    const auto clean = Env(root_ / "nothing", "", 0, "ENOSPC");
    std::string oldBytes, newBytes;
    ASSERT_NO_FATAL_FAILURE(OldAndNew(dwg, &oldBytes, &newBytes));

    int kills = 0;
    bool sawOld = false, sawNew = false;
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 500);
        fs::remove_all(out);
        fs::create_directories(out);
        WriteFile(dwg, oldBytes);
        const Outcome r = Export(root_ / "big.json", dwg, Env(out, "open,write,fsync,rename,unlink,mkdir", n, "0", true));
        const std::string what = "killed after operation #" + std::to_string(n);
        if (!r.fired) {
            EXPECT_EQ(r.exit, 0) << what << "\n" << r.err;
            EXPECT_EQ(ReadFile(dwg), newBytes);
            break;
        }
        ++kills;
        EXPECT_EQ(r.signal, SIGKILL) << what;
        const std::string now = ReadFile(dwg);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << what << ": the drawing's name holds " << now.size() << " bytes";
        sawOld = sawOld || now == oldBytes;
        sawNew = sawNew || now == newBytes;
        if (fs::exists(out / "plan.DWK")) {
            EXPECT_EQ(ReadFile(out / "plan.DWK"), oldBytes) << what;
        }
        // The export's scratch file has no name: nothing of it stays in TMPDIR.
        for (const auto& e : fs::directory_iterator(work_))
            EXPECT_NE(e.path().filename().string().rfind("DWG", 0), 0u) << what << ": " << e.path();
        // The next export (a different process) finishes the job and sweeps the leftovers.
        const Outcome again = Export(root_ / "big.json", dwg, clean);
        EXPECT_EQ(again.exit, 0) << what << "\n" << again.err;
        EXPECT_EQ(ReadFile(dwg), newBytes) << what;
        EXPECT_EQ(Temporaries(out), std::vector<std::string>{}) << what;
        if (HasFailure()) return;
    }
    EXPECT_GT(kills, 5);
    EXPECT_TRUE(sawOld && sawNew);
}

// A tmpfs that really fills up: from no free space at all up to enough, every run either
// writes the complete new drawing or leaves the old one, with a non-zero exit that says so.
class SmallDisk : public Faults {
protected:
    void SetUp() override {
        Faults::SetUp();
        disk_ = root_ / "disk";
        fs::create_directories(disk_);
        if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs can be mounted only as root; the real full disk is not tried";
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "mount -t tmpfs is not permitted here (" << std::strerror(errno)
                         << "); the real full disk is not tried";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(disk_.c_str(), MNT_DETACH);
        Faults::TearDown();
    }
    // Fills the disk, then frees `keep` bytes of it.
    void Fill(std::size_t keep) {
        const fs::path filler = disk_ / "filler";
        fs::remove(filler);
        {
            std::ofstream f(filler, std::ios::binary);
            const std::string block(4096, 'x');
            while (f.write(block.data(), block.size())) {
            }
        }
        const auto size = fs::file_size(filler);
        fs::resize_file(filler, size > keep ? size - keep : 0);
    }
    fs::path disk_;
    bool mounted_ = false;
};

TEST_F(SmallDisk, ExportOnAFullDisk) {
    const fs::path dwg = disk_ / "plan.dwg";
    const auto clean = Env(root_ / "nothing", "", 0, "ENOSPC");
    std::string oldBytes, newBytes;
    ASSERT_NO_FATAL_FAILURE(OldAndNew(dwg, &oldBytes, &newBytes));
    ASSERT_LT(oldBytes.size() + newBytes.size(), 200000u) << "the drawings must fit the small disk";

    int full = 0;
    for (std::size_t keep = 0;; keep += 4096) {
        ASSERT_LT(keep, 256u * 1024);
        fs::remove(disk_ / "plan.DWK");
        WriteFile(dwg, oldBytes);
        Fill(keep);
        const Outcome r = Export(root_ / "big.json", dwg, clean);
        const std::string what = std::to_string(keep) + " bytes free";
        if (r.exit == 0) {
            EXPECT_EQ(ReadFile(dwg), newBytes) << what;
            EXPECT_FALSE(fs::exists(disk_ / "plan.DWK")) << what;
            break;
        }
        ++full;
        EXPECT_EQ(r.exit, 6) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(ErrnoText(ENOSPC)), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(ReadFile(dwg), oldBytes) << what;
        if (fs::exists(disk_ / "plan.DWK")) {
            EXPECT_EQ(ReadFile(disk_ / "plan.DWK"), oldBytes) << what;
        }
        EXPECT_EQ(Temporaries(disk_), std::vector<std::string>{}) << what;
        if (HasFailure()) return;
    }
    EXPECT_GT(full, 2);
}

// The DWG library's temporary folder on the small disk (the drawing goes elsewhere): from
// no free space up to enough, a run either writes the drawing whole or stops with exit 6
// naming the full disk, the old drawing in place and the small disk as it was.
TEST_F(SmallDisk, TheTemporaryFolderOnAFullDisk) {
    const fs::path out = root_ / "out";
    fs::create_directories(out);
    const fs::path dwg = out / "plan.dwg";
    const auto clean = Env(root_ / "nothing", "", 0, "ENOSPC");
    std::string oldBytes, newBytes;
    ASSERT_NO_FATAL_FAILURE(OldAndNew(dwg, &oldBytes, &newBytes));

    int full = 0;
    for (std::size_t keep = 0;; keep += 4096) {
        ASSERT_LT(keep, 256u * 1024);
        WriteFile(dwg, oldBytes);
        Fill(keep);
        const auto filler = fs::file_size(disk_ / "filler");
        const Outcome r = Export(root_ / "big.json", dwg, Spilling(clean, disk_));
        const std::string what = std::to_string(keep) + " bytes free";
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(disk_)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"filler"}) << what;
        EXPECT_EQ(fs::file_size(disk_ / "filler"), filler) << what;
        EXPECT_EQ(Temporaries(out), std::vector<std::string>{}) << what;
        if (r.exit == 0) {
            EXPECT_EQ(ReadFile(dwg), newBytes) << what;
            break;
        }
        ++full;
        EXPECT_EQ(r.exit, 6) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(ErrnoText(ENOSPC)), std::string::npos) << what << "\n" << r.err;
        EXPECT_EQ(ReadFile(dwg), oldBytes) << what;
        if (HasFailure()) return;
    }
    EXPECT_GT(full, 0);
}

TEST_F(SmallDisk, DrawingAndParametersOnAFullDisk) {
    fs::create_directories(disk_ / "state");
    WriteFile(root_ / "drawing.json", BigPlan(200));
    WriteFile(work_ / "script.json", R"({"events":[{"pbox":{"id":1,"value":0}}, "end"]})");
    const std::vector<std::string> args = {FT_KSHOST, FT_KSTEST, "-d", (root_ / "drawing.json").string(),
                                           "-s", (work_ / "script.json").string(), "-o", (disk_ / "out.json").string(),
                                           "--state", (disk_ / "state").string()};
    const std::string oldParams = "{\"KsTest\": {\"テストモード\": \"1\"}}\n";
    int full = 0;
    for (std::size_t keep = 0;; keep += 4096) {
        ASSERT_LT(keep, 256u * 1024);
        WriteFile(disk_ / "out.json", "old drawing");
        WriteFile(disk_ / "state" / "params.json", oldParams);
        Fill(keep);
        const Outcome r = Spawn(args, {}, work_);
        const std::string what = std::to_string(keep) + " bytes free";
        const std::string drawing = ReadFile(disk_ / "out.json");
        const std::string params = ReadFile(disk_ / "state" / "params.json");
        EXPECT_TRUE(drawing == "old drawing" || json::parse(drawing, nullptr, false).is_object()) << what;
        EXPECT_TRUE(params == oldParams || json::parse(params, nullptr, false).is_object()) << what;
        EXPECT_EQ(Temporaries(disk_), std::vector<std::string>{}) << what;
        if (r.exit == 0) {
            EXPECT_NE(drawing, "old drawing");
            EXPECT_NE(params, oldParams);
            break;
        }
        ++full;
        EXPECT_NE(r.err.find(ErrnoText(ENOSPC)), std::string::npos) << what << "\n" << r.err;
        if (HasFailure()) return;
    }
    EXPECT_GT(full, 0);
}

}  // namespace
