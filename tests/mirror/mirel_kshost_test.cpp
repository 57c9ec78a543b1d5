// MIREL end to end: kshost runs the plug-in on a drawing from an event script; the
// saved drawing, the transcript and the stored parameters are checked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shared tolerance for ExpectPoint and the angle checks; the expected values are exact reflections
// such as 100 − x, so only floating-point rounding separates them from the host's results.
constexpr double kTol = 1e-9;
constexpr double kPi = 3.141592653589793;

// Returns the whole file as bytes; a missing file gives an empty string, which json::parse in
// Params would reject by throwing.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One kshost run: the drawing and transcript stay null unless the process exits with status 0.
struct HostRun {
    int status = -1;
    json drawing;
    json transcript;

    // Transcript entries of one call, in order.
    std::vector<json> Calls(const std::string& name) const {
        // Entries without a "call" field count as "", so they never match a named call.
        std::vector<json> out;
        for (const auto& e : transcript)
            if (e.value("call", "") == name) out.push_back(e);
        return out;
    }
    // Index of the first entry of a call at or after `from` (npos when none).
    std::size_t IndexOf(const std::string& name, std::size_t from = 0) const {
        // Linear scan from `from`, so a second occurrence is found by passing the first index plus
        // one, as the lock and selection-box checks below do.
        for (std::size_t i = from; i < transcript.size(); ++i)
            if (transcript[i].value("call", "") == name) return i;
        return std::string::npos;
    }
    // Prompt ids in transcript order trace the command's steps: 2 asks for the line element, 3 for
    // the start point and 4 for the end point, so {2, 3, 4} is one two-point axis input.
    std::vector<int> Prompts() const {
        std::vector<int> ids;
        for (const auto& p : Calls("prompt")) ids.push_back(p["id"].get<int>());
        return ids;
    }
    // Searches only top-level elements, so members of groups are not found; a miss records a
    // non-fatal failure and returns a static null so the caller still gets a valid reference.
    const json& Element(const std::string& id) const {
        for (const auto& e : drawing["elements"])
            if (e.value("id", "") == id) return e;
        static const json none;
        ADD_FAILURE() << "no element " << id;
        return none;
    }
};

// Each test works in its own folder under the temp directory; the state folder there persists
// across the Start calls of one test, which lets a later run read parameters an earlier run
// stored.
class MirelKshost : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("mirel_kshost_" + std::to_string(::getpid())) / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_.parent_path()); }

    // Each call numbers its script, output and transcript files, so several runs in one test do
    // not overwrite each other; stderr.txt is overwritten on each run.
    HostRun Start(const json& script, const std::string& options = "", const fs::path& drawing = kSample) {
        ++runs_;
        const fs::path script_file = dir_ / ("script" + std::to_string(runs_) + ".json");
        const fs::path out = dir_ / ("out" + std::to_string(runs_) + ".json");
        const fs::path transcript = dir_ / ("transcript" + std::to_string(runs_) + ".json");
        std::ofstream(script_file) << script.dump();
        const std::string cmd = std::string(KSHOST) + " " + MIREL_PLUGIN + " -d " + drawing.string() + " -s " +
                                script_file.string() + " -o " + out.string() + " -t " + transcript.string() +
                                " --state " + (dir_ / "state").string() + " " + options + " 2>" +
                                (dir_ / "stderr.txt").string();
        HostRun r;
        // std::system returns the raw wait status, which is 0 only when kshost exits normally with
        // 0.
        r.status = std::system(cmd.c_str());
        if (r.status == 0) {
            r.drawing = json::parse(ReadFile(out));
            r.transcript = json::parse(ReadFile(transcript));
        }
        // A failed run reports kshost's stderr; every "fault" entry the host noted also fails the
        // test, so Start alone checks that nothing was left behind.
        EXPECT_EQ(r.status, 0) << ReadFile(dir_ / "stderr.txt");
        for (const auto& f : r.Calls("fault")) ADD_FAILURE() << "host noted: " << f.dump();
        return r;
    }

    // The store kshost writes through KsCmdParaSet into the shared state folder.
    json Params() const { return json::parse(ReadFile(dir_ / "state" / "params.json")); }

    // ASSERT here returns only from this helper, not from the test; just the first two slots are
    // compared, so a third aux slot is ignored.
    static void ExpectPoint(const json& p, double x, double y) {
        ASSERT_TRUE(p.is_array()) << p.dump();
        EXPECT_NEAR(p[0].get<double>(), x, kTol) << p.dump();
        EXPECT_NEAR(p[1].get<double>(), y, kTol) << p.dump();
    }

    // The sample drawing as it was before any command.
    static json Original() { return json::parse(ReadFile(kSample))["elements"]; }

    // Every element of the sample is where it started (nothing reflected, nothing lost).
    static void ExpectUnchanged(const HostRun& r) {
        // Checks the element count and three points at their sample positions, plus an empty or
        // absent selection.
        const json orig = Original();
        ASSERT_EQ(r.drawing["elements"].size(), orig.size());
        ExpectPoint(r.Element("dot")["pos"], 20, 60);
        ExpectPoint(r.Element("line")["p2"], 30, 20);
        ExpectPoint(r.Element("ring")["center"], 20, 40);
        EXPECT_EQ(r.drawing.value("selection", json::array()).size(), 0u);
    }

    // Declared inline static so it can serve as Start's default drawing argument.
    inline static const fs::path kSample = fs::path(MIREL_DATA) / "parts.json";
    fs::path dir_;
    int runs_ = 0;
};

