// The plug-in skeleton and the host, driven through the kshost runner with the test
// command KSTEST (tests/host/plugin): registration, the persisted parameter, events.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "framework/host_interface.h"
#include "framework/plugin.h"
#include "kslib/host.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr
    json transcript;
    json drawing;
};

class Runner : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("kshost_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        Write("drawing.json", R"({"format":"orvel-drawing","version":1,"elements":[
            {"id":"a","type":"line","p1":[0,0],"p2":[10,0]}]})");
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    Outcome Kshost(const std::string& script, const std::string& extra = "", const std::string& plugin = KSTEST_PLUGIN) {
        Write("script.json", script);
        fs::remove(dir_ / "t.json");
        fs::remove(dir_ / "out.json");
        const std::string cmd = std::string(KSHOST) + " " + plugin + " -d " + (dir_ / "drawing.json").string() +
                                " -s " + (dir_ / "script.json").string() + " -o " + (dir_ / "out.json").string() +
                                " -t " + (dir_ / "t.json").string() + " --state " + (dir_ / "state").string() + " " +
                                extra + " 2>&1";
        Outcome r;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (fs::exists(dir_ / "t.json")) r.transcript = json::parse(Read("t.json"));
        if (fs::exists(dir_ / "out.json")) r.drawing = json::parse(Read("out.json"));
        return r;
    }
    json Params() { return fs::exists(dir_ / "state/params.json") ? json::parse(Read("state/params.json")) : json(); }
    static std::vector<json> Calls(const Outcome& r, const std::string& call) {
        std::vector<json> v;
        for (const auto& e : r.transcript)
            if (e["call"] == call) v.push_back(e);
        return v;
    }
    fs::path dir_;
};

TEST_F(Runner, RegistersAndStoresTheParameterForTheNextRun) {
    const Outcome first = Kshost(R"({"events":[{"pbox":{"id":1,"value":0}}, "end"]})");
    ASSERT_EQ(first.status, 0) << first.output;
    const auto reg = Calls(first, "KsSetPara");
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg[0]["module_known"], true);  // word 29 holds the module handle
    EXPECT_EQ(reg[0]["hwnd"], kshost::HostWindow());
    // First run: nothing stored, the default "1"; the host asks for the store at the end.
    EXPECT_EQ(Calls(first, "KsCmdParaGet")[0]["stored"], false);
    EXPECT_EQ(Calls(first, "KsCmdParaGet")[0]["value"], "1");
    EXPECT_EQ(Params()["KsTest"]["テストモード"], "0");
    // Second run: the stored mode is offered on the property box.
    const Outcome second = Kshost(R"({"events":["end"]})");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(Calls(second, "KsCmdParaGet")[0]["stored"], true);
    EXPECT_EQ(Calls(second, "KsSET_PBOX_RBTN")[0]["value"], 0);
    // Under the English interface the Japanese key is not found: the default applies.
    const Outcome english = Kshost(R"({"language":"en","events":["end"]})", "--no-save-parameters");
    EXPECT_EQ(Calls(english, "KsCmdParaGet")[0]["key"], "TestMode");
    EXPECT_EQ(Calls(english, "KsCmdParaGet")[0]["stored"], false);
    EXPECT_EQ(Calls(english, "KsSET_PBOX_RBTN")[0]["value"], 1);
    EXPECT_FALSE(Params()["KsTest"].contains("TestMode"));
}

TEST_F(Runner, ParameterStoreThatCannotBeWrittenIsSaidOnce) {
    // The state "folder" is a file: the parameter store cannot be written. The command's
    // failure names it once, and kshost exits non-zero.
    Write("state", "not a folder");
    const Outcome r = Kshost(R"({"events":[{"pbox":{"id":1,"value":0}}, "end"]})");
    EXPECT_NE(r.status, 0) << r.output;
    std::size_t count = 0;
    for (std::size_t at = r.output.find("parameter store"); at != std::string::npos;
         at = r.output.find("parameter store", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << r.output;
    EXPECT_NE(r.output.find("kshost: the command failed: parameter store"), std::string::npos) << r.output;
}

TEST_F(Runner, SaveParameterMidInputStoresAndChangesNothingElse) {
    // Mode 0 draws a line; the host will not ask for the store at the end.
    const Outcome r = Kshost(R"({"events":[{"pbox":{"id":1,"value":0}}, {"point":[1,2]}, "savepara", {"event":4},
                                       {"point":[5,6]}, "back"]})",
                         "--no-save-parameters");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Params()["KsTest"]["テストモード"], "0");
    EXPECT_EQ(Calls(r, "KsCmdParaSet").size(), 1u);
    // The input went on from the first point: the line runs from (1, 2) to (5, 6), and
    // the prompt after the store and after the unknown event 4 is still the second one.
    const auto apd = Calls(r, "KsAPD_ELEMENT");
    ASSERT_EQ(apd.size(), 1u);
    EXPECT_EQ(apd[0]["record"]["p1"], json({1.0, 2.0}));
    EXPECT_EQ(apd[0]["record"]["p2"], json({5.0, 6.0}));
    std::vector<int> prompts;
    for (const auto& p : Calls(r, "prompt")) prompts.push_back(p["id"]);
    EXPECT_EQ(prompts, (std::vector<int>{1, 1, 2, 2, 2, 1}));
    // The drawing written at the end holds the new line after the old one.
    ASSERT_EQ(r.drawing["elements"].size(), 2u);
    EXPECT_EQ(r.drawing["elements"][1]["p2"], json({5.0, 6.0}));
    // The rubber band followed the cursor to the second point.
    const auto rubber = Calls(r, "rubber band");
    ASSERT_FALSE(rubber.empty());
    EXPECT_EQ(rubber.back()["elements"][0]["p2"], json({5.0, 6.0}));
    EXPECT_EQ(rubber.back()["elements"][0]["color"], 3);
}

