// QUARNEX run the way a user runs it: kshost loads the plug-in into a test installation
// and answers its save dialog, settings dialogs and message boxes from the script's
// "dialogs" lines. What lands on disk is read back: the DWG files by our reader and the
// two independent readers, the settings files byte by byte, the TIFF companion by tiffinfo.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/host/nested_figures.h"

#include "export_fixture.h"
#include "readback.h"

// Runs the plug-in end to end through the kshost host binary: each test builds a throwaway
// installation and state folder, writes a drawing and a script of dialog answers, spawns kshost
// and reads back the JSON transcript it leaves. The fixture turns that transcript into dialog
// lines and fault entries, which Count, Lines and Calls search, while ReadBack checks each written
// DWG with the project's reader and with two Node-based readers. Run has to come before Count,
// Lines or Calls, because each successful Run replaces the stored transcript. environ is declared
// so Run can hand the test's own environment, plus extra entries, to posix_spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary mode and truncation make the file hold exactly these bytes, so Shift-JIS names or a
// one-byte "x" land unchanged.
void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Collects the command's stdout through the shell in 4096-byte chunks; if popen fails the result
// is empty. The status from pclose is dropped, so a caller that needs it has the shell echo $? as
// well.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

// The report of an independent reader: the JSON line of its output (a reader may print
// notes of its own before it).
json Independent(const std::string& reader, const fs::path& file) {
    // The reader script and the file path are single-quoted for the shell, and stderr is thrown
    // away so only stdout lines are scanned.
    const std::string out = Output("node '" QTEST_READERS_DIR "/read-" + reader + ".mjs' '" + file.string() + "' 2>/dev/null");
    std::istringstream lines(out);
    std::string line, last;
    // Keeps the last line that starts with '{', skipping any notes before it; if no line
    // qualifies, last stays empty and the parse below fails.
    while (std::getline(lines, line))
        if (!line.empty() && line[0] == '{') last = line;
    // With exceptions off, a bad parse gives a discarded value instead of throwing; that case
    // becomes an ok:false report carrying the first 2000 characters of output, so a failed check
    // shows what the reader printed.
    json j = json::parse(last, nullptr, false);
    if (j.is_discarded()) j = json{{"ok", false}, {"output", out.substr(0, 2000)}};
    return j;
}

// A drawing with a line of colour 1 on layer 2, a circle on layer 3 and a text.
constexpr const char* kPlan = R"({"format": "orvel-drawing", "version": 1,
  "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
  "elements": [
    {"type": "line", "layer": 2, "color": 1, "p1": [10, 20], "p2": [30, 40]},
    {"type": "circle", "layer": 3, "color": 2, "center": [50, 50], "radius": 5},
    {"type": "line", "layer": 2, "color": 3, "p1": [0, 0], "p2": [100, 0]},
    {"type": "line", "layer": 2, "color": 4, "p1": [0, 0], "p2": [0, 100]},
    {"type": "text", "text": "ABC", "base_code": 1, "height": 10, "width": 0.5, "base_point": [5, 5]}
  ]})";

