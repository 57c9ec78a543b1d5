// TESSIL end to end: kshost runs the plug-in on tests/cuterase/data/plan.json with event
// scripts; the saved drawing and the transcript are checked. The drawing has one area
// per mode: the rectangle (0, 0)-(100, 100), a traced outline of three lines and an arc
// stored reversed (300..450 × 0..100), and a U-shaped polygon (600..700 × 0..100).
// GCC 12 reports a null dereference inside nlohmann::json's inlined type checks (the
// m_type reads of json.hpp) in this file: a false positive of the optimiser's analysis.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

struct Outcome {
    int status = -1;
    json drawing;
    json transcript;
    std::string errors;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TessilRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("tessil_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // Runs TESSIL with the given events (and language), keeping the host state folder of
    // this test between runs.
    Outcome RunScript(const json& events, const char* language = "en") {
        const json script{{"language", language}, {"events", events}};
        std::ofstream(dir_ / "script.json") << script.dump();
        const std::string cmd = std::string(KSHOST_PATH) + " " + TESSIL_PATH + " -d " + TESSIL_DATA_DIR +
                                "/plan.json -s " + (dir_ / "script.json").string() + " -o " +
                                (dir_ / "out.json").string() + " -t " + (dir_ / "transcript.json").string() +
                                " --state " + (dir_ / "state").string() +
                                " --eps 0.001 --eps-angle 1e-5 --aperture 1 2> " + (dir_ / "stderr.txt").string();
        Outcome r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.drawing = json::parse(ReadFile(dir_ / "out.json"), nullptr, false);
        r.transcript = json::parse(ReadFile(dir_ / "transcript.json"), nullptr, false);
        r.errors = ReadFile(dir_ / "stderr.txt");
        return r;
    }

    fs::path dir_;
};

// ---- reading the results ----

const json* ById(const json& drawing, const std::string& id) {
    for (const json& e : drawing["elements"])
        if (e.value("id", "") == id) return &e;
    return nullptr;
}

std::vector<json> NewOfType(const json& drawing, const std::string& type) {
    std::vector<json> out;
    for (const json& e : drawing["elements"])
        if (!e.contains("id") && e["type"] == type) out.push_back(e);
    return out;
}

// The element, or null json when there is none (tests check for nullptr first).
const json& Deref(const json* p) {
    static const json kNone;
    return p != nullptr ? *p : kNone;
}

bool Near(const json& pt, double x, double y) {
    return std::abs(pt[0].get<double>() - x) < 1e-9 && std::abs(pt[1].get<double>() - y) < 1e-9;
}

const json* NewLine(const json& drawing, double x1, double y1, double x2, double y2) {
    for (const json& e : drawing["elements"])
        if (!e.contains("id") && e["type"] == "line" && Near(e["p1"], x1, y1) && Near(e["p2"], x2, y2)) return &e;
    return nullptr;
}

std::vector<json> Calls(const json& transcript, const std::string& call) {
    std::vector<json> out;
    for (const json& c : transcript)
        if (c.value("call", "") == call) out.push_back(c);
    return out;
}

std::vector<int> Prompts(const json& transcript) {
    std::vector<int> ids;
    for (const json& c : Calls(transcript, "prompt")) ids.push_back(c["id"].get<int>());
    return ids;
}

std::vector<bool> Locks(const json& transcript) {
    std::vector<bool> v;
    for (const json& c : Calls(transcript, "lock")) v.push_back(c["locked"].get<bool>());
    return v;
}

// The command ran cleanly: exit 0, no host faults (marks, boxes, temporary database and
// the lock all released at the end).
void ExpectClean(const Outcome& r) {
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_TRUE(Calls(r.transcript, "fault").empty()) << r.errors;
    EXPECT_EQ(r.errors, "");
    ASSERT_TRUE(r.drawing.is_object());
    EXPECT_FALSE(Locks(r.transcript).empty() ? false : Locks(r.transcript).back());
}

const json kRectangle = json::array({{{"point", {0, 0}}}, {{"cursor", {40, 60}}}, {{"point", {100, 100}}}});
const json kUPolygon = json::array({{{"point", {600, 0}}}, {{"point", {700, 0}}}, {{"point", {700, 100}}},
                                    {{"point", {660, 100}}}, {{"point", {660, 40}}}, {{"point", {640, 40}}},
                                    {{"point", {640, 100}}}, {{"point", {600, 100}}},
                                    {{"point", {600.5, 0.3}}}});  // within the aperture of the first point

json Events(std::initializer_list<json> parts) {
    json all = json::array();
    for (const json& p : parts) {
        if (p.is_array())
            for (const json& e : p) all.push_back(e);
        else
            all.push_back(p);
    }
    return all;
}

TEST_F(TessilRun, RectangleCutsErasesAndRebuildsGroups) {
    const Outcome r = RunScript(Events({kRectangle, {{"answer", "yes"}}, "back"}));
    ExpectClean(r);
    const json& d = r.drawing;
    // Erased: inside the rectangle.
    for (const char* id : {"L1", "L2", "C1", "A1", "E1", "P1", "T1", "G1", "G2"}) EXPECT_EQ(ById(d, id), nullptr) << id;
    // Untouched: outside, or a text crossing the border.
    for (const char* id : {"L3", "T2", "G3", "TL1", "TX", "PL1", "PP1"}) EXPECT_NE(ById(d, id), nullptr) << id;
    // L1 crossed both sides: the two outside parts, each with all of L1's companions.
    for (const json* piece : {NewLine(d, -50, 50, 0, 50), NewLine(d, 100, 50, 150, 50)}) {
        ASSERT_NE(piece, nullptr);
        const json& p = Deref(piece);
        EXPECT_EQ(p["tag"], 11);
        EXPECT_EQ(p["exbuf"].get<std::string>().substr(0, 10), "0102030405");
        EXPECT_EQ(p["tagstr"], "L1 tag");
        EXPECT_EQ(p["exttags"]["210"], 7);
        EXPECT_EQ(p["color"], 2);
    }
    // The circle on the right side: its right half, wrapping through angle 0.
    const auto arcs = NewOfType(d, "arc");
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_TRUE(Near(arcs[0]["center"], 100, 50));
    EXPECT_NEAR(arcs[0]["start"].get<double>(), 3 * kPi / 2, 1e-9);
    EXPECT_NEAR(arcs[0]["end"].get<double>(), kPi / 2, 1e-9);
    EXPECT_EQ(arcs[0]["linetype"], 3);
    EXPECT_EQ(arcs[0]["tag"], 21);
    // The arc 300°..60° around (50, 100), crossed by the top side at 0°.
    EXPECT_TRUE(Near(arcs[1]["center"], 50, 100));
    EXPECT_EQ(arcs[1]["start"].get<double>(), 0.0);
    EXPECT_NEAR(arcs[1]["end"].get<double>(), kPi / 3, 1e-9);
    // The ellipse on the bottom side: its lower half.
    const auto ell = NewOfType(d, "ellarc");
    ASSERT_EQ(ell.size(), 1u);
    EXPECT_NEAR(ell[0]["start"].get<double>(), kPi, 1e-9);
    EXPECT_EQ(ell[0]["end"].get<double>(), 0.0);
    EXPECT_TRUE(Near(ell[0]["axis_end"], 70, 0));
    // G1 rebuilt from the outside part of its crossing line and its outside line; its
    // point inside is gone. The group keeps G1's companions, the member its own.
    const auto groups = NewOfType(d, "group");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]["tag"], 31);
    EXPECT_EQ(groups[0]["exbuf"].get<std::string>().substr(0, 4), "aabb");
    const json& members = groups[0]["members"];
    ASSERT_EQ(members.size(), 2u);
    EXPECT_TRUE(Near(members[0]["p1"], 100, 10));
    EXPECT_TRUE(Near(members[0]["p2"], 110, 10));
    EXPECT_EQ(members[0]["tag"], 32);
    EXPECT_TRUE(Near(members[1]["p1"], 120, 20));

    // One question, prompts and lock as the input went.
    const auto asked = Calls(r.transcript, "KsYN");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["text"], "OK?");
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(Locks(r.transcript), (std::vector<bool>{true, false}));
    // The outline was drawn (four sides in colour 3) and erased.
    int drawn = 0;
    for (const json& t : Calls(r.transcript, "temporary")) drawn += t.contains("record") && t["colour"] == 3;
    EXPECT_EQ(drawn, 4);
    // The rubber band showed the rectangle to the cursor.
    bool band = false;
    for (const json& b : Calls(r.transcript, "rubber band")) band = band || b["elements"].size() == 4;
    EXPECT_TRUE(band);
}

