// Two MIREL commands one after the other in one host session: each run starts afresh,
// and the parameter chosen in the first is offered in the second.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "kslib/host.h"

namespace {

using nlohmann::json;

TEST(MirelSession, SecondCommandStartsAfreshWithTheStoredParameter) {
    const auto state = std::filesystem::temp_directory_path() / ("mirel_session_" + std::to_string(::getpid()));
    std::filesystem::remove_all(state);
    kshost::SetFolders(state.string(), "");
    kshost::ResetSession();
    kshost::SetTolerances(1e-6, 1e-6, 1.0);
    kshost::SetLanguage(1);
    std::string error;
    ASSERT_TRUE(kshost::LoadDrawing(std::string(MIREL_DATA) + "/parts.json", &error)) << error;
    const std::uint32_t module = kshost::LoadModule(MIREL_PLUGIN, &error);
    ASSERT_NE(module, 0u) << error;

    // Twice the same reflection about x = 50: the point comes back where it was.
    const char* first = R"({"events": [{"select": ["dot"], "frame_mode": 6}, {"pbox": {"id": 1, "value": 1}},
                                        {"point": [50, 0]}, "back", "end"]})";
    const char* second = R"({"events": [{"select": ["dot"]}, {"pick": "axis"}, {"select": "cancel"}]})";
    const char* third = R"({"events": [{"select": ["dot"]}, {"pick": "axis"}, {"select": "cancel"}]})";
    int frame_modes[3] = {};
    double xs[3] = {};
    const char* scripts[3] = {first, second, third};
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(kshost::SetScript(scripts[run], "run", &error)) << error;
        ASSERT_TRUE(kshost::RunCommand(module, "", &error)) << error;
        const json transcript = json::parse(kshost::TranscriptText());
        // The session's transcript runs on; this run's part starts at its last StartCmd.
        std::size_t start = 0;
        for (std::size_t i = 0; i < transcript.size(); ++i)
            if (transcript[i].value("call", "") == "StartCmd") start = i;
        for (std::size_t i = start; i < transcript.size(); ++i) {
            const json& e = transcript[i];
            if (e.value("call", "") == "selection box" && frame_modes[run] == 0) frame_modes[run] = e["frame_mode"];
        }
        const json drawing = json::parse(kshost::DrawingText());
        for (const auto& e : drawing["elements"])
            if (e.value("id", "") == "dot") xs[run] = e["pos"][0].get<double>();
        EXPECT_TRUE(kshost::Faults().empty()) << transcript.dump(1);
    }
    EXPECT_EQ(frame_modes[0], 1);
    EXPECT_EQ(frame_modes[1], 6);
    EXPECT_EQ(frame_modes[2], 6);
    EXPECT_DOUBLE_EQ(xs[0], 20);  // the first run ended mid-input
    EXPECT_DOUBLE_EQ(xs[1], 80);
    EXPECT_DOUBLE_EQ(xs[2], 20);
    kshost::UnloadModule(module);
    std::filesystem::remove_all(state);
}

}  // namespace