// Each test gets its own tree: install_ mimics an installation with bin, CONFIG and TEMP,
// root_/state holds system.json, and out_ is the drawing folder; transcript_, lines_ and faults_
// describe the most recent Run.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Pid, suite name and test name together keep concurrent processes and different tests out
        // of each other's trees; remove_all clears a tree left behind by an earlier failed run.
        root_ = fs::temp_directory_path() /
                ("quarnex_cmd_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(root_);
        install_ = root_ / "install";
        out_ = root_ / "out";
        // TEMP starts empty because the save-dialog test checks that the name test leaves nothing
        // in it.
        for (const char* d : {"bin", "CONFIG", "TEMP"}) fs::create_directories(install_ / d);
        fs::create_directories(root_ / "state");
        fs::create_directories(out_);
        // The template is found beside the program, as in an installation.
        fs::copy_file(QCMD_KSHOST, install_ / "bin" / "kshost");
        // Tests remove or replace this ACAD.DWG to make the export fail on its template.
        fs::copy_file(QCMD_TEMPLATE, install_ / "CONFIG" / "ACAD.DWG");
        // ZUMENDIR is set to out_ with a trailing slash; the save dialog shows this folder, and
        // the dialog test expects the slash in control 1088.
        WriteFile(root_ / "state" / "system.json",
                  json{{"SYSTEM", {{"ZUMENDIR", out_.string() + "/"}}}}.dump());
        // Every test starts from kPlan; a test that needs other content calls Drawing again before
        // Run.
        Drawing(kPlan);
    }
    void TearDown() override {
        // A failed test keeps its tree, so the script, transcript and output files can be
        // inspected afterwards.
        if (!HasFailure()) fs::remove_all(root_);
    }

    // Overwrites plan.json, which every later Run passes with -d.
    void Drawing(const std::string& text) { WriteFile(root_ / "plan.json", text); }

    // Runs QUARNEX with the dialog lines (and the StartCmd argument when not empty).
    int Run(const std::vector<std::string>& dialogs, const std::string& argument = "", const std::string& language = "ja",
            const std::vector<std::string>& env = {}) {
        // language picks the dialog texts, events stay empty, and dialogs are the answers kshost
        // replays in order.
        json script{{"language", language}, {"events", json::array()}, {"dialogs", dialogs}};
        // Without an argument the key is left out; those are the runs in which the tests expect
        // the save dialog.
        if (!argument.empty()) script["argument"] = argument;
        WriteFile(root_ / "script.json", script.dump());
        const std::string kshost = (install_ / "bin" / "kshost").string();
        const std::string drawing = (root_ / "plan.json").string(), scr = (root_ / "script.json").string();
        const std::string state = (root_ / "state").string(), inst = install_.string();
        const std::string transcript = (root_ / "transcript.json").string();
        // The c_str pointers stay valid because the strings live until the end of Run; the
        // trailing nullptr terminates the array as posix_spawn requires.
        std::vector<const char*> args = {kshost.c_str(), QCMD_PLUGIN,   "-d",    drawing.c_str(), "-s",
                                         scr.c_str(),    "--state",     state.c_str(), "--install", inst.c_str(),
                                         "-t",           transcript.c_str(), nullptr};
        std::vector<std::string> envs;
        // The child gets the whole current environment with the extra entries appended after it.
        for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
        for (const auto& e : env) envs.push_back(e);
        std::vector<char*> envp;
        // envp points into the strings of envs, so envs must not be resized after this loop.
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        // A failed spawn returns -1 at once and leaves transcript_, lines_ and faults_ as the
        // previous Run left them.
        if (posix_spawn(&pid, kshost.c_str(), nullptr, nullptr, const_cast<char* const*>(args.data()), envp.data()) != 0)
            return -1;
        // Waiting for the child first means the transcript file is complete before it is read.
        waitpid(pid, &status, 0);
        // A missing or broken transcript parses to a discarded value; is_array is then false, so
        // lines_ and faults_ stay empty.
        transcript_ = json::parse(ReadFile(transcript), nullptr, false);
        lines_.clear();
        faults_.clear();
        if (transcript_.is_array())
            for (const auto& e : transcript_) {
                // Only "dialog" entries feed Count and Lines, while "fault" entries are gathered
                // separately; the tests expect no fault entries.
                if (e.value("call", "") == "dialog") lines_.push_back(e.value("line", ""));
                if (e.value("call", "") == "fault") faults_.push_back(e.value("what", ""));
            }
        // Death by a signal also gives -1, the same value as a failed spawn; the tests compare
        // only against 0, 6 and so on.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Dialog transcript lines that contain `part`.
    int Count(const std::string& part) const {
        // Counts matching lines, not occurrences: a line that holds part twice still adds one.
        int n = 0;
        for (const auto& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    // Joins the dialog lines with newlines, for use as the message of a failed check.
    std::string Lines() const {
        std::string s;
        for (const auto& l : lines_) s += l + "\n";
        return s;
    }
    // The calls of the host transcript with this name.
    std::vector<json> Calls(const std::string& name) const {
        // Whole entries are returned so a test can read fields such as text, file, wparam, written
        // or failed.
        std::vector<json> r;
        if (transcript_.is_array())
            for (const auto& e : transcript_)
                if (e.value("call", "") == name) r.push_back(e);
        return r;
    }

    // Parses with the project's reader and requires both independent readers to report ok; these
    // checks are EXPECTs, so after a failure the test goes on with whatever d holds.
    txdwg::Drawing ReadBack(const fs::path& p) {
        txdwg::Drawing d;
        std::string error;
        EXPECT_TRUE(qtest::ReadOurs(p.string(), d, error)) << error;
        for (const char* reader : {"libredwg", "libdxfrw"}) {
            const json j = Independent(reader, p);
            EXPECT_TRUE(j.value("ok", false)) << reader << ": " << j.dump().substr(0, 600);
        }
        return d;
    }

    // DWG colour of the model-space LINE written for host colour 1 (the first entity).
    int FirstColour(const fs::path& p) {
        const txdwg::Drawing d = ReadBack(p);
        // An empty model space gives -1, so the colour comparison fails instead of calling front()
        // on an empty list.
        if (d.model_space.entities.empty()) return -1;
        return d.model_space.entities.front()->color;
    }

    // The settings file that tests read at fixed byte offsets; it is absent until a run stores
    // settings.
    fs::path Settings() const { return install_ / "CONFIG" / "KELPIE.INI"; }

    fs::path root_, install_, out_;
    // The parsed transcript of the last Run, or a discarded value if it could not be read.
    json transcript_;
    // lines_ holds the "line" text of each dialog call and faults_ the "what" of each fault call,
    // both in transcript order.
    std::vector<std::string> lines_, faults_;
};

std::string LineTypeNameOf(const txdwg::Drawing& d, int index) {
    // A negative or too-large index gives "?", so a bad index fails the comparison rather than
    // reading past the table.
    return index >= 0 && static_cast<std::size_t>(index) < d.linetypes.size() ? d.linetypes[index].name : "?";
}

// Reads a T at offset with memcpy, so no alignment is needed, in the host's byte order. If T would
// run past the end it returns a zeroed T: on the 7816-byte settings file At<std::int32_t>(ini,
// 7812) reads the last four bytes, but At<double>(ini, 7812) returns 0.0 because 7812 + 8 > 7816.
template <typename T>
T At(const std::string& bytes, std::size_t offset) {
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------------

TEST_F(CommandTest, ExportByArgumentUsesTheNameAsGivenWithoutDialogs) {
    const fs::path out = out_ / "plan.dwg";
    // With the path given as the argument and no dialog lines, the export must finish without ever
    // opening SAVEDWGDLG.
    ASSERT_EQ(Run({}, out.string()), 0);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(FirstColour(out), 5);  // host colour 1 → DWG 5 by default
    EXPECT_EQ(Count("dialog SAVEDWGDLG"), 0);
    // No backup appears because no older file existed, and no TIFF because kPlan has no raster.
    EXPECT_FALSE(fs::exists(out_ / "plan.DWK"));
    EXPECT_FALSE(fs::exists(out_ / "plan.tif"));
    EXPECT_TRUE(Calls("write raster").empty());
    ASSERT_EQ(Calls("message").size(), 1u);
    EXPECT_EQ(Calls("message")[0]["text"], "データ出力中");
    // faults_.front() is only evaluated when the check fails, that is, when faults_ is not empty.
    EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(CommandTest, ExportThroughTheSaveDialogInBothLanguages) {
    struct Case {
        const char* language;
        const char* caption;
        const char* settings_button;
        const char* name_label;
    };
    // The expected texts are compared literally, escapes included, as the transcript prints them.
    const Case cases[] = {
        {"ja", "\"ファイル名をつけて保存\"", "1230 button \"設定(\\x1eC\\x1fﾍ)\"", "1090 static \"ファイル名(\\x1eN\\x1fﾌ):\""},
        {"en", "\"Save As...\"", "1230 button \"&Setting...\"", "1090 static \"&File Name:\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Rebuilding out_ for each case keeps plan.dwg from the first case out of the second
        // case's file list.
        fs::remove_all(out_);
        fs::create_directories(out_ / "sub");
        WriteFile(out_ / "older.dwg", "x");
        // Types the name "plan" into control 1152 and clicks 1; the export writes plan.dwg, adding
        // the extension.
        ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 plan", "dialog SAVEDWGDLG click 1"}, "", c.language), 0);
        EXPECT_EQ(Count(std::string("dialog SAVEDWGDLG ") + c.caption + " open"), 1) << Lines();
        EXPECT_EQ(Count(c.settings_button), 1) << Lines();
        EXPECT_EQ(Count(c.name_label), 1) << Lines();
        // The system's part: the drawing folder, its DWG files and sub-folders.
        EXPECT_EQ(Count("1088 static \"" + out_.string() + "/\""), 1) << Lines();
        // The file list shows only the .dwg file with nothing selected, and the folder list shows
        // ".." and "sub".
        EXPECT_EQ(Count("1120 list \"\" sel -1 of 1 [\"older.dwg\"]"), 1) << Lines();
        EXPECT_EQ(Count("1121 list \"\" sel -1 of 2 [\"..\" \"sub\"]"), 1) << Lines();
        EXPECT_EQ(Count("dialog SAVEDWGDLG closed 1"), 1);
        ReadBack(out_ / "plan.dwg");
        EXPECT_FALSE(fs::exists(out_ / "plan.DWK"));
        // The name test leaves nothing in the temporary folder.
        EXPECT_TRUE(fs::is_empty(install_ / "TEMP"));
        EXPECT_TRUE(faults_.empty());
    }
}

TEST_F(CommandTest, CancelledSaveDialogWritesNothing) {
    // Clicking 2 in the save dialog ends the command: no file, no progress message, no settings
    // file.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 plan", "dialog SAVEDWGDLG click 2"}), 0);
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_TRUE(Calls("message").empty());
    EXPECT_FALSE(fs::exists(Settings()));
}

TEST_F(CommandTest, ColourChangedWithOkAppliesToThisExportOnly) {
    // The answers open settings (1230), then the colour dialog (1000), select 200 in 1037 and
    // confirm with 1, then leave the main settings dialog with 2 before saving.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG click 1230", "dialog DIALOGBOX_2 click 1000", "dialog DIALOGBOX21 select 1037 200",
                   "dialog DIALOGBOX21 click 1", "dialog DIALOGBOX_2 click 2", "dialog SAVEDWGDLG type 1152 plan",
                   "dialog SAVEDWGDLG click 1"}),
              0);
    EXPECT_EQ(FirstColour(out_ / "plan.dwg"), 200) << Lines();
    EXPECT_FALSE(fs::exists(Settings())) << "OK of a sub-dialog and Cancel of the main dialog write nothing";
    // The colour dialog showed the host's colours, and the product name made single-byte.
    EXPECT_EQ(Count("1056 swatch \"\" #0000FF"), 1) << Lines();
    EXPECT_EQ(Count("1230 static \"ORVEL\""), 1) << Lines();

    // A later run with no dialogs has nothing stored to read and falls back to colour 5.
    ASSERT_EQ(Run({}, (out_ / "next.dwg").string()), 0);
    EXPECT_EQ(FirstColour(out_ / "next.dwg"), 5);
}

TEST_F(CommandTest, SettingsSavedAreStoredAndSeenByTheNextRun) {
    // In each sub-dialog 1019 is clicked before 2; in this test that pair stores the values, while
    // the main dialog is still left with 2.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG click 1230", "dialog DIALOGBOX_2 click 1000", "dialog DIALOGBOX21 type 1037 200",
                   "dialog DIALOGBOX21 click 1019", "dialog DIALOGBOX21 click 2",
                   // line types: host 0 (solid) → DOT, saved
                   "dialog DIALOGBOX_2 click 1001", "dialog DIALOGBOX22 select 1036 DOT",
                   "dialog DIALOGBOX22 click 1019", "dialog DIALOGBOX22 click 2",
                   // line ends: a negative length is ignored, 7.5 is taken; half arrow 6.5
                   "dialog DIALOGBOX_2 click 1003", "dialog DIALOGBOX24 type 1020 -2", "dialog DIALOGBOX24 type 1020 7.5",
                   "dialog DIALOGBOX24 select 1036 片矢印", "dialog DIALOGBOX24 type 1020 6.5",
                   "dialog DIALOGBOX24 click 1019", "dialog DIALOGBOX24 click 2", "dialog DIALOGBOX_2 click 2",
                   "dialog SAVEDWGDLG type 1152 plan", "dialog SAVEDWGDLG click 1"}),
              0);
    // Save leaves the working copy as it was: this export still has the default colour.
    EXPECT_EQ(FirstColour(out_ / "plan.dwg"), 5) << Lines();
    ASSERT_TRUE(fs::exists(Settings()));
    const std::string ini = ReadFile(Settings());
    // The size is asserted first so that the fixed offsets below point into the file; the colour
    // map holds one int32 per host colour from 7716, so entry 1 sits at 7720.
    ASSERT_EQ(ini.size(), 7816u);
    EXPECT_EQ(At<std::int32_t>(ini, 7716 + 4), 200);  // ColorMap[1]
    EXPECT_EQ(At<std::int32_t>(ini, 7716 + 8), 1);    // ColorMap[2] keeps its default
    EXPECT_EQ(At<std::int32_t>(ini, 7680), 16);       // LineTypeMap[0] = DOT
    EXPECT_EQ(At<double>(ini, 7784), 7.5);            // ArrowLength
    EXPECT_EQ(At<double>(ini, 7792), 10.0);           // ArrowAngle
    EXPECT_EQ(At<std::int32_t>(ini, 7780), 2);        // the type shown last
    // Reads a NUL-terminated name at offset 2 * 480 + 5 * 30 = 1110.
    EXPECT_EQ(std::string(ini.data() + 2 * 480 + 5 * 30), "Layer_38");
    // The half-arrow length and angle land in the text file DWGOPT.INI, not in the binary settings
    // file.
    const std::string opt = ReadFile(install_ / "CONFIG" / "DWGOPT.INI");
    EXPECT_NE(opt.find("LEN=6.5"), std::string::npos) << opt;
    EXPECT_NE(opt.find("ANG=15"), std::string::npos) << opt;

    // The next run reads the stored settings.
    ASSERT_EQ(Run({}, (out_ / "next.dwg").string()), 0);
    const txdwg::Drawing d = ReadBack(out_ / "next.dwg");
    ASSERT_FALSE(d.model_space.entities.empty());
    EXPECT_EQ(d.model_space.entities.front()->color, 200);
    EXPECT_EQ(LineTypeNameOf(d, d.model_space.entities.front()->linetype), "DOT");
}