TEST_F(TessilRun, DeclinedCommitChangesNothing) {
    const Outcome none = RunScript(json::array());
    const Outcome r = RunScript(Events({kRectangle, {{"answer", "no"}}, "back"}));
    ExpectClean(r);
    EXPECT_EQ(r.drawing, none.drawing);
    EXPECT_TRUE(Calls(r.transcript, "KsAPD_ELEMENT").empty());
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 2, 1}));
}

TEST_F(TessilRun, TraceFromTheMenuKeepsTheOutlineAndErasesInside) {
    const Outcome r = RunScript(Events({{{"menu", 102}}, {{"point", {350, 0.2}}}, {{"answer", "yes"}}, "back"}));
    ExpectClean(r);
    const json& d = r.drawing;
    // The menu choice set the box's radio button too.
    const auto rbtn = Calls(r.transcript, "KsSET_PBOX_RBTN");
    ASSERT_EQ(rbtn.size(), 2u);
    EXPECT_EQ(rbtn[1]["value"], 1);
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(Locks(r.transcript), (std::vector<bool>{true, false}));  // only while committing
    // The traced elements lie on the outline and stay as they were (the arc still reversed).
    for (const char* id : {"TL1", "TL2", "TL3", "TA1"}) EXPECT_NE(ById(d, id), nullptr) << id;
    EXPECT_EQ(Deref(ById(d, "TA1"))["reverse"], 1);
    EXPECT_EQ(ById(d, "TIN"), nullptr);
    EXPECT_EQ(ById(d, "TC"), nullptr);  // inside the arc's half disc
    EXPECT_EQ(ById(d, "TX"), nullptr);
    const json* tx = NewLine(d, 250, 50, 300, 50);
    ASSERT_NE(tx, nullptr);
    EXPECT_EQ(Deref(tx)["tag"], 41);
    // The outline: four temporary copies, the arc in counter-clockwise form.
    std::vector<json> copies;
    for (const json& t : Calls(r.transcript, "temporary"))
        if (t.contains("record")) copies.push_back(t["record"]);
    ASSERT_EQ(copies.size(), 4u);
    bool arc_ccw = false;
    for (const json& c : copies)
        if (c["type"] == 4) arc_ccw = std::abs(c["start"].get<double>() - 3 * kPi / 2) < 1e-12 && c.value("reverse", 0) == 0;
    EXPECT_TRUE(arc_ccw);
    // The mode is stored when the host asks at the end.
    const auto set = Calls(r.transcript, "KsCmdParaSet");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]["value"], "1");
}