TEST_F(MirelKshost, WindowSelectionAndAxisByLine) {
    const HostRun r = Start(json::parse(R"({"language": "en", "events": [
        {"select": {"rect": [0, 100, 45, 0]}, "frame_mode": 2},
        {"pick": "axis"},
        {"select": "cancel"}]})"));
    // Axis x = 50: (x, y) -> (100 - x, y). The window takes what lies in or crosses it.
    ExpectPoint(r.Element("axis")["p1"], 50, 0);
    // Under x → 100 − x, a result of (100, 0) comes from a point at x = 0.
    ExpectPoint(r.Element("slope")["p1"], 100, 0);
    const json& line = r.Element("line");
    ExpectPoint(line["p1"], 90, 10);
    // The point keeps its third slot, 77, through the reflection.
    ASSERT_EQ(line["p2"].size(), 3u) << "the aux slot of a point is kept";
    ExpectPoint(line["p2"], 70, 20);
    EXPECT_EQ(line["p2"][2], 77);
    EXPECT_EQ(line["term_start"], 3);
    EXPECT_EQ(line["term_end"], 4);
    EXPECT_EQ(line["linetype"], 2);
    EXPECT_EQ(line["tag"], 41);
    ExpectPoint(r.Element("dot")["pos"], 80, 60);
    ExpectPoint(r.Element("ring")["center"], 80, 40);
    const json& bow = r.Element("bow");
    ExpectPoint(bow["center"], 70, 70);
    // Reflection reverses orientation: a counter-clockwise run from a to b about x = 50 becomes
    // one from π − b to π − a, so the ends trade places.
    EXPECT_NEAR(bow["start"].get<double>(), kPi / 2, kTol);
    EXPECT_NEAR(bow["end"].get<double>(), kPi, kTol);
    const json& label = r.Element("label");
    ExpectPoint(label["base_point"], 90, 90);
    // A text angle reflects to 2φ − angle; with φ = π/2 an angle of 0 becomes π.
    EXPECT_NEAR(label["angle"].get<double>(), kPi, kTol);
    EXPECT_EQ(label["base_code"], 3);
    EXPECT_EQ(label["text"], "部品A");
    EXPECT_EQ(label["note"], "memo");
    ExpectPoint(r.Element("oval")["axis_end"], 70, 80);
    const json& oarc = r.Element("oarc");
    ExpectPoint(oarc["center"], 80, 25);
    EXPECT_NEAR(oarc["start"].get<double>(), kPi / 2, kTol);
    EXPECT_NEAR(oarc["end"].get<double>(), kPi, kTol);
    // The group was replaced by a reflected one carrying its companions.
    const json& grp = r.drawing["elements"].back();
    EXPECT_FALSE(grp.contains("id"));
    EXPECT_EQ(grp["type"], "group");
    EXPECT_EQ(grp["tag"], 7);
    EXPECT_EQ(grp["exttags"], json({{"210", 11}, {"212", 12}}));
    ExpectPoint(grp["members"][0]["p1"], 95, 5);
    ExpectPoint(grp["members"][1]["members"][0]["center"], 90, 15);
    EXPECT_EQ(r.drawing["elements"].size(), Original().size());

    // Flow: selection unlocked, axis input locked, prompt and box in English.
    const std::size_t box = r.IndexOf("selection box");
    const std::size_t lock = r.IndexOf("lock");
    ASSERT_NE(lock, std::string::npos);
    EXPECT_LT(box, lock);
    EXPECT_EQ(r.transcript[lock]["locked"], true);
    EXPECT_EQ(r.Calls("prompt").at(0)["text"], "Specify line element.(ESC=Element slection)");
    const json pbox = r.Calls("property box").at(0);
    EXPECT_EQ(pbox["title"], "Mirel");
    EXPECT_EQ(pbox["radios"]["1"], json({"Line", "2Point"}));
    const std::size_t change = r.IndexOf("KsCHG_ELEMENT");
    const std::size_t unlock = r.IndexOf("lock", lock + 1);
    EXPECT_LT(lock, change);
    EXPECT_LT(change, unlock);
    EXPECT_EQ(r.transcript[unlock]["locked"], false);
    EXPECT_LT(unlock, r.IndexOf("selection box", box + 1)) << "the next selection runs unlocked";
    // Exactly one store, at the end, holding frame_mode 2 from the selection event under the
    // English key.
    const auto sets = r.Calls("KsCmdParaSet");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["key"], "WakukenMode");
    EXPECT_EQ(sets[0]["section"], "MIREL");
    EXPECT_EQ(sets[0]["value"], "2");
    EXPECT_EQ(r.Calls("VwCmdSaveFg").at(0)["result"], 1);
}

