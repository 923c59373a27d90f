// The shipped Pravolt.clap's editor in an X window, driven by XTest through
// quelvor-gui-host: a drag on a parameter reaches the host as one gesture,
// the saved state keeps the new value, the window grabs to a drawn PNG, and
// the editor survives reopening, hiding and resizing.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/gui_host_fixture.h"

#include "files/utf8_path.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;
const std::string k_pravolt = QUELVOR_BINARY_DIR "/plugins/Pravolt.clap";

class GuiHost : public quelvor::testing::GuiHostFixture {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
        make_dir("gui-host");
    }
    nlohmann::json run(const std::string& steps, const std::string& scale = "") {
        return run_gui_host(k_pravolt, steps, scale);
    }
};

TEST_F(GuiHost, TheWindowShowsThePanelOnTheProductBackground) {
    const std::string png = quelvor::platform::path_to_utf8((dir / "first.png"));
    auto report = run("frames 4; grab " + png);
    EXPECT_EQ(report["gui"]["preferred_api"], "x11");
    EXPECT_TRUE(report["gui"]["x11_embedded"].get<bool>());
    const auto grabs = events(report, "grab");
    ASSERT_EQ(grabs.size(), 1u);
    EXPECT_EQ(grabs[0]["width"], 1240);
    EXPECT_EQ(grabs[0]["height"], 700);
    EXPECT_EQ(grabs[0]["first_pixel"], nlohmann::json::array({10, 11, 15}));  // the product panel's #0a0b0f
    EXPECT_GT(grabs[0]["pixels_unlike_first"].get<int>(), 50000);           // card, texts, footer
    EXPECT_GT(fs::file_size(png), 1000u);
    EXPECT_EQ(report["host_calls"]["timer.register"], 1);
    EXPECT_EQ(report["host_calls"]["posix_fd.register"], 1);
    EXPECT_EQ(report["timers_left"], 0);
    EXPECT_EQ(report["fds_left"], 0);
}

// Here the frames run on the host's timer: a host without timer support gets no editor.
TEST_F(GuiHost, AHostWithoutTimerSupportGetsNoEditor) {
    const auto without = quelvor::testing::run_tool("quelvor-gui-host", {k_pravolt, "--do", "frames 2", "--no-timer-support"});
    EXPECT_EQ(without.exit_code, 1);  // "the editor did not open"
    EXPECT_EQ(without.out, "");
    const auto with = quelvor::testing::run_tool("quelvor-gui-host", {k_pravolt, "--do", "frames 2"});
    EXPECT_EQ(with.exit_code, 0);
}

TEST_F(GuiHost, AKnobDragAndAToggleClickAreOneHostGestureEachAndAreSaved) {
    const std::string state = quelvor::platform::path_to_utf8((dir / "state.json"));
    // On the faceplate of the default 1240 x 700 editor: the Tone knob at (899, 99), HOLD at (123, 400).
    auto report = run("frames 4; drag 899 99 899 40 12; frames 3; click 123 400; frames 2; state " + state);
    const auto begins = events(report, "gesture_begin"), ends = events(report, "gesture_end");
    std::vector<nlohmann::json> values;
    for (const auto& v : events(report, "value"))
        if (v["param"] == "Tone") values.push_back(v);
    ASSERT_EQ(begins.size(), 2u);  // the drag, then a click on the Hold toggle below it
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(begins[0]["param"], "Tone");
    EXPECT_EQ(begins[1]["param"], "Hold");
    ASSERT_GE(values.size(), 3u);
    const double last = values.back()["value"];
    EXPECT_GT(last, values.front()["value"].get<double>());  // dragged up, turned up
    std::size_t i_begin = 0, i_end = 0;
    for (std::size_t i = 0; i < report["log"].size(); ++i) {
        if (report["log"][i]["event"] == "gesture_begin" && i_begin == 0) i_begin = i;
        if (report["log"][i]["event"] == "gesture_end" && i_end == 0) i_end = i;
    }
    EXPECT_LT(i_begin, i_end);
    std::ifstream in(state);
    auto saved = nlohmann::json::parse(in);
    EXPECT_NEAR(saved["params"]["tone"].get<double>(), last, 1e-9);
    EXPECT_EQ(saved["params"]["hold"].get<double>(), 1.0);
}

TEST_F(GuiHost, TheEditorSurvivesReopeningHidingResizingAndScale) {
    const std::string png = quelvor::platform::path_to_utf8((dir / "small.png"));
    auto report = run("frames 3; reopen; frames 3; hide; frames 2; show; frames 2; resize 100 100; frames 4; grab " +
                          png + "; reopen; frames 2",
                      "1.5");
    ASSERT_EQ(events(report, "open").size(), 3u);
    EXPECT_EQ(events(report, "open")[0]["width"], 1860);  // 1240 x 1.5
    const auto resize = events(report, "resize");
    ASSERT_EQ(resize.size(), 1u);
    EXPECT_EQ(resize[0]["width"], 1560);  // the minimum 1040 x 600, scaled
    EXPECT_EQ(resize[0]["height"], 900);
    const auto grabs = events(report, "grab");
    ASSERT_EQ(grabs.size(), 1u);
    EXPECT_EQ(grabs[0]["width"], 1560);
    EXPECT_GT(grabs[0]["pixels_unlike_first"].get<int>(), 10000);
    for (const auto& e : events(report, "hide")) EXPECT_TRUE(e["ok"].get<bool>());
    // The last size set is where the next editor opens.
    EXPECT_EQ(events(report, "open")[2]["width"], 1560);
    EXPECT_EQ(report["timers_left"], 0);
}

}  // namespace
