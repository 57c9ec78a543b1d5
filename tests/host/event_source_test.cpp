// The host's event source after the script: its steps take the script's path (masks,
// picks, selections, questions), the command hears KSEV_END when it has no more, and the
// display state the host window draws follows the command's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "kslib/event_source.h"
#include "kslib/host.h"

namespace {

// Hands out prepared steps and notes what each request waited for.
class FakeSource : public kshost::EventSource {
public:
    std::deque<nlohmann::json> steps;
    std::vector<kshost::EventWait> waits;
    std::optional<nlohmann::json> Next(const kshost::EventWait& wait) override {
        waits.push_back(wait);
        if (steps.empty()) return std::nullopt;
        nlohmann::json st = steps.front();
        steps.pop_front();
        return st;
    }
};

std::int32_t Rubber(KsPoint cursor, std::uint32_t) {
    KsElement e = KsTempLine(0, 0, cursor.x, cursor.y);
    KsRUB_ELEM(&e);
    KsRUB_DSPALL(0);
    return 1;
}

class EventSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        kshost::ResetSession();
        std::string error;
        ASSERT_TRUE(kshost::LoadDrawingText(R"({"format":"orvel-drawing","version":1,"elements":[
            {"id":"a","type":"line","p1":[0,0],"p2":[10,0]},
            {"id":"b","type":"line","p1":[100,100],"p2":[110,100]}]})",
                                            "two lines", &error))
            << error;
    }
    void TearDown() override {
        kshost::SetEventSource(nullptr);
        kshost::ResetSession();
    }
    FakeSource source;
};

TEST_F(EventSourceTest, ScriptFirstThenTheSourceThenEnd) {
    std::string error;
    ASSERT_TRUE(kshost::SetScript(R"({"events":[{"point":[1,2]}]})", "script", &error)) << error;
    kshost::SetEventSource(&source);
    // A motion the mask does not ask a rubber band for is passed over; a pick where points
    // are asked for is skipped, as in a script.
    source.steps = {nlohmann::json{{"cursor", {3, 3}}}, nlohmann::json{{"pick", {0, 0}}},
                    nlohmann::json{{"point", {5, 6}}}, nlohmann::json("back")};
    KsEvent ev{};
    ev.mask = KSEV_POINT | KSEV_BACK;
    ASSERT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_POINT));
    EXPECT_EQ(ev.point.x, 1);
    EXPECT_TRUE(source.waits.empty());  // the script's step came first
    ASSERT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_POINT));
    EXPECT_EQ(ev.point.x, 5);
    EXPECT_EQ(ev.point.y, 6);
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_BACK));
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_END));
    ASSERT_FALSE(source.waits.empty());
    for (const auto& w : source.waits) {
        EXPECT_EQ(w.kind, kshost::EventWait::kEvent);
        EXPECT_EQ(w.mask, ev.mask);
    }
}

TEST_F(EventSourceTest, PickByApertureSelectionQuestionAndDisplay) {
    std::string error;
    ASSERT_TRUE(kshost::SetScript(R"({"events":[]})", "script", &error)) << error;
    kshost::SetEventSource(&source);
    // The pick's own aperture decides: 0.5 misses the line 2 units away, 3 finds it.
    source.steps = {nlohmann::json{{"pick", {5, 2}}, {"aperture", 0.5}},
                    nlohmann::json{{"pick", {5, 2}}, {"aperture", 3}}};
    KsEvent ev{};
    ev.mask = KSEV_ELEMENT;
    ASSERT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_ELEMENT));
    EXPECT_EQ(ev.element, 0u);
    ASSERT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_ELEMENT));
    EXPECT_EQ(ev.element, kshost::ElementById("a"));

    // The selection box: a rectangle around "b" only; what it selected shows highlighted.
    KsSerchMask m{};
    m.kind = 11;
    m.type_bits = 0x7fff;
    m.block_bits = 0xffff;
    for (auto& w : m.layer_bits) w = 0xffff;
    source.steps = {nlohmann::json{{"select", {{"rect", {90, 120, 120, 90}}}}}, nlohmann::json{{"select", "cancel"}}};
    std::int32_t frame = 1, other = 0;
    const std::uint32_t sel = KsSEL_PBOX2(m, &frame, &other);
    ASSERT_NE(sel, 0u);
    EXPECT_EQ(source.waits.back().kind, kshost::EventWait::kSelection);
    EXPECT_EQ(KsCOUNT_MARKINDEX(sel), 1);
    EXPECT_EQ(KsMARK_CEHCK(sel, kshost::ElementById("b")), 1);
    EXPECT_EQ(kshost::CurrentDisplay().highlighted, std::vector<std::uint32_t>{kshost::ElementById("b")});
    KsDSP_HILIGHT_MOFF(sel);
    EXPECT_TRUE(kshost::CurrentDisplay().highlighted.empty());
    KsMARK_FREE(sel);
    EXPECT_EQ(KsSEL_PBOX2(m, &frame, &other), 0u);  // cancelled

    // A question reaches the source with its text in UTF-8.
    source.steps = {nlohmann::json{{"answer", "yes"}}};
    EXPECT_EQ(KsYN(0, 0, "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48"), 1);
    EXPECT_EQ(source.waits.back().kind, kshost::EventWait::kAnswer);
    EXPECT_EQ(source.waits.back().text, "よろしいですか？");

    // The rubber-band figure of the last cursor stays for the window to draw.
    source.steps = {nlohmann::json{{"cursor", {7, 8}}}};
    ev.mask = KSEV_POINT | KSEV_RUBBER;
    ev.rubber_proc = KsLowProcAddr(&Rubber);
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_END));
    const kshost::HostDisplay d = kshost::CurrentDisplay();
    ASSERT_EQ(d.rubber.size(), 1u);
    KsElement e = KsTempLine(0, 0, 7, 8);
    EXPECT_EQ(std::memcmp(&d.rubber[0], &e, sizeof e), 0);
}