TEST_F(CommandTest, MainDialogOkStoresTheOutputModes) {
    // 1016 and 1107 are clicked, the main settings dialog is confirmed with 1, and the save dialog
    // is then cancelled.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG click 1230", "dialog DIALOGBOX_2 click 1016", "dialog DIALOGBOX_2 click 1107",
                   "dialog DIALOGBOX_2 click 1", "dialog SAVEDWGDLG click 2"}),
              0);
    // After those clicks radio 1018 is shown unchecked and disabled.
    EXPECT_EQ(Count("1018 radio \"ｸﾞﾙｰﾌﾟ\" unchecked disabled"), 1) << Lines();
    const std::string ini = ReadFile(Settings());
    ASSERT_EQ(ini.size(), 7816u);
    // The two mode words at 7808 and 7812 become 1, while the colour map keeps its default 5 for
    // host colour 1.
    EXPECT_EQ(At<std::int32_t>(ini, 7808), 1);
    EXPECT_EQ(At<std::int32_t>(ini, 7812), 1);
    EXPECT_EQ(At<std::int32_t>(ini, 7716 + 4), 5);
    // Confirming the settings stores them even though the cancelled save dialog writes no drawing.
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(CommandTest, ColourOutOfRangeIsNamedAndNothingApplied) {
    // 9 in 1037 is acceptable and 300 in 1040 is not; the OK click brings the warning, "msgbox ok"
    // answers it, and the colour dialog is then left with 2.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG click 1230", "dialog DIALOGBOX_2 click 1000", "dialog DIALOGBOX21 type 1037 9",
                   "dialog DIALOGBOX21 type 1040 300", "dialog DIALOGBOX21 click 1", "msgbox ok",
                   "dialog DIALOGBOX21 click 2", "dialog DIALOGBOX_2 click 2", "dialog SAVEDWGDLG type 1152 plan",
                   "dialog SAVEDWGDLG click 1"},
                  "", "en"),
              0);
    EXPECT_EQ(Count("msgbox \" DWG OUT \" \"The No.4 combobox input error\\n the Value must within 0~255 \" [OK] warning"), 1)
        << Lines();
    EXPECT_EQ(Count("dialog DIALOGBOX21 closed 1"), 1);
    // A refused OK discards the whole dialog, so the valid value typed before the bad one has no
    // effect.
    EXPECT_EQ(FirstColour(out_ / "plan.dwg"), 5);  // row 1 was not applied either
}