// Axis y = x maps (x, y) to (y, x), so the dot at (20, 60) lands on (60, 20).
TEST_F(MirelKshost, AxisByTwoPointsWithRubberBand) {
    const HostRun r = Start(json::parse(R"({"language": "ja", "events": [
        {"select": ["line", "dot"]},
        {"point": [5, 5]},
        {"pbox": {"id": 1, "value": 1}},
        {"cursor": [3, 3]},
        {"point": [0, 0]},
        {"cursor": [50, 60]},
        {"point": [100, 100]},
        {"select": "cancel"}]})"));
    // Axis y = x: (x, y) -> (y, x).
    ExpectPoint(r.Element("line")["p1"], 10, 10);
    ExpectPoint(r.Element("line")["p2"], 20, 30);
    ExpectPoint(r.Element("dot")["pos"], 60, 20);
    // The ring was not selected and stays at its sample position.
    ExpectPoint(r.Element("ring")["center"], 20, 40);

    // A point is not asked for while a line element is awaited: the host skips it.
    EXPECT_EQ(r.Calls("event skipped").size(), 1u);
    EXPECT_EQ(r.Prompts(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(r.Calls("prompt").at(0)["text"], "線分要素を指定して下さい。(ESC=要素選択)");
    EXPECT_EQ(r.Calls("prompt").at(1)["text"], "始点を指示して下さい。(ESC=要素選択)");
    EXPECT_EQ(r.Calls("prompt").at(2)["text"], "終点を指示して下さい。(ESC=始点指示)");
    EXPECT_EQ(r.Calls("property box").at(0)["title"], "対称移動");
    EXPECT_EQ(r.Calls("property box").at(0)["radios"]["1"], json({"線分指示", "2点指示"}));
    // The property-box event sets radio 1 to 1, which switches the axis input to two points.
    EXPECT_EQ(r.Calls("KsSET_PBOX_RBTN").at(0)["value"], 1);
    // The rubber band runs only while the end point is awaited, from the start point.
    const auto bands = r.Calls("rubber band");
    ASSERT_EQ(bands.size(), 2u);
    for (const auto& b : bands) {
        ASSERT_EQ(b["elements"].size(), 1u);
        EXPECT_EQ(b["elements"][0]["type"], 1);
        EXPECT_EQ(b["elements"][0]["layer"], 1);
        EXPECT_EQ(b["elements"][0]["color"], 3);
        ExpectPoint(b["elements"][0]["p1"], 0, 0);
    }
    ExpectPoint(bands[0]["elements"][0]["p2"], 50, 60);
    ExpectPoint(bands[1]["elements"][0]["p2"], 100, 100);
}

// "back" at prompt 4 returns to prompt 3, so the start point (0, 50) is dropped and the axis
// becomes (0, 0)–(100, 100).
TEST_F(MirelKshost, EscapeAtTheEndPointAsksForTheStartPointAgain) {
    const HostRun r = Start(json::parse(R"({"events": [
        {"select": ["dot"]},
        {"pbox": {"id": 1, "value": 1}},
        {"point": [0, 50]},
        "back",
        {"point": [0, 0]},
        {"point": [100, 100]},
        {"select": "cancel"}]})"));
    ExpectPoint(r.Element("dot")["pos"], 60, 20);
    EXPECT_EQ(r.Prompts(), (std::vector<int>{2, 3, 4, 3, 4}));
    // The two boxes are the first selection and the one after the mirror.
    EXPECT_EQ(r.Calls("selection box").size(), 2u) << "the selection was kept";
}

