// The transcriber through quelvor-engine: a render leaves the audio as it
// came, and transcribe prints its notes with the weights it used.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "services/audio/wav_writer.h"
#include "files/utf8_path.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "wav.h"

namespace {

using quelvor::testing::run_tool;

// Renders a stereo file through lurra and compares it sample by sample with the input, then
// transcribes the same file and checks the fields of the printed JSON. A missing input must end in
// a nonzero exit code.
TEST(LurraTools, RenderPassesTheInputThroughAndTranscribePrintsNotes) {
    quelvor::testing::TempFolder dir;
    constexpr std::size_t rate = 48000, frames = 48000;
    std::vector<float> l(frames), r(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The channels differ in pitch and level, so swapping or mixing them would show up in the
        // comparison.
        l[i] = 0.4f * std::sin(2.0f * 3.14159265f * 220.0f * i / rate);
        r[i] = 0.3f * std::sin(2.0f * 3.14159265f * 523.25f * i / rate);
    }
    const auto in = dir / "in.wav";
    ASSERT_TRUE(quelvor::write_wav_file(in, {l, r}, rate));
    const std::string out = quelvor::platform::path_to_utf8((dir / "out.wav"));
    // With no tail, one second at 48000 Hz gives the same 48000 frames as the input.
    auto run = run_tool("quelvor-engine", {"render", "lurra", "--input", quelvor::platform::path_to_utf8(in), "--seconds", "1", "--tail", "0",
                                           "--out", out});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    qhost::Audio a, b;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(quelvor::platform::path_to_utf8(in), a, err)) << err;
    ASSERT_TRUE(qhost::read_wav(out, b, err)) << err;
    ASSERT_EQ(b.frames(), a.frames());
    // The reference is the input file read back, not the generated floats, so any rounding from
    // writing it is on both sides and exact equality can be asked.
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < a.frames(); ++i) ASSERT_EQ(a.channels[c][i], b.channels[c][i]) << c << " " << i;

    auto t = run_tool("quelvor-engine", {"transcribe", quelvor::platform::path_to_utf8(in), "--params", R"({"mode": 1})"});
    ASSERT_EQ(t.exit_code, 0) << t.out;
    auto j = nlohmann::json::parse(t.out);
    EXPECT_EQ(j["weights"], "trained (@spotify/basic-pitch 1.0.1)");
    EXPECT_EQ(j["mode"], "chords");
    EXPECT_NEAR(j["len_s"].get<double>(), 1.0, 0.01);
    EXPECT_TRUE(j["notes"].is_array());
    auto bad = run_tool("quelvor-engine", {"transcribe", quelvor::platform::path_to_utf8((dir / "missing.wav"))});
    EXPECT_NE(bad.exit_code, 0);
}

}  // namespace
