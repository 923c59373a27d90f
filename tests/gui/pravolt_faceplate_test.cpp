// The Pravolt faceplate in the shipped plug-in's X window, driven by XTest
// through quelvor-gui-host at coordinates computed for the default 1240 x 700
// editor (the faceplate fills the 1240 x 678 above the footer).
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/editor_golden.h"
#include "support/run_tool.h"

#include "files/utf8_path.h"
#include "os/process.h"

namespace {

namespace fs = std::filesystem;
const std::string k_plugin = QUELVOR_BINARY_DIR "/plugins/Pravolt.clap";

class FaceplateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
        dir = fs::temp_directory_path() / ("faceplate-" + std::to_string(quelvor::platform::process_id()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    nlohmann::json run(const std::string& steps) {
        auto r = quelvor::testing::run_tool("quelvor-gui-host", {k_plugin, "--do", steps});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return nlohmann::json::parse(r.out);
    }
    nlohmann::json saved(const std::string& path) {
        std::ifstream in(path);
        return nlohmann::json::parse(in);
    }
    fs::path dir;
};

TEST_F(FaceplateWindow, HoldTogglesAsOneGestureAndIsSaved) {
    const std::string state = quelvor::platform::path_to_utf8((dir / "state.json"));
    auto report = run("frames 4; click 123 400; frames 3; state " + state);
    int begins = 0, ends = 0;
    double last = -1.0;
    for (const auto& e : report["log"]) {
        if (e["event"] == "gesture_begin" && e["param"] == "Hold") ++begins;
        if (e["event"] == "gesture_end" && e["param"] == "Hold") ++ends;
        if (e["event"] == "value" && e["param"] == "Hold") last = e["value"];
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(last, 1.0);
    EXPECT_EQ(saved(state)["params"]["hold"].get<double>(), 1.0);
}

TEST_F(FaceplateWindow, TheStepButtonWalksToTheNextScene) {
    const std::string state = quelvor::platform::path_to_utf8((dir / "state.json"));
    run("frames 4; click 795 350; frames 3; state " + state);
    EXPECT_NE(saved(state).dump().find("Main Stage"), std::string::npos);
}

// The home spot's menu strip opens the sound menu beside it; "lead" opens its
// sounds beside the menu, and a click on one gives the spot that sound.
TEST_F(FaceplateWindow, TheMenuStripPicksAnotherSound) {
    const std::string state = quelvor::platform::path_to_utf8((dir / "state.json"));
    run("frames 4; click 323 400; frames 6; click 360 233; frames 6; click 450 265; frames 4; state " + state);
    const auto saved_state = saved(state);
    ASSERT_TRUE(saved_state["state"].is_string());
    const auto engine = nlohmann::json::parse(saved_state["state"].get<std::string>());
    EXPECT_EQ(engine["sounds"][0]["preset"], "Square Lead");
}

// The screen and the painter's own frame (read back before it is presented)
// both show the editor's golden; the Windows window test holds its frame
// against the same picture.
TEST_F(FaceplateWindow, TheWindowShowsTheFaceplate) {
    const std::string png = quelvor::platform::path_to_utf8((dir / "faceplate.png"));
    const std::string frame = quelvor::platform::path_to_utf8((dir / "frame.png"));
    auto report = run(std::string(quelvor::testing::k_editor_golden_steps) + "; grab " + png + "; frame " + frame);
    bool grabbed = false, framed = false;
    for (const auto& e : report["log"]) {
        if (e["event"] == "grab") grabbed = e["width"] == 1240 && e["height"] == 700;
        if (e["event"] == "frame") framed = e["width"] == 1240 && e["height"] == 700;
    }
    EXPECT_TRUE(grabbed);
    EXPECT_TRUE(framed);
    EXPECT_GT(fs::file_size(png), 10000u);
    const auto screen = quelvor::testing::compare_with_editor_golden(png);
    EXPECT_TRUE(screen.matches) << screen.message;
    const auto painted = quelvor::testing::compare_with_editor_golden(frame);
    EXPECT_TRUE(painted.matches) << painted.message;
}

TEST(FaceplateGolden, FramesWithoutTheEditorDoNotMatch) {
    quelvor::testing::expect_only_the_editor_matches_its_golden();
}

}  // namespace