TEST_F(MirelKshost, AbandoningAxisInputReturnsToSelectionUnchanged) {
    // Each case is a fresh kshost run in the same fixture folder.
    struct Case {
        const char* name;
        const char* events;
    };
    const Case cases[] = {
        {"escape at the line prompt", R"([{"select": ["dot", "grp"]}, "back", {"select": "cancel"}])"},
        {"escape at the start point", R"([{"select": ["dot", "grp"]}, {"pbox": {"id": 1, "value": 1}}, "back",
                                          {"select": "cancel"}])"},
        {"cancel at the end point", R"([{"select": ["dot", "grp"]}, {"pbox": {"id": 1, "value": 1}},
                                        {"point": [0, 0]}, "cancel", {"select": "cancel"}])"},
        {"abort at the line prompt", R"([{"select": ["dot", "grp"]}, "abort", {"select": "cancel"}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun r = Start(json{{"events", json::parse(c.events)}});
        ExpectUnchanged(r);
        EXPECT_EQ(r.Element("grp")["tag"], 7);
        EXPECT_EQ(r.Calls("selection box").size(), 2u);
        EXPECT_EQ(r.Calls("KsCHG_ELEMENT").size(), 0u);
        const auto off = r.Calls("highlight");
        ASSERT_FALSE(off.empty());
        EXPECT_EQ(off.back()["on"], false);
        // The entry just before the second selection box must be an unlock, so selection resumes
        // unlocked.
        EXPECT_EQ(r.transcript[r.IndexOf("selection box", r.IndexOf("selection box") + 1) - 1]["locked"], false);
    }
}

// "end" stops the command: no second selection box is opened, and the frame mode 5 is still
// stored.
TEST_F(MirelKshost, EndDuringAxisInputEndsTheCommandAndLeavesNothingBehind) {
    const HostRun r = Start(json::parse(R"({"events": [
        {"select": ["dot"], "frame_mode": 5},
        {"pbox": {"id": 1, "value": 1}},
        {"point": [0, 0]},
        "end",
        {"select": ["ring"]},
        {"pick": "axis"}]})"));
    ExpectUnchanged(r);
    EXPECT_EQ(r.Calls("selection box").size(), 1u);
    EXPECT_EQ(r.Calls("lock").back()["locked"], false);
    EXPECT_EQ(r.Calls("KsCmdParaSet").at(0)["value"], "5");
    // The host notes marks, boxes or a lock left behind as faults; Start() fails on any.
}

// The key follows the language: a Japanese run stores "3" under the Japanese key only.
TEST_F(MirelKshost, ParameterKeyFollowsTheInterfaceLanguage) {
    const json ja = json::parse(R"({"language": "ja", "events": [
        {"select": ["dot"], "frame_mode": 3}, {"pick": "axis"}, {"select": "cancel"}]})");
    Start(ja);
    EXPECT_EQ(Params(), json::parse(R"({"MIREL": {"枠検出モード": "3"}})"));

    // The English key was never stored: the default 1 is offered.
    const HostRun en = Start(json::parse(R"({"language": "en", "events": [{"select": "cancel"}]})"));
    // The English run finds no stored value, offers 1 and stores "1" under WakukenMode, leaving
    // the Japanese entry alone.
    EXPECT_EQ(en.Calls("KsCmdParaGet").at(0)["stored"], false);
    EXPECT_EQ(en.Calls("selection box").at(0)["frame_mode"], 1);
    EXPECT_EQ(Params()["MIREL"]["WakukenMode"], "1");
    EXPECT_EQ(Params()["MIREL"]["枠検出モード"], "3");

    // A later Japanese run reads back its own 3.
    const HostRun again = Start(json::parse(R"({"language": "ja", "events": [{"select": "cancel"}]})"));
    EXPECT_EQ(again.Calls("selection box").at(0)["frame_mode"], 3);
}

// --no-save-parameters suppresses the store at the end of the command; the "savepara" event stores
// at once, before the element change, and prompt 3 is simply asked again.
TEST_F(MirelKshost, SaveParameterEventStoresAtOnce) {
    const HostRun r = Start(json::parse(R"({"language": "en", "events": [
        {"select": ["dot"], "frame_mode": 4}, {"pbox": {"id": 1, "value": 1}}, "savepara",
        {"point": [0, 0]}, {"point": [100, 100]}, {"select": "cancel"}]})"),
                        "--no-save-parameters");
    const auto sets = r.Calls("KsCmdParaSet");
    ASSERT_EQ(sets.size(), 1u) << "stored on the event only; the host did not ask at the end";
    EXPECT_EQ(sets[0]["value"], "4");
    EXPECT_LT(r.IndexOf("KsCmdParaSet"), r.IndexOf("KsCHG_ELEMENT"));
    EXPECT_EQ(r.Prompts(), (std::vector<int>{2, 3, 3, 4})) << "the step is unchanged";
    ExpectPoint(r.Element("dot")["pos"], 60, 20);
}

