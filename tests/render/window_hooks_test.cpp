// The two hooks the host window hangs on the host: the step observer (a window playing a
// script shows each step once, however often the host looks at it before using it) and
// the progress sink (long work told to the window's status line, not the terminal).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/events.h"
#include "framework/host_interface.h"
#include "kslib/event_source.h"
#include "kslib/host.h"

namespace {

TEST(StepObserver, TellsEachScriptStepOnceBeforeTheCommandGetsIt) {
    kshost::ResetSession();
    std::string error;
    ASSERT_TRUE(kshost::SetScript(R"({"events": [{"point": [1, 2]}, {"language": "en"}, "back"]})", "t", &error)) << error;
    std::vector<std::pair<std::uint32_t, std::string>> told;
    kshost::SetStepObserver([&](const kshost::EventWait& w, const nlohmann::json& st) { told.emplace_back(w.mask, st.dump()); });
    // The question looks at the point step and leaves it; the event then uses it.
    EXPECT_EQ(KsYN(0, 0, "?"), 0);
    ASSERT_EQ(told.size(), 1u);
    KsEvent ev{};
    ev.mask = KSEV_POINT | KSEV_BACK;
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_POINT));
    EXPECT_EQ(ev.point.x, 1.0);
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_BACK));
    EXPECT_EQ(KsGET_EVENT(&ev), static_cast<std::int32_t>(KSEV_END));  // script used up: nothing told
    kshost::SetStepObserver(nullptr);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].second, R"({"point":[1,2]})");
    EXPECT_EQ(told[1].second, R"({"language":"en"})");
    EXPECT_EQ(told[2].second, R"("back")");
    EXPECT_EQ(told[2].first, KSEV_POINT | KSEV_BACK);
}

std::string PointsDrawing(int n) {
    std::string d = R"({"format": "orvel-drawing", "version": 1, "header": {"sheet": [420, 297], "scale": 1}, "elements": [)";
    for (int i = 0; i < n; ++i) d += (i ? "," : "") + std::string(R"({"type": "point", "pos": [)") + std::to_string(i % 400) + ", 1]}";
    return d + "]}";
}

TEST(ProgressSink, LargeLoadsAreToldThereFromZeroToHundredSmallOnesNot) {
    std::vector<std::pair<std::string, int>> told;
    kshost::SetProgressSink([&](const std::string& what, int percent) { told.emplace_back(what, percent); });
    std::string error;
    kshost::ResetSession();
    ASSERT_TRUE(kshost::LoadDrawingText(PointsDrawing(10), "small.json", &error)) << error;
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(kshost::LoadDrawingText(PointsDrawing(60000), "large.json", &error)) << error;
    kshost::SetProgressSink(nullptr);
    ASSERT_GE(told.size(), 2u);
    EXPECT_NE(told.front().first.find("large.json"), std::string::npos) << told.front().first;
    EXPECT_EQ(told.front().second, 0);
    EXPECT_EQ(told.back().second, 100);
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i].second, told[i - 1].second);
}

}  // namespace
