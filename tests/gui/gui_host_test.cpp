// The shipped Pravolt.clap's editor in an X window, driven by XTest through
// quelvor-gui-host: a drag on a parameter reaches the host as one gesture,
// the saved state keeps the new value, the window grabs to a drawn PNG, dead
// keys compose by the user's locale, and the editor survives reopening,
// hiding and resizing.
#include <gtest/gtest.h>


#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/gui_host_fixture.h"

#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "wx/raster.h"

// Last: Xlib's macros (Status, None) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
const std::string k_pravolt = QUELVOR_BINARY_DIR "/plugins/Pravolt.clap";
const std::string k_all = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";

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

// The host takes the user's locale at start-up, as the desktop's hosts do, so
// Xlib composes by the locale's table: under a UTF-8 locale a dead circumflex,
// a dead acute and e type the one letter "ế" into the wavetable synth's preset
// search (the C locale's table knows only Latin-1 sequences: it types "e").
// The letter typed by its own key is the reference. The dead keys and the
// letter's key sit on spare key codes for the test.
TEST_F(GuiHost, DeadKeysComposeByTheUsersLocale) {
    const char* utf8 = nullptr;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            utf8 = name;
            break;
        }
    std::setlocale(LC_ALL, "C");
    if (utf8 == nullptr) GTEST_SKIP() << "no UTF-8 locale";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The keys and the environment are put back however the test ends.
    struct Restore {
        Display* display;
        std::optional<std::string> lc_all = quelvor::platform::environment_variable("LC_ALL");
        std::vector<KeyCode> codes;
        ~Restore() {
            KeySym none = NoSymbol;
            for (KeyCode code : codes) XChangeKeyboardMapping(display, code, 1, &none, 1);
            XSync(display, False);
            XCloseDisplay(display);
            quelvor::platform::set_environment_variable("LC_ALL", lc_all);
        }
    } restore{display};
    KeySym keys[] = {XK_dead_circumflex, XK_dead_acute, XStringToKeysym("U1EBF")};
    int lo = 0, hi = 0;
    XDisplayKeycodes(display, &lo, &hi);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    for (int code = hi; code >= lo && restore.codes.size() < std::size(keys); --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(code - lo) * per + i] == NoSymbol;
        if (empty) restore.codes.push_back(static_cast<KeyCode>(code));
    }
    XFree(map);
    if (restore.codes.size() < std::size(keys)) GTEST_SKIP() << "no spare key codes";
    for (std::size_t i = 0; i < std::size(keys); ++i) XChangeKeyboardMapping(display, restore.codes[i], 1, &keys[i], 1);
    XSync(display, False);
    ASSERT_TRUE(quelvor::platform::set_environment_variable("LC_ALL", std::string(utf8)));

    // PRESETS at (802, 27) of the 1280 x 800 editor opens the browser with its search field taking the keys.
    const std::string composed = file("composed.png"), direct = file("direct.png"), empty = file("empty.png");
    run_gui_host(k_all,
                 "frames 6; click 802 27; frames 6; key dead_circumflex; key dead_acute; key e; frames 2; frame " +
                     composed + "; key BackSpace; key U1EBF; frames 2; frame " + direct +
                     "; key BackSpace; frames 2; frame " + empty,
                 "", {"--id", "com.quelvor.vasp"});
    // The search field, its count of presets shown and the list's top: "ế"
    // matches none, "e" hundreds.
    const auto field = [](const std::string& path) {
        std::vector<int> v;
        const auto img = quelvor::wx::read_png(path);
        EXPECT_TRUE(img.has_value()) << path;
        if (!img) return v;
        for (int y = 64; y < 300; ++y)
            for (int x = 220; x < 925; ++x) v.push_back(img->at(x, y).r + img->at(x, y).g + img->at(x, y).b);
        return v;
    };
    const auto unlike = [](const std::vector<int>& a, const std::vector<int>& b) {
        int n = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += std::abs(a[i] - b[i]) > 24;
        return n;
    };
    const std::vector<int> c = field(composed), d = field(direct), e = field(empty);
    ASSERT_FALSE(c.empty());
    EXPECT_GT(unlike(d, e), 20) << "the letter's own key types it";
    EXPECT_EQ(unlike(c, d), 0) << "the dead keys composed another text";
}

}  // namespace
