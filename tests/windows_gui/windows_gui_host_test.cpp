// The shipped Pravolt.clap's editor in a Windows top-level window, driven by
// SendInput through quelvor-gui-host (under wine in CI): the editor opens in
// the host's window, a knob drag is one host gesture, HOLD and a scene step
// reach the saved state, and open and close cycles leave no window, timer
// or thread behind. Coordinates are those of the default 1240 x 700 editor.
#include <gtest/gtest.h>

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

class WindowsGuiHost : public quelvor::testing::GuiHostFixture {
protected:
    void SetUp() override { make_dir("windows-gui-host"); }
    nlohmann::json run(const std::string& steps, const std::string& scale = "") {
        return run_gui_host(k_pravolt, steps, scale);
    }
    static nlohmann::json saved(const std::string& path) {
        std::ifstream in(quelvor::platform::path_from_utf8(path));
        return nlohmann::json::parse(in);
    }
};

TEST_F(WindowsGuiHost, TheEditorOpensInTheHostsWindowOnItsTimer) {
    const std::string png = file("first.png");
    auto report = run("frames 4; grab " + png);
    EXPECT_EQ(report["gui"]["preferred_api"], "win32");
    EXPECT_TRUE(report["gui"]["win32_embedded"].get<bool>());
    EXPECT_FALSE(report["gui"]["x11_embedded"].get<bool>());
    const auto opens = events(report, "open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["width"], 1240);
    EXPECT_EQ(opens[0]["height"], 700);
    const auto grabs = events(report, "grab");
    ASSERT_EQ(grabs.size(), 1u);
    EXPECT_EQ(grabs[0]["width"], 1240);
    EXPECT_EQ(grabs[0]["height"], 700);
    EXPECT_TRUE(fs::is_regular_file(quelvor::platform::path_from_utf8(png)));
    EXPECT_EQ(report["host_calls"]["timer.register"], 1);
    EXPECT_EQ(report["host_calls"]["timer.unregister"], 1);
    EXPECT_FALSE(report["host_calls"].contains("posix_fd.register"));
    EXPECT_EQ(report["timers_left"], 0);
}

TEST_F(WindowsGuiHost, AKnobDragIsOneGestureAndHoldAndASceneStepReachTheState) {
    const std::string state = file("state.json");
    // The Tone knob at (899, 99), HOLD at (123, 400), the scene step at (795, 350).
    auto report = run("frames 4; drag 899 99 899 40 12; frames 3; click 123 400; frames 2; click 795 350; frames 3; state " +
                      state);
    const auto begins = events(report, "gesture_begin"), ends = events(report, "gesture_end");
    ASSERT_GE(begins.size(), 2u);
    ASSERT_EQ(begins.size(), ends.size());
    EXPECT_EQ(begins[0]["param"], "Tone");
    EXPECT_EQ(ends[0]["param"], "Tone");
    EXPECT_EQ(begins[1]["param"], "Hold");
    std::vector<double> tone;
    for (const auto& v : events(report, "value"))
        if (v["param"] == "Tone") tone.push_back(v["value"]);
    ASSERT_GE(tone.size(), 3u);  // one gesture, many values
    EXPECT_GT(tone.back(), tone.front());  // dragged up, turned up
    // The drag's gesture closes before the next one opens.
    std::size_t first_end = 0, second_begin = 0, seen_begins = 0;
    for (std::size_t i = 0; i < report["log"].size(); ++i) {
        const auto& e = report["log"][i];
        if (e["event"] == "gesture_end" && first_end == 0) first_end = i;
        if (e["event"] == "gesture_begin" && ++seen_begins == 2) second_begin = i;
    }
    EXPECT_LT(first_end, second_begin);
    const auto s = saved(state);
    EXPECT_NEAR(s["params"]["tone"].get<double>(), tone.back(), 1e-9);
    EXPECT_EQ(s["params"]["hold"].get<double>(), 1.0);
    EXPECT_NE(s.dump().find("Main Stage"), std::string::npos);
}

TEST_F(WindowsGuiHost, OpenAndCloseCyclesLeaveNoWindowTimerOrThread) {
    auto report = run("frames 3; reopen; frames 2; hide; frames 2; show; reopen; frames 2; resize 100 100; frames 3; "
                      "reopen; frames 2; reopen; frames 2",
                      "1.5");
    ASSERT_EQ(events(report, "open").size(), 5u);
    EXPECT_EQ(events(report, "open")[0]["width"], 1860);  // 1240 x 1.5
    const auto resize = events(report, "resize");
    ASSERT_EQ(resize.size(), 1u);
    EXPECT_EQ(resize[0]["width"], 1560);  // the minimum 1040 x 600, scaled
    EXPECT_EQ(resize[0]["height"], 900);
    EXPECT_EQ(events(report, "open")[3]["width"], 1560);  // the last size set is where the next editor opens
    for (const auto& e : events(report, "hide")) EXPECT_TRUE(e["ok"].get<bool>());
    EXPECT_EQ(report["host_calls"]["timer.register"], 5);
    EXPECT_EQ(report["host_calls"]["timer.unregister"], 5);
    EXPECT_EQ(report["timers_left"], 0);
    EXPECT_EQ(report["child_windows_left"], 0);
    // The system may keep a thread of its own once the first window used
    // OLE; no cycle after that leaves one more.
    const auto closes = events(report, "closed");
    ASSERT_EQ(closes.size(), 5u);
    ASSERT_GE(closes[0]["threads"].get<int>(), 1);
    for (const auto& c : closes) EXPECT_EQ(c["threads"], closes[0]["threads"]);
    EXPECT_LE(report["threads_after_close"].get<int>(), closes[0]["threads"].get<int>());
    EXPECT_LE(report["threads_after_close"].get<int>(), report["threads_before_open"].get<int>() + 1);
}

}  // namespace
