// The slicer through quelvor-engine: in slices mode each pad from C2 sounds
// its own cut of a recording, at the cut's own pitch, and other notes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "dsp/pelk/pelk_state.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "support/crossing_pitch.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "wav.h"

namespace {

using quelvor::testing::run_tool;

// Writes a one-second recording of four sine bursts, cuts it into four slices, renders six notes
// through quelvor-engine and measures each note's stretch of the result. The recording, the slice
// times, the note list and the expected pitches share one layout: burst c lasts 12000 frames, is
// slice c, belongs to note 36 + c and has pitch k_hz[c]. The engine runs as another process, so
// the recording, the state and the notes must be on disk before it starts.
constexpr double k_rate = 48000;
// Neighbours lie a ratio of 1.5 apart, so neither a wrong slice nor a slice transposed by a
// semitone (about 6%) fits the 1% tolerance below.
constexpr double k_hz[4] = {200, 300, 450, 675};

double pitch_hz(const std::vector<float>& x, std::size_t from, std::size_t to) {
    return quelvor::testing::crossing_hz(x, from, to, k_rate);
}

// The end is exclusive and isn't checked against the size, so callers keep it within x. An empty
// range gives 0, which would pass for silence.
double peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double p = 0;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(static_cast<double>(x[i])));
    return p;
}

TEST(PelkTools, SlicesModePadsSoundTheirOwnBurst) {
    quelvor::testing::TempFolder dir;
    quelvor::AudioChannels ch(1, std::vector<float>(48000));
    // The phase restarts with each burst, since i % 12000 counts from the burst's own first frame:
    // i = 12000 is frame 0 of the 300 Hz burst.
    for (std::size_t i = 0; i < ch[0].size(); ++i)
        ch[0][i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * k_hz[i / 12000] * static_cast<double>(i % 12000) / k_rate));
    const std::string wav = quelvor::platform::path_to_utf8((dir / "bursts.wav"));
    ASSERT_TRUE(quelvor::write_wav_file(wav, ch, k_rate));
    quelvor::PelkState st;
    st.source = wav;
    for (int c = 0; c < 4; ++c) st.slices.push_back({0.25 * c, 0.25 * c + 0.25, std::nullopt, 0, 0, false, ""});
    {
        // The unnamed stream closes at the end of this statement and the notes stream at the end
        // of the block, so both files are complete when the engine reads them.
        std::ofstream(dir / "s.json") << quelvor::pelk_state_json(st);
        // One note a beat (0.5 s at 120 bpm): 35, 36, 37, 38, 39, 40.
        std::ofstream notes(dir / "n.notes");
        for (int k = 0; k < 6; ++k) notes << k << " note " << 35 + k << " 110 0.4\n";
    }
    for (const char* id : {"pelk", "thessow"}) {
        const std::string out = quelvor::platform::path_to_utf8((dir / (std::string(id) + ".wav")));
        auto r = run_tool("quelvor-engine", {"render", id, "--state", "@" + quelvor::platform::path_to_utf8((dir / "s.json")), "--notes",
                                             quelvor::platform::path_to_utf8((dir / "n.notes")), "--params", R"({"keymap":1,"comp":0})",
                                             "--seconds", "3", "--tail", "0", "--out", out});
        ASSERT_EQ(r.exit_code, 0) << id << r.out;
        qhost::Audio a;
        std::string err;
        ASSERT_TRUE(qhost::read_wav(out, a, err)) << err;
        for (int k = 0; k < 6; ++k) {
            const std::size_t at = static_cast<std::size_t>(k * 24000);
            const auto& left = a.channels[0];
            // Notes 35 and 40 lie just outside the four pads. The window of note 40 also requires
            // the last pad, begun 24000 frames earlier, to have died away.
            if (k == 0 || k == 5) {
                EXPECT_LT(peak(left, at, at + 20000), 1e-4) << id << " note " << 35 + k;
                continue;
            }
            // A note of 0.4 beats lasts 9600 frames, so this window ends before the release, and
            // it skips the first 500 frames of the onset.
            EXPECT_GT(peak(left, at + 500, at + 9000), 0.05) << id << " note " << 35 + k;
            EXPECT_NEAR(pitch_hz(left, at + 500, at + 9000), k_hz[k - 1], k_hz[k - 1] * 0.01) << id << " note " << 35 + k;
        }
    }
}

}  // namespace