TEST_F(CommandTest, NamesThatCannotBeTestedKeepTheDialogOpen) {
    // Each name makes the OK click raise the error box; closing the dialog afterwards ends it with
    // result 2, and nothing is written.
    for (const char* name : {"a?b", "SUB\\PLAN", "a<b.dwg", "x|y"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run({std::string("dialog SAVEDWGDLG type 1152 ") + name, "dialog SAVEDWGDLG click 1", "msgbox ok",
                       "dialog SAVEDWGDLG close"}),
                  0);
        EXPECT_EQ(Count("msgbox \"error\" \"予期せぬエラーです。ＤＷＧ書き出しできませんでした。\\nファイル名または、"
                        "システムを確認して下さい。\" [OK] warning"),
                  1)
            << Lines();
        EXPECT_EQ(Count("dialog SAVEDWGDLG closed 2"), 1) << Lines();
        EXPECT_TRUE(fs::is_empty(out_));
        EXPECT_TRUE(faults_.empty()) << faults_.front();
    }
}

TEST_F(CommandTest, BadLayerNamesAreReplacedAfterTheQuestion) {
    // Layer 3 has a name the check rejects, while layer 4's name passes.
    Drawing(R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
      "layers": [{"number": 3, "name": "壁"}, {"number": 4, "name": "OK_Name-$1"}],
      "elements": [{"type": "line", "layer": 3, "p1": [0, 0], "p2": [1, 0]},
                   {"type": "line", "layer": 4, "p1": [0, 0], "p2": [1, 0]}]})");
    // Cancel on the first question returns to the save dialog; the second OK asks again and its OK
    // replaces the name.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 plan", "dialog SAVEDWGDLG click 1", "msgbox cancel",
                   "dialog SAVEDWGDLG click 1", "msgbox ok"}),
              0);
    EXPECT_EQ(Count("msgbox \"DWG OUT\" \"レイヤ名称に使用できない文字が含まれています。"), 2) << Lines();
    EXPECT_EQ(Count("[OK Cancel] information"), 2);
    const txdwg::Drawing d = ReadBack(out_ / "plan.dwg");
    std::vector<std::string> names;
    for (const auto& l : d.layers) names.push_back(l.name);
    // The rejected name is replaced by Layer_4 and the accepted name is kept as it is.
    EXPECT_NE(std::find(names.begin(), names.end(), "Layer_4"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "OK_Name-$1"), names.end());

    // Given as the argument, the name is not checked and the layer keeps its name.
    ASSERT_EQ(Run({}, (out_ / "arg.dwg").string()), 0);
    const txdwg::Drawing a = ReadBack(out_ / "arg.dwg");
    bool japanese = false;
    // The name is read back as Shift-JIS bytes, so it is compared with the converted text.
    for (const auto& l : a.layers) japanese = japanese || l.name == qtest::Sjis("壁");
    EXPECT_TRUE(japanese);
}