TEST_F(TessilRun, TraceThatFindsNothingStaysAtTheFirstStep) {
    const Outcome none = RunScript(json::array());
    const Outcome r = RunScript(Events({{{"menu", 102}}, {{"point", {200, 200}}}, "back"}));
    ExpectClean(r);
    EXPECT_EQ(r.drawing, none.drawing);
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 3, 3}));
    EXPECT_TRUE(Calls(r.transcript, "KsYN").empty());
}

TEST_F(TessilRun, PolygonFromTheBoxCutsTheConcaveRegion) {
    const Outcome r = RunScript(Events({{{"pbox", {{"id", 11}, {"value", 2}}}}, kUPolygon, {{"answer", "yes"}}, "back"}));
    ExpectClean(r);
    const json& d = r.drawing;
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 1, 4, 5, 5, 5, 5, 5, 5, 5, 1}));
    // Across the notch: the part in the notch stays.
    EXPECT_EQ(ById(d, "PL1"), nullptr);
    EXPECT_NE(NewLine(d, 640, 60, 660, 60), nullptr);
    // In the notch: inside the bounding rectangle but outside the outline.
    EXPECT_NE(ById(d, "PP1"), nullptr);
    EXPECT_EQ(ById(d, "PC1"), nullptr);
    // Touching the bottom side from outside at one point.
    EXPECT_NE(ById(d, "PE1"), nullptr);
    EXPECT_EQ(Locks(r.transcript), (std::vector<bool>{true, false}));
}

TEST_F(TessilRun, EscapeStepsBackOnePointAtATime) {
    const Outcome none = RunScript(json::array());
    const Outcome r = RunScript(Events({{{"menu", 103}},
                                    {{"point", {600, 0}}},
                                    {{"point", {700, 0}}},
                                    {{"point", {700, 100}}},
                                    "back", "back", "back", "back"}));
    ExpectClean(r);
    EXPECT_EQ(r.drawing, none.drawing);
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 1, 4, 5, 5, 5, 4, 1}));
    // After the first ESC exactly one side is drawn again: 600,0 → 700,0.
    std::vector<json> seq;
    for (const json& c : r.transcript) {
        const std::string call = c.value("call", "");
        if (call == "temporary" || (call == "event" && c["code"] == 2)) seq.push_back(c);
    }
    // The menu choice clears the display; sides a→b and b→c are drawn; ESC: erase all,
    // redraw a→b; ESC: erase all; ESC at the first point; ESC ends (tear-down erases).
    std::vector<std::string> kinds;
    for (const json& c : seq) kinds.push_back(c.contains("record") ? "side" : c.contains("all") ? "erase" : "esc");
    EXPECT_EQ(kinds, (std::vector<std::string>{"erase", "side", "side", "esc", "erase", "side", "esc", "erase", "esc", "esc",
                                               "erase"}));
    EXPECT_EQ(Locks(r.transcript), (std::vector<bool>{true, false}));
}

