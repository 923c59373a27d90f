// The sampled player through both tools with the built instruments: the
// engine harness playing Tine Keys, and the CLAP host playing Quelvor-all.clap's
// row, first with its default instrument and then with Wire Bass.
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

// Plays the built instruments through quelvor-engine and then through the plugin in quelvor-host,
// judging each render by the report the tool prints. The tests point the library's environment
// variable at this folder before they start a tool, since the tool takes its environment when it
// starts. The plugin test runs twice: the first run saves its state, and the second loads that
// state with another instrument put in.
const std::string k_instruments = QUELVOR_BINARY_DIR "/instruments";

// Returns the path as UTF-8, ready to pass to a tool. The stream closes at the end of its
// statement, so the text is on disk before the path is handed out.
std::string write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
    return platform::path_to_utf8(p);
}

void expect_clean(const nlohmann::json& rep) {
    EXPECT_TRUE(rep["finite"].get<bool>());
    // The counters are read only where the host could measure them; elsewhere just the finite
    // check applies.
    if (rep["rt"]["available"].get<bool>()) {
        EXPECT_EQ(rep["rt"]["allocations"], 0);
        EXPECT_EQ(rep["rt"]["frees"], 0);
        EXPECT_EQ(rep["rt"]["locks"], 0);
    }
}

TEST(SampledRender, EngineHarnessPlaysTineKeysChordsAndAKeyswitchedStaccato) {
    ASSERT_TRUE(fs::exists(k_instruments + "/tine-keys/instrument.json")) << "the build writes the instruments";
    testing::TempFolder dir;
    testing::EnvVar env("QUELVOR_INSTRUMENTS_DIR", k_instruments);
    // The order in time matters: the chord ends at beat 2, the keyswitch, note 26, comes at 2.5
    // and the note it acts on at 2.6. The bend of 12000 lies above the MIDI centre of 8192. Tone
    // and blend change before the note at 3.5, and the level changes while that note sounds.
    const std::string notes = write_text(dir / "keys.notes",
                                         "0 note 60 90 2\n0 note 64 90 2\n0 note 67 90 2\n2.5 note 26 100 0.1\n"
                                         "2.6 note 72 100 0.5\n3 bend 12000\n3.2 param tone 0.6\n3.4 param blend 1\n"
                                         "3.5 note 67 110 1\n3.6 param level_db -6\n");
    auto r = run_tool("quelvor-engine", {"render", "sampled", "--notes", notes, "--state", R"({"id":"tine-keys"})", "--out",
                                         platform::path_to_utf8((dir / "k.wav"))});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto rep = nlohmann::json::parse(r.out);
    EXPECT_TRUE(rep["finite"].get<bool>());
    // The peak bounds rule out a near-silent render and one that reaches full scale; the RMS bound
    // also rules out a lone click in silence.
    EXPECT_GT(rep["peak"].get<double>(), 0.2);
    EXPECT_LT(rep["peak"].get<double>(), 1.0);
    EXPECT_GT(rep["rms"].get<double>(), 0.03);
}

TEST(SampledRender, PluginRowStartsWithTheFirstInstrumentAndPlaysWireBass) {
    testing::TempFolder dir;
    testing::EnvVar env("QUELVOR_INSTRUMENTS_DIR", k_instruments);
    // Note 33 lasts from beat 1 to 2.5, and note 35 starts and ends within it, so the line has
    // overlapping notes as well as separate ones.
    const std::string notes = write_text(dir / "bass.notes",
                                         "0 note 28 100 0.9\n1 note 33 100 1.5\n1.5 note 35 100 0.4\n2.5 note 38 100 0.9\n"
                                         "3 note 42 100 0.5\n");
    const std::string state = platform::path_to_utf8((dir / "state.json"));
    const std::string all = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";
    // No state is passed in, so the state written out shows which instrument the plugin chooses by
    // itself.
    auto first = run_tool("quelvor-host", {"render", all, "--id", "com.quelvor.sampled", "--notes", notes, "--block", "256",
                                           "--offline", "--rt-check", "--state-out", state, "--out", platform::path_to_utf8((dir / "a.wav"))});
    ASSERT_EQ(first.exit_code, 0) << first.out;
    expect_clean(nlohmann::json::parse(first.out));
    std::stringstream text;
    text << std::ifstream(state).rdbuf();
    // With exceptions turned off, bad JSON gives a discarded value, which isn't an object, so the
    // check below fails and prints the text.
    auto saved = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << text.str();
    // The state is a string that itself contains JSON, hence the second parse. The expected path
    // goes through fs::path so that the folder is joined with the platform's separator.
    EXPECT_EQ(nlohmann::json::parse(saved["state"].get<std::string>())["instrument"],
              platform::path_to_utf8(platform::path_from_utf8(k_instruments) / "tine-keys"));

    // Only the inner state is replaced, and the rest of the saved document goes back to the host
    // as it wrote it. The instrument is named by id here, whereas the plugin saved a folder path,
    // so loading has to accept this form too.
    saved["state"] = R"({"id":"wire-bass"})";
    const std::string bass_state = write_text(dir / "bass-state.json", saved.dump());
    auto bass = run_tool("quelvor-host", {"render", all, "--id", "com.quelvor.sampled", "--notes", notes, "--block", "256",
                                          "--offline", "--rt-check", "--state-in", bass_state, "--out", platform::path_to_utf8((dir / "b.wav"))});
    ASSERT_EQ(bass.exit_code, 0) << bass.out;
    auto rep = nlohmann::json::parse(bass.out);
    expect_clean(rep);
    EXPECT_GT(rep["peak"].get<double>(), 0.2);
    EXPECT_LT(rep["peak"].get<double>(), 1.0);
}

}  // namespace
}  // namespace quelvor