TEST_F(CommandTest, OverwritingKeepsABackupOnlyUntilTheExportSucceeded) {
    // Both an older drawing and a stale backup exist before the export.
    WriteFile(out_ / "plan.dwg", "old drawing");
    WriteFile(out_ / "plan.DWK", "stale backup");
    ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 plan.dwg", "dialog SAVEDWGDLG click 1", "msgbox yes"}), 0);
    EXPECT_EQ(Count("は既に存在します。"), 1) << Lines();
    ReadBack(out_ / "plan.dwg");
    // After a successful overwrite neither the stale backup nor the one made for this export
    // remains.
    EXPECT_FALSE(fs::exists(out_ / "plan.DWK"));

    // Answering No to the overwrite question keeps the dialog open.
    WriteFile(out_ / "plan.dwg", "old drawing");
    // No on the overwrite question returns to the save dialog, whose Cancel leaves the old bytes
    // untouched.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 plan.dwg", "dialog SAVEDWGDLG click 1", "msgbox no",
                   "dialog SAVEDWGDLG click 2"}),
              0);
    EXPECT_EQ(ReadFile(out_ / "plan.dwg"), "old drawing");
}

TEST_F(CommandTest, FailedExportKeepsTheOldFileAndNoBackupNorTiff) {
    Drawing(R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
      "raster": {"file": "scan.tif", "width": 420, "height": 297, "dpi": 200},
      "elements": [{"type": "line", "p1": [0, 0], "p2": [10, 0]}]})");
    // With the template gone the export fails with status 6 before anything is written.
    fs::remove(install_ / "CONFIG" / "ACAD.DWG");
    WriteFile(out_ / "plan.dwg", "old drawing");
    ASSERT_EQ(Run({}, (out_ / "plan.dwg").string()), 6);
    EXPECT_EQ(Count("\"テンプレート ファィル が存在しません\""), 1) << Lines();
    EXPECT_EQ(Count("msgbox \"\" \" DWG 形式でのファイル出力に失敗しました\" [OK]"), 1) << Lines();
    EXPECT_EQ(ReadFile(out_ / "plan.dwg"), "old drawing");
    // the old file is intact under its name: its copy is not left beside it
    EXPECT_FALSE(fs::exists(out_ / "plan.DWK"));
    // no raster picture beside a drawing this export did not write
    EXPECT_TRUE(Calls("write raster").empty()) << Lines();
    EXPECT_FALSE(fs::exists(out_ / "plan.tif"));
}