TEST_F(TessilRun, HundredthPointIsTheLastExceptTheClosingOne) {
    json events = json::array({{{"menu", 103}}});
    for (int i = 0; i < 100; ++i) {
        const double a = 2 * kPi * i / 100;
        events.push_back({{"point", {2000 + 100 * std::cos(a), 2000 + 100 * std::sin(a)}}});
    }
    events.push_back({{"point", {3000, 3000}}});  // a 101st point: ignored
    events.push_back({{"point", {2100.2, 2000.2}}});  // near the first: closes
    events.push_back("back");
    const Outcome r = RunScript(events);
    ExpectClean(r);
    std::vector<int> want{1, 1, 4};
    for (int i = 0; i < 98; ++i) want.push_back(5);
    for (int i : {5, 6, 5, 6, 1}) want.push_back(i);
    EXPECT_EQ(Prompts(r.transcript), want);
    // 99 sides between the points and the closing one; the far point added none.
    int sides = 0;
    for (const json& t : Calls(r.transcript, "temporary")) sides += t.contains("record");
    EXPECT_EQ(sides, 100);
    EXPECT_TRUE(Calls(r.transcript, "KsYN").empty());  // nothing there to cut
}

TEST_F(TessilRun, EscapeInTheRectangleGoesBackToTheFirstCorner) {
    const Outcome r = RunScript(
        Events({{{"point", {0, 0}}}, "back", {{"point", {0, 0}}}, "cancel", {{"point", {0, 0}}}, "abort", "back"}));
    ExpectClean(r);
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 2, 1, 2, 1, 2, 1}));
    EXPECT_EQ(Locks(r.transcript), (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(TessilRun, ModeChangeFromTheMenuAbandonsTheOutline) {
    const Outcome none = RunScript(json::array());
    const Outcome r = RunScript(Events({{{"menu", 103}}, {{"point", {600, 0}}}, {{"point", {700, 0}}},
                                    {{"menu", 101}}, kRectangle, {{"answer", "no"}}, "back"}));
    ExpectClean(r);
    EXPECT_EQ(r.drawing, none.drawing);
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 1, 4, 5, 1, 2, 1}));
    const auto rbtn = Calls(r.transcript, "KsSET_PBOX_RBTN");
    ASSERT_EQ(rbtn.size(), 3u);
    EXPECT_EQ(rbtn[1]["value"], 2);
    EXPECT_EQ(rbtn[2]["value"], 0);
}

TEST_F(TessilRun, EndInTheMiddleOfAnInputReleasesEverything) {
    const Outcome none = RunScript(json::array());
    const Outcome r = RunScript(Events({{{"pbox", {{"id", 11}, {"value", 2}}}}, {{"point", {600, 0}}},
                                    {{"point", {700, 0}}}, "end", {{"point", {700, 100}}}}));
    ExpectClean(r);  // no mark, box or temporary database left, lock released
    EXPECT_EQ(r.drawing, none.drawing);
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{1, 1, 4, 5}));
    const auto set = Calls(r.transcript, "KsCmdParaSet");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]["value"], "2");
}

TEST_F(TessilRun, StoredModeIsOfferedInTheNextRun) {
    RunScript(Events({{{"menu", 102}}, "savepara", "end"}));
    const Outcome r = RunScript(Events({"back"}));
    ExpectClean(r);
    const auto get = Calls(r.transcript, "KsCmdParaGet");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_EQ(get[0]["value"], "1");
    EXPECT_EQ(Prompts(r.transcript), (std::vector<int>{3}));
    EXPECT_EQ(Calls(r.transcript, "KsSET_PBOX_RBTN")[0]["value"], 1);
}

TEST_F(TessilRun, JapaneseTextsAndKey) {
    const Outcome r = RunScript(Events({kRectangle, {{"answer", "no"}}, "back"}), "ja");
    ExpectClean(r);
    const auto prompts = Calls(r.transcript, "prompt");
    ASSERT_GE(prompts.size(), 2u);
    EXPECT_EQ(prompts[0]["text"], "始点を指示して下さい。(ESC=取消)");
    EXPECT_EQ(prompts[1]["text"], "終点を指示して下さい。(ESC=始点)");
    EXPECT_EQ(Calls(r.transcript, "KsYN")[0]["text"], "よろしいですか？");
    EXPECT_EQ(Calls(r.transcript, "property box")[0]["radios"]["11"],
              json::array({"矩形", "ﾄﾚｰｽ", "点指示"}));
    EXPECT_EQ(Calls(r.transcript, "KsCmdParaSet")[0]["key"], "切取消去モード");
}

}  // namespace