// The window's selection: a box dragged left to right takes what lies wholly inside it, one
// dragged right to left what it touches; clicks add the element under the cursor, Shift
// takes it out again. The parts reach the command as one selection step.
TEST_F(EventSourceTest, WindowCrossingClicksAndRemoval) {
    std::string error;
    ASSERT_TRUE(kshost::SetScript(R"({"events":[]})", "script", &error)) << error;
    kshost::SetEventSource(&source);
    KsSerchMask m{};
    m.kind = 11;
    m.type_bits = 0x7fff;
    m.block_bits = 0xffff;
    for (auto& w : m.layer_bits) w = 0xffff;
    const std::uint32_t a = kshost::ElementById("a"), b = kshost::ElementById("b");
    using json = nlohmann::json;
    // The box from (-5, 5) to (105, -5) holds "a" wholly and touches nothing of "b"; the box
    // from (5, 105) to (105, -5) holds neither wholly but touches both.
    const json inside = {{"rect", {-5, 5, 105, -5}}, {"kind", 1}};
    const json across = {{"rect", {5, 105, 105, -5}}, {"kind", 3}};
    const json across_inside = {{"rect", {5, 105, 105, -5}}, {"kind", 1}};
    const json click_b = {{"rect", {104, 101, 106, 99}}, {"kind", 3}, {"first", true}};
    json remove_a = {{"rect", {4, 1, 6, -1}}, {"kind", 3}, {"first", true}, {"remove", true}};
    struct Case {
        json parts;
        std::vector<std::uint32_t> taken;
    };
    const Case cases[] = {
        {json::array({inside}), {a}},
        {json::array({across_inside}), {}},
        {json::array({across}), {a, b}},
        {json::array({inside, click_b}), {a, b}},
        {json::array({across, remove_a}), {b}},
        {json::array({inside, inside}), {a}},
    };
    for (const Case& c : cases) {
        source.steps = {json{{"select", {{"parts", c.parts}}}}};
        std::int32_t frame = 1, other = 0;
        const std::uint32_t sel = KsSEL_PBOX2(m, &frame, &other);
        std::vector<std::uint32_t> got;
        for (std::uint32_t h = sel != 0 ? KsGET_MARKINDEX(sel, 0) : 0; h != 0; h = KsGET_MARKINDEX(sel, h))
            got.push_back(h);
        std::sort(got.begin(), got.end());
        std::vector<std::uint32_t> want = c.taken;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.parts.dump();
        // The window's live preview is the same set.
        std::vector<std::uint32_t> preview = kshost::SelectionOf(json{{"parts", c.parts}});
        std::sort(preview.begin(), preview.end());
        EXPECT_EQ(preview, want) << c.parts.dump();
        if (sel != 0) {
            KsDSP_HILIGHT_MOFF(sel);
            KsMARK_FREE(sel);
        }
    }
}

// A script naming an element the drawing does not have is refused before the command
// runs (kshost exits 3 for it), in a selection as in a pick.
TEST_F(EventSourceTest, UnknownElementInASelectionRefusesTheScript) {
    std::string error;
    EXPECT_FALSE(kshost::SetScript(R"({"events":[{"select":["a","nope"]}]})", "script", &error));
    EXPECT_NE(error.find("no element \"nope\""), std::string::npos) << error;
    EXPECT_FALSE(kshost::SetScript(R"({"events":[{"select":{"parts":[{"rect":[0,0,1]}]}}]})", "script", &error));
    EXPECT_TRUE(kshost::SetScript(R"({"events":[{"select":["a","b"]},{"select":"cancel"}]})", "script", &error)) << error;
}

}  // namespace
