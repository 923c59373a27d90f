// Rigs loaded by hendrove_load play through the built-in: every rig preset
// and starting rig, and a capture rig on its calibration phrase.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsp/hendrove/excite.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "dsp/hendrove/rig.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/wav_writer.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_tool;

// Plays rigs through quelvor-engine and checks the level of the result. play() writes a state to
// disk, renders it with the given parameters and DI, and returns the tool's finite flag and rms
// with the decoded first channel. The first test lists the rigs, loads each by name with a
// separate command and passes the returned state and parameters on to play(). The second skips the
// load command: it builds a rig from a generated capture in this process and measures the rendered
// samples itself.
struct Played {
    bool finite = false;
    double rms = 0;
    std::vector<float> left;
};

Played play(const fs::path& dir, const std::string& state, const json& params, const fs::path& di, double seconds) {
    const fs::path rig = dir / "rig.json", out = dir / "out.wav";
    // The file name is fixed, so each call replaces the last rig. The stream closes with this
    // statement, before the tool reads the file.
    std::ofstream(rig) << state;
    auto r = run_tool("quelvor-engine", {"render", "hendrove", "--state", "@" + platform::path_to_utf8(rig), "--params", params.dump(),
                                         "--input", platform::path_to_utf8(di), "--seconds", std::to_string(seconds), "--out",
                                         platform::path_to_utf8(out)});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    Played p;
    // Output that isn't JSON gives a non-object instead of throwing, so finite stays false and the
    // caller's check fails.
    auto rep = json::parse(r.out, nullptr, false);
    if (rep.is_object()) {
        p.finite = rep.value("finite", false);
        p.rms = rep.value("rms", 0.0);
    }
    if (auto decoded = decode_audio_file(out)) p.left = decoded->channels[0];
    return p;
}

TEST(HendroveRigRender, EveryPresetAndStartingRigPlaysThePhrase) {
    testing::TempFolder dir;
    quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", quelvor::platform::path_to_utf8(dir.path()));
    const fs::path guitar = dir / "guitar.wav", bass = dir / "bass.wav";
    auto g = hendrove::string_phrase(hendrove::Instrument::guitar);
    auto b = hendrove::string_phrase(hendrove::Instrument::bass);
    // Both phrases become exactly 96000 samples, cut or padded with silence, to match the 2.0
    // seconds asked of play().
    g.resize(2 * 48000);
    b.resize(2 * 48000);
    ASSERT_TRUE(write_wav_file(guitar, {g}, 48000.0).has_value());
    ASSERT_TRUE(write_wav_file(bass, {b}, 48000.0).has_value());

    auto listing = json::parse(run_tool("quelvor-engine", {"command", "hendrove", "hendrove_rigs", "{}"}).out)["reply"];
    std::vector<json> rigs;
    for (const auto& e : listing["rig_presets"]) rigs.push_back(e);
    for (const auto& e : listing["starting_rigs"]) rigs.push_back(e);
    // A missing list would read as null and add nothing, and the loop below would then pass
    // without testing it. The fixed count prevents that, and must be updated when a preset or
    // starting rig is added.
    ASSERT_EQ(rigs.size(), 16u);
    for (const auto& e : rigs) {
        const std::string name = e["name"];
        auto loaded = json::parse(
            run_tool("quelvor-engine", {"command", "hendrove", "hendrove_load", json({{"rig", name}}).dump()}).out);
        ASSERT_EQ(loaded["reply"]["rig"], name);
        // The state is a JSON string, and converting it to std::string yields its text without the
        // outer quotes, ready to be written as the rig file. The DI has to suit the rig's
        // instrument.
        auto p = play(dir.path(), loaded["state"], loaded["params"], e["instrument"] == "bass" ? bass : guitar, 2.0);
        EXPECT_TRUE(p.finite) << name;
        EXPECT_GT(p.rms, 0.005) << name;
        // The rms has to lie between about -46 and -0.9 dBFS, which catches both a near-silent rig
        // and one driven to a full-scale square.
        EXPECT_LT(p.rms, 0.9) << name;
    }
    quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", std::nullopt);
}

TEST(HendroveRigRender, CaptureRigMeetsItsLevelOnThePhrase) {
    testing::TempFolder dir;
    for (bool bass : {false, true}) {
        namespace fx = hendrove::neural::fixture;
        // A playing network at another rate, so the converters are in the path too.
        auto c = fx::capture("LSTM", fx::lstm_config(1, 8), fx::random_weights(fx::lstm_weight_count(1, 8), 5, 0.3f),
                             44100.0);
        auto rig = hendrove::rig_from_capture(c, bass, std::nullopt);
        // The phrase is used whole here, unlike the two-second cut above, because the level is
        // measured across it. Its instrument must agree with the flag given to rig_from_capture.
        const auto& phrase = hendrove::string_phrase(bass ? hendrove::Instrument::bass : hendrove::Instrument::guitar);
        const fs::path di = dir / "phrase.wav";
        ASSERT_TRUE(write_wav_file(di, {phrase}, 48000.0).has_value());
        auto p = play(dir.path(), hendrove::write_rig_json(rig), json::object(), di,
                      static_cast<double>(phrase.size()) / 48000.0);
        ASSERT_TRUE(p.finite);
        // Up to 64 samples may be missing at the end. The check also stops a failed decode, which
        // leaves the vector empty, from reaching the level measurement.
        ASSERT_GE(p.left.size(), phrase.size() - 64);
        EXPECT_NEAR(hendrove::gated_level_db(p.left), -20.0, 0.5) << (bass ? "bass" : "guitar");
    }
}

}  // namespace
}  // namespace quelvor