// A selection saved in the drawing is mirrored without opening a box first.
TEST_F(MirelKshost, PreselectedElementsNeedNoSelectionBox) {
    json d = json::parse(ReadFile(kSample));
    d["selection"] = {"dot", "ring"};
    const fs::path drawing = dir_ / "preselected.json";
    std::ofstream(drawing) << d.dump();
    const HostRun r = Start(json::parse(R"({"events": [{"pick": "axis"}, {"select": "cancel"}]})"), "", drawing);
    ExpectPoint(r.Element("dot")["pos"], 80, 60);
    ExpectPoint(r.Element("ring")["center"], 80, 40);
    // The selection box comes only after the mirror, for the next selection.
    EXPECT_LT(r.IndexOf("KsCHG_ELEMENT"), r.IndexOf("selection box"));
    EXPECT_EQ(r.Calls("selection box").size(), 1u);
}

// Prompt trace: the empty pick repeats 2; the button gives 3; the point (0, 50) gives 4; the
// button again gives 3; two points finish the first mirror; the next selection gives 2, then 3,
// and the button with value 0 returns to 2.
TEST_F(MirelKshost, ButtonRestartsTheAxisInput) {
    const HostRun r = Start(json::parse(R"({"events": [
        {"select": ["dot"]},
        {"pick": [500, 500]},
        {"pbox": {"id": 1, "value": 1}},
        {"point": [0, 50]},
        {"pbox": {"id": 1, "value": 1}},
        {"point": [0, 0]},
        {"point": [100, 100]},
        {"select": ["dot"]},
        {"pbox": {"id": 1, "value": 1}},
        {"pbox": {"id": 1, "value": 0}},
        {"pick": "axis"},
        {"select": "cancel"}]})"));
    // First y = x (the start point (0, 50) was dropped by the button), then x = 50.
    ExpectPoint(r.Element("dot")["pos"], 40, 20);
    EXPECT_EQ(r.Prompts(), (std::vector<int>{2, 2, 3, 4, 3, 4, 2, 3, 2}));
    // Entry 1 of the "event" calls is the pick at (500, 500), which hit no element.
    EXPECT_EQ(r.Calls("event").at(1)["element"], json()) << "a pick of nothing is ignored";
}

// The run shown in the README: the door and the kitchen counter of the sample floor plan
// reflected about the wall line wall5 (x = 910, so x -> 1820 - x).
TEST_F(MirelKshost, SampleFloorPlanDoorAboutWall) {
    const std::string script = ReadFile(fs::path(MIREL_DATA) / "door_about_wall.json");
    const HostRun r = Start(json::parse(script), "", fs::path(KS_SAMPLES) / "floor_plan.json");
    // x → 1820 − x leaves points on the wall line x = 910 in place.
    ExpectPoint(r.Element("door_leaf")["p1"], 910, -500);
    ExpectPoint(r.Element("door_leaf")["p2"], 1810, -500);
    const json& swing = r.Element("door_swing");
    ExpectPoint(swing["center"], 910, -500);
    EXPECT_NEAR(swing["radius"].get<double>(), 900, 1e-9);
    EXPECT_NEAR(swing["start"].get<double>(), 0, 1e-9);  // the image of the old end (pi)
    EXPECT_NEAR(swing["end"].get<double>(), kPi / 2, 1e-9);
    EXPECT_EQ(swing["linetype"], 1);
    // The counter group is rebuilt and appended last, keeping its tag, colour and five members.
    const json& counter = r.drawing["elements"].back();
    EXPECT_EQ(counter["type"], "group");
    EXPECT_EQ(counter["tag"], 1001);
    EXPECT_EQ(counter["color"], 65535);
    ASSERT_EQ(counter["members"].size(), 5u);
    ExpectPoint(counter["members"][0]["p1"], -180, 3000);
    ExpectPoint(counter["members"][0]["p2"], -2580, 3000);
    ExpectPoint(counter["members"][4]["center"], -1780, 3300);
    ExpectPoint(r.Element("wall5")["p1"], 910, -3640);
}

}  // namespace