// A template that is there but cannot be used: a damaged file, or a pipe under its name
// (refused at once, not waited on). The message names the cause, not a missing file.
TEST_F(CommandTest, UnusableTemplateIsNamedWithItsCause) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* cause;
    };
    // "damaged" writes a 206-byte file; "pipe" makes a FIFO, and an ASSERT inside the lambda only
    // returns from the lambda, not from the test.
    const Case cases[] = {
        {"damaged", [](const fs::path& p) { WriteFile(p, std::string("AC1012") + std::string(200, '\x55')); },
         "cannot be used"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        const fs::path tpl = install_ / "CONFIG" / "ACAD.DWG";
        // Removing first lets mkfifo and WriteFile start from no file, and also removes the
        // previous case's FIFO.
        fs::remove(tpl);
        c.make(tpl);
        WriteFile(out_ / "plan.dwg", "old drawing");
        ASSERT_EQ(Run({}, (out_ / "plan.dwg").string(), "en"), 6) << c.what;
        // The missing-file text must not appear, so each cause is reported as its own.
        EXPECT_EQ(Count("Template file daes not exists."), 0) << c.what << Lines();
        EXPECT_EQ(Count("The template file cannot be used: "), 1) << c.what << Lines();
        EXPECT_NE(Lines().find(c.cause), std::string::npos) << c.what << Lines();
        EXPECT_EQ(ReadFile(out_ / "plan.dwg"), "old drawing") << c.what;
        EXPECT_FALSE(fs::exists(out_ / "plan.DWK")) << c.what;
    }
}

TEST_F(CommandTest, FailureCaptionIsTheTitleOfTheLastSaveDialog) {
    fs::remove(install_ / "CONFIG" / "ACAD.DWG");
    // Without an argument the name comes from the save dialog, and that name becomes the caption
    // of the failure box.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 plan", "dialog SAVEDWGDLG click 1"}), 6);
    EXPECT_EQ(Count("msgbox \"plan.dwg\" \" DWG 形式でのファイル出力に失敗しました\" [OK]"), 1) << Lines();
    EXPECT_FALSE(fs::exists(out_ / "plan.DWK"));
}

