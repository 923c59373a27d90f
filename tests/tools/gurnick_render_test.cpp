// The drum sampler through both tools with the built starter kit: the engine
// harness and the CLAP host playing Quelvor-all.clap's row.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/run_tool.h"
#include "files/utf8_path.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

// The build's own kits folder, held as UTF-8 text. The macro is a string literal, so it joins with
// "/kits" at compile time.
const std::string k_kits = QUELVOR_BINARY_DIR "/kits";

// Two bars of a 16th-note groove: kick, snare, closed hats and an open hat.
std::string write_groove(const fs::path& dir) {
    std::ostringstream g;
    // 32 steps of a quarter beat make 8 beats, two bars of four.
    for (int step = 0; step < 32; ++step) {
        const double beat = step * 0.25;
        if (step % 4 == 0) g << beat << " note 36 110 0.2\n";
        // Kicks fall on each whole beat; this picks steps 4, 12, 20 and 28, so the snare lands on
        // beats 1, 3, 5 and 7 counted from zero.
        if (step % 8 == 4) g << beat << " note 38 115 0.2\n";
        // Each step gets exactly one hat. Steps 6, 14, 22 and 30 take the open hat (46) in place
        // of the closed one, and odd steps are played softer, 60 against 100.
        g << beat << " note " << (step % 8 == 6 ? 46 : 42) << " " << (step % 2 ? 60 : 100) << " 0.1\n";
    }
    const fs::path p = dir / "groove.notes";
    // The unnamed stream closes at the end of this statement, so the notes are on disk before a
    // tool opens them.
    std::ofstream(p) << g.str();
    return platform::path_to_utf8(p);
}

TEST(GurnickRender, EngineHarnessPlaysTheStarterKit) {
    ASSERT_TRUE(fs::exists(k_kits + "/starter-kit/kit.json")) << "the build writes the starter kit";
    testing::TempFolder dir;
    testing::EnvVar env("QUELVOR_KITS_DIR", k_kits);
    const std::string wav = platform::path_to_utf8((dir / "g.wav"));
    auto r = run_tool("quelvor-engine", {"render", "gurnick", "--notes", write_groove(dir.path()), "--state",
                                         R"({"kit_id":"starter-kit"})", "--out", wav});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto rep = nlohmann::json::parse(r.out);
    EXPECT_TRUE(rep["finite"].get<bool>());
    EXPECT_GT(rep["peak"].get<double>(), 0.3);
    EXPECT_LT(rep["peak"].get<double>(), 1.0);
    EXPECT_GT(rep["rms"].get<double>(), 0.05);
}

// With no state the harness plays what a new sampler plays: the default kit,
// as found beside the build, the same as naming it.
TEST(GurnickRender, EngineHarnessWithNoStatePlaysTheDefaultKit) {
    testing::TempFolder dir;
    // Nothing here creates this folder, so the kit that sounds has to come from somewhere other
    // than the library.
    testing::EnvVar library("QUELVOR_KITS_DIR", dir / "library");
    const std::string notes = write_groove(dir.path());
    std::vector<std::string> peaks;
    // The same notes are rendered twice: first with no state, then with the kit named.
    for (const bool named : {false, true}) {
        std::vector<std::string> args{"render", "gurnick", "--notes", notes, "--out", platform::path_to_utf8(dir / "g.wav")};
        if (named) args.insert(args.end(), {"--state", R"({"kit_id":"starter-kit"})"});
        auto r = run_tool("quelvor-engine", args);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        auto rep = nlohmann::json::parse(r.out);
        EXPECT_GT(rep["peak"].get<double>(), 0.3) << named;
        // The numbers are kept as printed text, so the comparison after the loop is exact, with no
        // tolerance.
        peaks.push_back(rep["peak"].dump() + " " + rep["rms"].dump());
    }
    EXPECT_EQ(peaks[0], peaks[1]);
}

TEST(GurnickRender, PluginRowStartsWithTheStarterKitAndPlaysRealTimeSafely) {
    testing::TempFolder dir;
    testing::EnvVar env("QUELVOR_KITS_DIR", k_kits);
    const std::string state = platform::path_to_utf8((dir / "state.json"));
    auto r = run_tool("quelvor-host", {"render", QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap", "--id", "com.quelvor.gurnick",
                                       "--notes", write_groove(dir.path()), "--block", "256", "--offline", "--rt-check",
                                       "--state-out", state, "--out", platform::path_to_utf8((dir / "h.wav"))});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto rep = nlohmann::json::parse(r.out);
    EXPECT_TRUE(rep["finite"].get<bool>());
    EXPECT_GT(rep["peak"].get<double>(), 0.3);
    // The counts are only checked where the host says it could take them; elsewhere the test still
    // covers the sound and the state.
    if (rep["rt"]["available"].get<bool>()) {
        EXPECT_EQ(rep["rt"]["allocations"], 0);
        EXPECT_EQ(rep["rt"]["frees"], 0);
        EXPECT_EQ(rep["rt"]["locks"], 0);
    }
    std::ifstream in(state);
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions lets a missing or broken state file fail the next check with its
    // text shown.
    auto saved = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << text.str();
    // The saved state is JSON text inside a JSON document, so it is parsed a second time.
    const auto kit_state = nlohmann::json::parse(saved["state"].get<std::string>());
    EXPECT_EQ(kit_state["kit_id"], "starter-kit");
    EXPECT_EQ(kit_state["kit"], platform::path_to_utf8(platform::path_from_utf8(k_kits) / "starter-kit"));
}

}  // namespace
}  // namespace quelvor