TEST_F(Runner, ScriptRunningOutEndsTheCommand) {
    const Outcome r = Kshost(R"({"events":[{"point":[1,1]}, {"pick":"a"}]})");
    ASSERT_EQ(r.status, 0) << r.output;
    // The pick was not requested by the mask, so it was skipped; then KSEV_END.
    EXPECT_EQ(Calls(r, "event skipped").size(), 1u);
    const auto events = Calls(r, "event");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["code"], KSEV_END);
    EXPECT_EQ(events.back()["why"], "script exhausted");
    EXPECT_EQ(Calls(r, "StartCmd returned")[0]["result"], 0);
    EXPECT_EQ(Calls(r, "VwCmdSaveFg")[0]["result"], 1);
    EXPECT_TRUE(Calls(r, "fault").empty()) << r.transcript.dump();
}

TEST_F(Runner, ArgumentOf255CharactersArrivesWhole) {
    const std::string arg(255, 'x');
    const Outcome r = Kshost(R"({"argument":")" + arg + R"(","events":[]})");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Calls(r, "message")[0]["text"], arg);
    const Outcome empty = Kshost(R"({"events":[]})");
    EXPECT_EQ(Calls(empty, "message")[0]["text"], "");
    const Outcome too_long = Kshost(R"({"argument":")" + arg + R"(x","events":[]})");
    EXPECT_EQ(too_long.status, 4);
    EXPECT_NE(too_long.output.find("longer than 255"), std::string::npos) << too_long.output;
}

TEST_F(Runner, BadInputGivesAClearMessageAndNonZeroExit) {
    struct Case {
        std::string script, extra, plugin;
        int status;
        std::string message;
    } cases[] = {
        {R"({"events":[]})", "", std::string(KSTEST_DIR) + "/MISSING.so", 4, "MISSING.so: cannot load the plug-in"},
        {R"({"events":[]})", "", NOSTART_PLUGIN, 4, "exports no StartCmd"},
        {R"({"events":[{"point":[1]}]})", "", KSTEST_PLUGIN, 3, "script.json: events[0].point: expected [x, y]"},
        {R"({"events":["jump"]})", "", KSTEST_PLUGIN, 3, "events[0]: unknown step \"jump\""},
        {R"({"events":[{"pick":"ghost"}]})", "", KSTEST_PLUGIN, 3, "no element \"ghost\""},
        {R"({"events":)", "", KSTEST_PLUGIN, 3, "script.json: "},
        // a key given twice, in the script and in one of its steps
        {R"({"events":[],"events":["end"]})", "", KSTEST_PLUGIN, 3, "script.json: key \"events\" given twice"},
        {R"({"events":[{"point":[1,2],"point":[3,4]}]})", "", KSTEST_PLUGIN, 3,
         "script.json: events[0]: key \"point\" given twice"},
        // checked before any window opens: a missing folder is not a script that does not fit
        {R"({"events":[]})", "--window --shots /nonexistent-shots", KSTEST_PLUGIN, 2,
         "--shots: the folder /nonexistent-shots does not exist"},
        {R"({"events":[]})", "", KSTEST_PLUGIN, 3, "drawing.json: cannot open the drawing"},
        {R"({"events":[]})", "--bogus", KSTEST_PLUGIN, 2, "bogus"},
        {R"({"events":[{"select":["ghost"]}]})", "", KSTEST_PLUGIN, 3, "events[0].select: no element \"ghost\""},
        {R"({"events":[]})", "", KSTEST_PLUGIN, 3, "drawing.json: this is a DWG file"},
    };
    const std::string drawing = Read("drawing.json");
    for (const auto& c : cases) {
        const bool no_drawing = c.message.find("cannot open the drawing") != std::string::npos;
        if (no_drawing) fs::remove(dir_ / "drawing.json");
        if (c.message.find("DWG file") != std::string::npos) Write("drawing.json", std::string("AC1012\0\0\0", 9));
        const Outcome r = Kshost(c.script, c.extra, c.plugin);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        Write("drawing.json", drawing);
    }
}

TEST(ModuleEntry, OnlyProcessAttachStoresTheHandle) {
    kshost::ResetSession();
    const fs::path state = fs::path(testing::TempDir()) / "module_entry_state";
    fs::remove_all(state);
    kshost::SetFolders(state.string(), "");
    std::string error;
    const std::uint32_t module = kshost::LoadModule(KSTEST_PLUGIN, &error);
    ASSERT_NE(module, 0u) << error;
    using Entry = std::int32_t (*)(std::uint32_t, std::uint32_t);
    auto entry = reinterpret_cast<Entry>(kshost::ModuleSymbol(module, "KsModuleEntry"));
    ASSERT_NE(entry, nullptr);
    for (std::uint32_t reason : {KS_THREAD_ATTACH, KS_THREAD_DETACH, KS_PROCESS_DETACH})
        EXPECT_EQ(entry(module + 1000, reason), 1);
    ASSERT_TRUE(kshost::SetScript(R"({"events":[]})", "empty", &error)) << error;
    for (int run = 0; run < 2; ++run) {  // two commands one after the other
        ASSERT_TRUE(kshost::RunCommand(module, "", &error)) << error;
        const json t = json::parse(kshost::TranscriptText());
        int registrations = 0;
        for (const auto& e : t)
            if (e["call"] == "KsSetPara") {
                EXPECT_EQ(e["module"], module);
                ++registrations;
            }
        EXPECT_EQ(registrations, run + 1);
    }
    kshost::UnloadModule(module);
    kshost::ResetSession();
}

}  // namespace
