// Hostile drawings and event scripts through the kshost runner: each is refused with exit
// status 3 and a message naming the file, the element and the field, never an abort or
// a stack overflow. The fixtures and what each guards: tests/host/data/hostile/README.
// Also the drawing's own tolerances and how the runner's options override them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/host_interface.h"
#include "kslib/host.h"

namespace fs = std::filesystem;

namespace {

// Every fixture path is built from KS_HOST_TEST_DATA, so the cases below name only file names.
const std::string kData = std::string(KS_HOST_TEST_DATA) + "/hostile/";

// Result of one runner process: its decoded status and everything it printed.
struct Outcome {
    int status = -1;  // exit status, or -signal when killed
    std::string output;
};

// Runs the kshost runner with the test plug-in and a state folder under the test temp folder;
// "2>&1" folds stderr into the captured text so one search finds the message wherever it was
// printed.
Outcome Kshost(const std::string& args) {
    const fs::path state = fs::path(testing::TempDir()) / "hostile_state";
    const std::string cmd = std::string(KSHOST) + " " + KSTEST_PLUGIN + " --state " + state.string() + " " + args + " 2>&1";
    Outcome r;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = pclose(p);
    // pclose returns a wait status: a normal exit gives its code, a killed run gives the negated
    // signal (an abort, signal 6, gives -6 and fails the check for 3), anything else -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? -WTERMSIG(st) : -1);
    return r;
}

// The stream is a temporary, so the file is flushed and closed at the end of this statement,
// before the runner reads it; binary mode writes the bytes exactly as given.
std::string Temp(const std::string& name, const std::string& text) {
    const fs::path p = fs::path(testing::TempDir()) / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
}

// One fixture: its file, whether it goes in as an event script (-s) or a drawing (-d), and the
// message text expected after the path.
struct Case {
    const char* file;
    bool script;
    const char* message;  // after "<file>: "
};

// Each fixture must end with status 3, print its full path and print the message naming the
// element and field.
TEST(Hostile, FixturesAreRefusedWithFileElementAndField) {
    const Case cases[] = {
        {"number_overflow.json", false, "elements[1].ratio: number out of range (1e400)"},
        {"number_overflow_negative.json", false, "elements[0].p1[0]: number out of range (-1e999)"},
        {"integer_beyond_field.json", false, "elements[0].layer: expected a whole number 0..65535"},
        {"tolerance_out_of_range.json", false, ".header.tolerances.eps: expected a length from 1e-09 to 10"},
        {"groups_33_deep.json", false, ".members: groups nested deeper than 32 levels"},
        {"script_number_overflow.json", true, "events[1].point[1]: number out of range (1e400)"},
    };
    for (const Case& c : cases) {
        // Labels every failure in this pass with the fixture's name.
        SCOPED_TRACE(c.file);
        const std::string path = kData + c.file;
        const Outcome r = Kshost((c.script ? "-s " : "-d ") + path);
        EXPECT_EQ(r.status, 3) << r.output;
        EXPECT_NE(r.output.find(path), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

// Ten thousand levels would overflow a recursive reader; the expected message names the path only
// as far as elements[0].members[0] and states the 100-level limit, not the 32-level group limit of
// the fixture above.
TEST(Hostile, DeepNestingAndHugeTextsAreRefusedWithoutOverflowingTheStack) {
    std::string deep = R"({"format":"orvel-drawing","version":1,"elements":[)";
    // Each pass opens a group object and its members list; the next loop closes both with "]}" per
    // level, so the text stays well-formed JSON.
    for (int i = 0; i < 10000; ++i) deep += R"({"type":"group","members":[)";
    for (int i = 0; i < 10000; ++i) deep += "]}";
    deep += "]}";
    Outcome r = Kshost("-d " + Temp("deep.json", deep));
    // Output is cut to 500 characters on failure, since a refusal may echo part of the huge input.
    EXPECT_EQ(r.status, 3) << r.output.substr(0, 500);
    EXPECT_NE(r.output.find("deep.json: elements[0].members[0]"), std::string::npos) << r.output.substr(0, 500);
    EXPECT_NE(r.output.find("nested deeper than 100 levels"), std::string::npos) << r.output.substr(0, 500);

    // The same depth of plain lists in a script.
    const std::string lists = R"({"events":[)" + std::string(10000, '[') + std::string(10000, ']') + "]}";
    // Plain nested arrays inside events hit the same 100-level limit as groups do in a drawing.
    r = Kshost("-s " + Temp("deep_script.json", lists));
    EXPECT_EQ(r.status, 3) << r.output.substr(0, 500);
    EXPECT_NE(r.output.find("nested deeper than 100 levels"), std::string::npos) << r.output.substr(0, 500);

    // 2 << 20 is 2097152 bytes, twice the 1048576-byte limit the message states.
    const std::string text = R"({"format":"orvel-drawing","version":1,"elements":[{"type":"text","text":")" +
                             std::string(2 << 20, 'A') + R"("}]})";
    r = Kshost("-d " + Temp("long_text.json", text));
    EXPECT_EQ(r.status, 3) << r.output.substr(0, 500);
    EXPECT_NE(r.output.find("elements[0].text: text longer than 1048576 bytes"), std::string::npos)
        << r.output.substr(0, 500);
}