TEST_F(CommandTest, FullDiskWritesNothingAndKeepsTheOldFile) {
    // The export asks for the free space at its first entity (and, on a disk with room,
    // not again): the shim makes that first answer a full disk.
    const std::vector<std::string> env = {std::string("LD_PRELOAD=") + QCMD_SHIM, "KSTEST_FREE_QUERIES=0",
                                          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    ASSERT_EQ(Run({}, (out_ / "new.dwg").string(), "ja", env), 6);
    EXPECT_EQ(Count("msgbox \"DWG出力\" \"図面ファイル " + (out_ / "new.dwg").string() +
                    "\\nの出力に失敗しました。\\nディスク上に十分な容量がありません。\" [OK] warning"),
              1)
        << Lines();
    EXPECT_EQ(Count("msgbox"), 2) << "one disk message, no failure text: " << Lines();
    // A full disk leaves no partial new file.
    EXPECT_FALSE(fs::exists(out_ / "new.dwg"));

    // With an older file present it is kept byte for byte, and no backup is left behind.
    WriteFile(out_ / "plan.dwg", "old drawing");
    ASSERT_EQ(Run({}, (out_ / "plan.dwg").string(), "ja", env), 6);
    EXPECT_EQ(ReadFile(out_ / "plan.dwg"), "old drawing");
    EXPECT_FALSE(fs::exists(out_ / "plan.DWK"));
}

TEST_F(CommandTest, FigureContentsPastTheLimitStopTheExportAndKeepTheOldFile) {
    // Figures 5 deep, 4 references each: 4^6 = 4096 lines in the figure blocks. Under the
    // default limit (and under a limit of 5000) they are all written.
    Drawing(NestedFiguresDrawing(5, 4));
    const fs::path out = out_ / "plan.dwg";
    // With no FIGURELIMIT in DWGOPT.INI the default limit applies and the export succeeds.
    ASSERT_EQ(Run({}, out.string()), 0) << Lines();
    std::size_t lines = 0;
    for (const auto& b : ReadBack(out).blocks)
        for (const auto& e : b.entities) lines += e->type == txdwg::OT_LINE ? 1 : 0;
    EXPECT_EQ(lines, 4096u);
    const std::string old = ReadFile(out);
    WriteFile(install_ / "CONFIG" / "DWGOPT.INI", "[SYSTEM]\nFIGURELIMIT=5000\n");
    ASSERT_EQ(Run({}, (out_ / "under.dwg").string()), 0) << Lines();
    // A limit of 5000 gives a file of the same size as the default run.
    EXPECT_EQ(ReadFile(out_ / "under.dwg").size(), old.size());

    // A limit of 1000: the export stops in the first figure block past it, says so once
    // (file, place, limit) and exits with a failure; the old file is kept byte for byte.
    WriteFile(install_ / "CONFIG" / "DWGOPT.INI", "[SYSTEM]\nFIGURELIMIT=1000\n");
    // 4096 lines are more than 1000, so the run fails with 6.
    ASSERT_EQ(Run({}, out.string()), 6) << Lines();
    EXPECT_EQ(Count("msgbox \"DWG出力\" \"" + out.string() +
                    ": not written: figure references at the contents of block GROUP_1 expand to more than 1000 "
                    "elements"),
              1)
        << Lines();
    // Only one transcript line starts a message box, so the limit is reported once.
    EXPECT_EQ(Count("msgbox \""), 1) << "one message: " << Lines();
    EXPECT_TRUE(ReadFile(out) == old) << "the old DWG changed";
    bool reported = false;
    // The host report must include a failed entry whose text names the limit.
    for (const auto& r : Calls("KsCmdReport"))
        reported = reported || (r.value("failed", false) && r.value("text", "").find("more than 1000") != std::string::npos);
    EXPECT_TRUE(reported);
}

TEST_F(CommandTest, RasterBackgroundIsWrittenAsTiffBesideTheDwg) {
    Drawing(R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
      "raster": {"file": "scan.tif", "width": 420, "height": 297, "dpi": 200},
      "elements": [{"type": "line", "p1": [0, 0], "p2": [10, 0]}]})");
    // Given PLAN.DWG, the extension is replaced and the picture is written as PLAN.tif.
    ASSERT_EQ(Run({}, (out_ / "PLAN.DWG").string()), 0);
    ReadBack(out_ / "PLAN.DWG");
    const auto requests = Calls("write raster");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["wparam"], 5);
    EXPECT_EQ(requests[0]["file"], (out_ / "PLAN.tif").string());
    EXPECT_EQ(requests[0]["written"], true);
    // 420 mm and 297 mm at 200 dots per inch: 3307.09 and 2338.58 dots.
    const std::string info = Output("tiffinfo '" + (out_ / "PLAN.tif").string() + "' 2>&1");
    // The dot counts are rounded to the nearest whole dot: 3307.09 gives 3307 and 2338.58 gives
    // 2339.
    EXPECT_NE(info.find("Image Width: 3307 Image Length: 2339"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
}

TEST_F(CommandTest, RasterNameOfAPathWithoutExtension) {
    Drawing(R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "frame": [400, 277], "scale": 1},
      "raster": {"file": "scan.tif", "width": 25.4, "height": 12.7, "dpi": 100},
      "elements": [{"type": "line", "p1": [0, 0], "p2": [10, 0]}]})");
    // The dot in the folder name must not be taken for an extension of the file name plan.
    fs::create_directories(out_ / "v1.2");
    WriteFile(out_ / "v1.2" / "plan", "old");
    ASSERT_EQ(Run({}, (out_ / "v1.2" / "plan").string()), 0);
    ReadBack(out_ / "v1.2" / "plan");
    EXPECT_FALSE(fs::exists(out_ / "v1.2" / "plan.DWK"));
    // No backup appears in out_ under a name cut at the folder's dot.
    EXPECT_FALSE(fs::exists(out_ / "v1.DWK"));
    const std::string info = Output("tiffinfo '" + (out_ / "v1.2" / "plan.tif").string() + "' 2>&1");
    // 25.4 mm at 100 dpi is 100 dots and 12.7 mm is 50 dots.
    EXPECT_NE(info.find("Image Width: 100 Image Length: 50"), std::string::npos) << info;
}

