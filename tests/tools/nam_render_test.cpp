// A rig playing a generated capture (random weights, nothing trained) through
// the engine harness at 48 and 44.1 kHz.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <numbers>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "dsp/hendrove/rig.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/wav_writer.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
namespace fx = hendrove::neural::fixture;

// Puts a generated WaveNet capture into a crunch guitar rig, renders half a second of a 196 Hz
// sine through quelvor-engine and returns the first channel, or an empty vector if decoding fails.
// The seed changes nothing but the weights, so two calls at one rate differ only by the network's
// numbers. The first test uses that to show that the weights reach the sound. The second takes a
// similar rig through the plugin in quelvor-host, by way of a saved state file, and reads the
// real-time counters.
std::vector<float> render_capture(const fs::path& dir, std::uint32_t seed, double rate) {
    auto rig = hendrove::new_amp_rig(hendrove::Instrument::guitar, "crunch");
    auto specs = fx::standard_wavenet();
    rig.nam = fx::capture("WaveNet", fx::wavenet_config(specs),
                          fx::random_weights(fx::wavenet_weight_count(specs), seed, 0.2f), 48000.0);
    const fs::path state = dir / "rig.json", di = dir / "di.wav", out = dir / "out.wav";
    std::ofstream(state) << hendrove::write_rig_json(rig);
    std::vector<float> input(static_cast<std::size_t>(rate * 0.5));
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 196.0 * double(i) / rate));
    EXPECT_TRUE(write_wav_file(di, {input}, rate).has_value());
    auto r = testing::run_tool("quelvor-engine",
                               {"render", "hendrove", "--state", "@" + platform::path_to_utf8(state), "--input", platform::path_to_utf8(di),
                                "--seconds", "0.5", "--rate", std::to_string(int(rate)), "--out", platform::path_to_utf8(out)});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    auto rep = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_TRUE(rep.is_object() && rep.value("finite", false)) << r.out;
    auto decoded = decode_audio_file(out);
    return decoded ? decoded->channels[0] : std::vector<float>{};
}

TEST(NamRender, GeneratedCapturePlaysAtBothRates) {
    // Both renders use the same file names in this folder. That works because the first result is
    // already in memory when the second call overwrites them.
    testing::TempFolder dir;
    for (double rate : {48000.0, 44100.0}) {
        auto a = render_capture(dir.path(), 1, rate);
        auto b = render_capture(dir.path(), 2, rate);
        // Half a second is 22050 samples at the lower rate, so this bound catches an empty or
        // badly cut render at either one.
        ASSERT_GT(a.size(), 10000u) << rate;
        // The loop indexes b by a's length, so the sizes must agree before it runs.
        ASSERT_EQ(a.size(), b.size());
        double ea = 0, diff = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i]));
            ea += double(a[i]) * a[i];
            diff += double(a[i] - b[i]) * (a[i] - b[i]);
        }
        EXPECT_GT(std::sqrt(ea / double(a.size())), 1e-3) << rate;
        // The difference must hold more than 1% of a's energy. If b were just a scaled by 1.1,
        // diff would be 0.01 * ea, right at the limit, so a small change of level isn't enough.
        EXPECT_GT(diff, 0.01 * ea) << "other weights must sound different at " << rate;
    }
}

TEST(NamRender, PluginRowPlaysACaptureRealTimeSafely) {
    testing::TempFolder dir;
    // The two literals join at compile time, so QUELVOR_BINARY_DIR has to be a string literal
    // macro.
    const std::string plugin = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";
    const fs::path first = dir / "first.json", state = dir / "state.json", di = dir / "di.wav";
    std::vector<float> input(24000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 196.0 * double(i) / 48000.0));
    ASSERT_TRUE(write_wav_file(di, {input}, 48000.0).has_value());
    // This first render is run for its state file. It shows the layout the host writes, which the
    // test then fills with its own rig.
    auto r = testing::run_tool("quelvor-host", {"render", plugin, "--id", "com.quelvor.hendrove", "--input", platform::path_to_utf8(di),
                                                "--seconds", "0.5", "--offline", "--state-out", platform::path_to_utf8(first),
                                                "--out", platform::path_to_utf8((dir / "a.wav"))});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::stringstream text;
    // If the file can't be read, text stays empty, the parse gives a non-object and the next
    // assertion stops the test.
    text << std::ifstream(first).rdbuf();
    auto saved = nlohmann::json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved.contains("state")) << text.str();
    auto rig = hendrove::new_amp_rig(hendrove::Instrument::guitar, "crunch");
    // The same specs feed both the config and the weight count, so the number of weights fits the
    // network described.
    auto specs = fx::standard_wavenet();
    rig.nam = fx::capture("WaveNet", fx::wavenet_config(specs),
                          fx::random_weights(fx::wavenet_weight_count(specs), 5, 0.2f), 48000.0);
    // Replaces just the rig text inside the host's file; its other fields stay as the host saved
    // them.
    saved["state"] = hendrove::write_rig_json(rig);
    std::ofstream(state) << saved.dump();
    // The DI file stays at 48000 Hz in both passes while the host's rate changes, so the second
    // pass runs at a rate that is neither the file's nor the capture's.
    for (const char* rate : {"48000", "44100"}) {
        r = testing::run_tool("quelvor-host", {"render", plugin, "--id", "com.quelvor.hendrove", "--input", platform::path_to_utf8(di),
                                               "--seconds", "0.5", "--rate", rate, "--block", "256", "--offline",
                                               "--rt-check", "--state-in", platform::path_to_utf8(state), "--out",
                                               platform::path_to_utf8((dir / "b.wav"))});
        ASSERT_EQ(r.exit_code, 0) << r.out;
        auto rep = nlohmann::json::parse(r.out);
        EXPECT_TRUE(rep["finite"].get<bool>()) << rate;
        EXPECT_GT(rep["rms"].get<double>(), 1e-3) << rate;
        // The counters are judged only where the report says they are available; elsewhere the
        // test still covers finite output and level.
        if (rep["rt"]["available"].get<bool>()) {
            EXPECT_EQ(rep["rt"]["allocations"], 0) << rate;
            EXPECT_EQ(rep["rt"]["locks"], 0) << rate;
        }
    }
}

}  // namespace
}  // namespace quelvor