// Exactly 32 nested groups, the limit, must load, run with exit 0 and be written back with the
// innermost line kept.
TEST(Hostile, GroupsNestedToTheLimitStillLoadAndSave) {
    std::string d = R"({"format":"orvel-drawing","version":1,"elements":[)";
    for (int i = 0; i < 32; ++i) d += R"({"type":"group","members":[)";
    d += R"({"id":"inner","type":"line","p1":[0,0],"p2":[1,1]})";
    for (int i = 0; i < 32; ++i) d += "]}";
    d += "]}";
    const std::string out = (fs::path(testing::TempDir()) / "nested_out.json").string();
    const Outcome r = Kshost("-d " + Temp("nested.json", d) + " -o " + out);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(out);
    std::ostringstream saved;
    saved << in.rdbuf();
    EXPECT_NE(saved.str().find("\"inner\""), std::string::npos);
}

// Runs in-process: SetTolerances gives the session values, and a drawing's header tolerances
// replace them on load and are written back on save.
TEST(DrawingTolerances, TheDrawingSetsThemUnlessPinnedAndSavingKeepsThem) {
    const std::string d = R"({"format":"orvel-drawing","version":1,
        "header":{"tolerances":{"eps":0.01,"eps_angle":2e-5}},"elements":[]})";
    std::string error;
    kshost::ResetSession();
    kshost::SetTolerances(0.001, 1e-5, 1);
    ASSERT_TRUE(kshost::LoadDrawingText(d, "tol", &error)) << error;
    double eps = 0, angle = 0;
    KsGetEPS(&eps);
    KsGetEPSANGLE(&angle);
    // Exact comparison holds because the value comes straight from parsing the literal 0.01.
    EXPECT_EQ(eps, 0.01);
    EXPECT_EQ(angle, 2e-5);
    const std::string saved = kshost::DrawingText();
    // The saved text spells the angle as 2e-05, so the search uses that exact form.
    EXPECT_NE(saved.find(R"("tolerances":{"eps":0.01,"eps_angle":2e-05})"), std::string::npos) << saved;

    // Pinned (the runner's --eps): the drawing's EPS gives way, its EPSANGLE still counts.
    kshost::ResetSession();
    // PinTolerances(true, false) pins only EPS, so 0.5 survives the load while the drawing's 2e-5
    // angle still applies.
    kshost::SetTolerances(0.5, 1e-5, 1);
    kshost::PinTolerances(true, false);
    ASSERT_TRUE(kshost::LoadDrawingText(d, "tol", &error)) << error;
    KsGetEPS(&eps);
    KsGetEPSANGLE(&angle);
    EXPECT_EQ(eps, 0.5);
    EXPECT_EQ(angle, 2e-5);

    // A drawing without tolerances keeps what was set, and saves none.
    kshost::ResetSession();
    kshost::SetTolerances(0.001, 1e-5, 1);
    ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,"elements":[]})", "none", &error));
    KsGetEPS(&eps);
    EXPECT_EQ(eps, 0.001);
    EXPECT_EQ(kshost::DrawingText().find("tolerances"), std::string::npos);

    // Both or neither, and each in its range.
    for (const char* bad : {R"({"eps":0.01})", R"({"eps":0.01,"eps_angle":0})", R"({"eps":-1,"eps_angle":1e-5})",
                            R"({"eps":0.01,"eps_angle":1e-5,"x":1})", R"({"eps":"0x7ff8000000000000","eps_angle":1e-5})"}) {
        SCOPED_TRACE(bad);
        // Each bad value is placed into header.tolerances; the error must begin with the name
        // "bad" given to LoadDrawingText.
        const std::string t = std::string(R"({"format":"orvel-drawing","version":1,"header":{"tolerances":)") + bad +
                              R"(},"elements":[]})";
        // Cleared so a message from the previous case cannot satisfy this case's check.
        error.clear();
        EXPECT_FALSE(kshost::LoadDrawingText(t, "bad", &error));
        EXPECT_NE(error.find("bad.header.tolerances"), std::string::npos) << error;
    }
}

}  // namespace