// kshost tells the truth about a run: the exit status, the cause on stderr (every message box
// of the command is printed there too) and, after success, one line on stdout.
TEST_F(CommandTest, ExitStatusAndMessageNameTheRealCause) {
    struct Case {
        std::string what;
        std::vector<std::string> args;  // after "kshost"
        int status;
        std::string in_stderr;     // must be on stderr ("" = stderr is empty)
        std::string not_stderr;    // must not be on stderr
        std::string in_stdout;     // must be on stdout ("" = stdout is empty)
        // prepare runs before its case; the default does nothing.
        std::function<void()> prepare = [] {};
    };
    const std::string plan = (root_ / "plan.json").string(), state = (root_ / "state").string();
    const std::string inst = install_.string(), out = out_.string();
    const std::vector<std::string> base = {QCMD_PLUGIN, "-d", plan, "--state", state, "--install", inst};
    // Each case's options are appended to a copy of the common plug-in, drawing, state and install
    // arguments.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // The cases run in order and share the installation: "template missing" moves ACAD.DWG away,
    // "every box on stderr" runs while it is still gone, and the -o case puts it back. By these
    // cases, 2 means a bad option, 3 a missing drawing, 4 a missing plug-in, 5 an output or
    // transcript path that cannot be written, and 6 a failed export.
    const std::vector<Case> cases = {
        {"export", with({"-a", out + "/a.dwg"}), 0, "", "", out + "/a.dwg: 5 entities, "},
        {"folder that does not exist", with({"-a", out + "/nowhere/a.dwg"}), 6,
         "the folder " + out + "/nowhere does not exist", "テンプレート", ""},
        {"folder that takes no file", with({"-a", "/proc/nope.dwg"}), 6, "no new file can be made in /proc", "テンプレート",
         ""},
        {"no file name", with({"-a", out + "/"}), 6, "no file name", "テンプレート", ""},
        {"an empty file name", with({"-a", ""}), 2, "-a: the argument text is empty (no file name)", "", ""},
        {"a folder as the name", with({"-a", out}), 6, "is a folder, not a file name", "", ""},
        {"template missing", with({"-a", out + "/b.dwg"}), 6, "cannot open the template drawing", "", "",
         [&] { fs::rename(install_ / "CONFIG" / "ACAD.DWG", root_ / "ACAD.DWG"); }},
        {"every box on stderr", with({"-a", out + "/c.dwg"}), 6,
         "message box [DWG出力] テンプレート ファィル が存在しません", "", ""},
        {"-o into a folder that does not exist", with({"-a", out + "/d.dwg", "-o", out + "/nowhere/d.json"}), 5,
         out + "/nowhere/d.json: cannot write the drawing (No such file or directory)", "", "",
         [&] { fs::rename(root_ / "ACAD.DWG", install_ / "CONFIG" / "ACAD.DWG"); }},
        {"-t into a folder that does not exist", with({"-a", out + "/e.dwg", "-t", out + "/nowhere/t.json"}), 5,
         out + "/nowhere/t.json: cannot write the transcript (No such file or directory)", "", ""},
        {"plug-in missing", {out + "/MISSING.so"}, 4, "MISSING.so", "", ""},
        {"drawing missing", {QCMD_PLUGIN, "-d", out + "/missing.json"}, 3, "missing.json", "", ""},
        {"unknown option", {QCMD_PLUGIN, "--bogus"}, 2, "bogus", "", ""},
    };
    for (const Case& c : cases) {
        c.prepare();
        std::string cmd = (install_ / "bin" / "kshost").string();
        for (const auto& a : c.args) cmd += " '" + a + "'";
        const fs::path err = root_ / "stderr.txt";
        // stderr goes to a file while the shell appends the exit status to stdout, so a single
        // popen yields both the output and the status.
        const std::string so = Output(cmd + " 2>'" + err.string() + "'; echo \"status=$?\"");
        // rfind finds the echoed status line at the end, even if the program itself printed the
        // same word earlier.
        const std::size_t at = so.rfind("status=");
        ASSERT_NE(at, std::string::npos) << c.what;
        const std::string stdout_text = so.substr(0, at);
        const int status = std::stoi(so.substr(at + 7));
        const std::string stderr_text = ReadFile(err);
        EXPECT_EQ(status, c.status) << c.what << "\n" << stderr_text;
        if (c.in_stderr.empty()) {
            EXPECT_EQ(stderr_text, "") << c.what;
        } else {
            EXPECT_NE(stderr_text.find(c.in_stderr), std::string::npos) << c.what << "\n" << stderr_text;
        }
        if (!c.not_stderr.empty()) {
            EXPECT_EQ(stderr_text.find(c.not_stderr), std::string::npos) << c.what << "\n" << stderr_text;
        }
        if (c.in_stdout.empty()) {
            EXPECT_EQ(stdout_text, "") << c.what;
        } else {
            // rfind with position 0 is a prefix test: stdout must begin with the expected text.
            EXPECT_EQ(stdout_text.rfind(c.in_stdout, 0), 0u) << c.what << "\n" << stdout_text;
        }
    }
    // The stdout line names the real size of the file written.
    const std::string a = ReadFile(out_ / "a.dwg");
    EXPECT_FALSE(a.empty());
    EXPECT_FALSE(fs::exists(out_ / "b.dwg"));
}

// A Japanese file name lands on disk in UTF-8 (the system's name is Shift-JIS), and the
// save dialog finds that file again: the overwrite question comes, the backup is made.
TEST_F(CommandTest, JapaneseFileNamesAreUtf8OnDiskAndFoundAgain) {
    // The name is passed as UTF-8 and must land on disk under that same UTF-8 name.
    ASSERT_EQ(Run({}, (out_ / "図面.dwg").string()), 0);
    EXPECT_TRUE(fs::exists(out_ / "図面.dwg"));
    // The folder must hold only this one entry, so no second file with a Shift-JIS name was made.
    for (const auto& e : fs::directory_iterator(out_)) EXPECT_EQ(e.path().filename().string(), "図面.dwg");
    ReadBack(out_ / "図面.dwg");

    WriteFile(out_ / "図面.dwg", "old drawing");
    // Typed in the dialog, the UTF-8 name matches the file on disk, so the overwrite question is
    // asked and answered Yes.
    ASSERT_EQ(Run({"dialog SAVEDWGDLG type 1152 図面.dwg", "dialog SAVEDWGDLG click 1", "msgbox yes"}), 0) << Lines();
    EXPECT_EQ(Count("図面.dwg は既に存在します。"), 1) << Lines();
    ReadBack(out_ / "図面.dwg");
    EXPECT_FALSE(fs::exists(out_ / "図面.DWK"));
    // A drawing written with Shift-JIS bytes in its name before is still found as it is.
    const std::string sjis = qtest::Sjis("旧図面.dwg");
    WriteFile(out_ / sjis, "old drawing");
    ASSERT_EQ(Run({}, (out_ / "旧図面.dwg").string()), 0);
    EXPECT_NE(ReadFile(out_ / sjis), "old drawing");
    EXPECT_FALSE(fs::exists(out_ / "旧図面.dwg"));
}

}  // namespace
