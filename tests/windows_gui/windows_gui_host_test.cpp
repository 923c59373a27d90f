// The shipped Pravolt.clap's editor in a Windows top-level window, driven by
// SendInput through quelvor-gui-host (under wine in CI): the editor opens in
// the host's window and paints the Linux editor's picture, a knob drag is one
// host gesture, HOLD and a scene step reach the saved state, frames come from
// the editor window's own timer whether or not the host offers timer support,
// open and close cycles leave no window, timer or thread behind, and without Direct3D the
// plug-in loads, plays and paints through OpenGL. Coordinates are those of
// the default 1240 x 700 editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/editor_golden.h"
#include "support/gui_host_fixture.h"

#include "files/utf8_path.h"
#include "os/process.h"
#include "test_support/program_run.h"
#include "test_support/under_wine.h"

namespace {

namespace fs = std::filesystem;
const std::string k_pravolt = QUELVOR_BINARY_DIR "/plugins/Pravolt.clap";

class WindowsGuiHost : public quelvor::testing::GuiHostFixture {
protected:
    void SetUp() override { make_dir("windows-gui-host"); }
    nlohmann::json run(const std::string& steps, const std::string& scale = "",
                       const std::vector<std::string>& more = {}) {
        return run_gui_host(k_pravolt, steps, scale, more);
    }
    static nlohmann::json saved(const std::string& path) {
        std::ifstream in(quelvor::platform::path_from_utf8(path));
        return nlohmann::json::parse(in);
    }
};

TEST_F(WindowsGuiHost, TheEditorOpensInTheHostsWindowOnItsOwnTimer) {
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
    // The host's timer support is there but not asked for a timer.
    EXPECT_FALSE(report["host_calls"].contains("timer.register"));
    EXPECT_FALSE(report["host_calls"].contains("posix_fd.register"));
    EXPECT_EQ(report["timers_left"], 0);
}

// The screen does not show what the editor paints under wine (a child
// window's OpenGL output never reaches the X screen), so the painter's own
// frame, read back before it is presented, is held against the Linux
// editor's picture.
// Also in a host that offers no timer support at all.
TEST_F(WindowsGuiHost, TheEditorPaintsTheLinuxEditorsPictureWithAndWithoutHostTimers) {
    for (const bool withheld : {false, true}) {
        SCOPED_TRACE(withheld ? "timer support withheld" : "timer support offered");
        const std::string png = file(withheld ? "frame-no-timers.png" : "frame.png");
        const std::vector<std::string> more = withheld ? std::vector<std::string>{"--no-timer-support"}
                                                       : std::vector<std::string>{};
        auto report = run(std::string(quelvor::testing::k_editor_golden_steps) + "; frame " + png, "", more);
        ASSERT_EQ(events(report, "open").size(), 1u);
        const auto frames = events(report, "frame");
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0]["width"], 1240);
        EXPECT_EQ(frames[0]["height"], 700);
        EXPECT_FALSE(report["host_calls"].contains("timer.register"));
        const auto r = quelvor::testing::compare_with_editor_golden(png);
        EXPECT_TRUE(r.matches) << r.message;
    }
}

TEST(WindowsGuiGolden, FramesWithoutTheEditorDoNotMatch) {
    quelvor::testing::expect_only_the_editor_matches_its_golden();
}

// Direct3D 12, DXGI and the shader compiler made unloadable for copies of
// the two hosts (wine's per-program DLL overrides): the plug-in loads all the
// same, renders what it renders with them, and its editor opens and paints
// the same picture through OpenGL.
TEST_F(WindowsGuiHost, WithoutDirect3dThePluginPlaysAndPaintsThroughOpenGl) {
    namespace pt = quelvor::platform::testing;
    if (!pt::running_under_wine()) GTEST_SKIP() << "the DLL overrides are wine's";
    const std::vector<std::string> direct3d = {"d3d12.dll", "dxgi.dll", "d3dcompiler_47.dll"};
    // A copy of a host under a name of this test's own, which the overrides name.
    const auto without_direct3d = [this](const char* tool) {
        const std::string name =
            std::string(tool) + "-" + std::to_string(quelvor::platform::process_id()) + "-no-d3d.exe";
        fs::copy_file(fs::path(QUELVOR_BINARY_DIR) / "bin" / pt::executable_name(tool), dir / name);
        return name;
    };
    const std::string gui_host = without_direct3d("quelvor-gui-host"), host = without_direct3d("quelvor-host");
    const pt::WineDllsDisabled gui_off(gui_host, direct3d), host_off(host, direct3d);
    ASSERT_TRUE(gui_off.active() && host_off.active());

    const std::string png = file("frame.png");
    const pt::ProgramOutput gui =
        pt::run_captured({file(gui_host.c_str()), k_pravolt, "--do",
                          std::string(quelvor::testing::k_editor_golden_steps) + "; frame " + png});
    ASSERT_TRUE(gui.started) << gui.start_error;
    ASSERT_EQ(gui.exit_code, 0) << gui.out << gui.err;
    EXPECT_NE(gui.err.find("quelvor: plugin window: Direct3D 12 cannot paint here (adapter: no Direct3D 12 here "
                           "(d3d12.dll does not load: "),
              std::string::npos)
        << gui.err;
    EXPECT_EQ(events(nlohmann::json::parse(gui.out), "frame").size(), 1u);
    const auto r = quelvor::testing::compare_with_editor_golden(png);
    EXPECT_TRUE(r.matches) << r.message;

    // The same notes with and without Direct3D give the same samples.
    const std::string notes = file("notes.txt");
    {
        std::ofstream out(quelvor::platform::path_from_utf8(notes));
        out << "0 note 60 100 0.5\n0.25 note 67 90 0.5\n";
    }
    const std::string hosts[2] = {
        quelvor::platform::path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" / pt::executable_name("quelvor-host")),
        file(host.c_str())};
    std::string wavs[2];
    for (int i = 0; i < 2; ++i) {
        wavs[i] = file(i == 0 ? "with.wav" : "without.wav");
        const pt::ProgramOutput render = pt::run_captured({hosts[i], "render", k_pravolt, "--notes", notes, "--seconds",
                                                           "1", "--rate", "48000", "--offline", "--out", wavs[i]});
        ASSERT_TRUE(render.started) << render.start_error;
        ASSERT_EQ(render.exit_code, 0) << render.out << render.err;
        EXPECT_GT(nlohmann::json::parse(render.out)["peak"].get<double>(), 0.05);  // it played
    }
    const auto bytes = [](const std::string& path) {
        std::ifstream in(quelvor::platform::path_from_utf8(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string with = bytes(wavs[0]), without = bytes(wavs[1]);
    EXPECT_TRUE(with == without) << with.size() << " and " << without.size() << " bytes";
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
    EXPECT_FALSE(report["host_calls"].contains("timer.register"));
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
