// An instrument built from a recording, played by the sampled player as a
// listener would: every key range at its key, held notes looping seamlessly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dsp/sampled/player.h"
#include "dsp/sampled/recording/build.h"
#include "dsp/sampled/recording/listen/take_pitch.h"
#include "dsp/sampled/recording/recipe.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/flac_writer.h"
#include "support/test_env.h"

namespace quelvor {
namespace {
namespace fs = std::filesystem;

// Plays one key for the given number of frames and returns the left channel of the held part only.
// The note-on goes into the first block alone, and blocks hold at most 256 frames to match the
// size the player is prepared with; the last one is shorter when frames is not a multiple of 256.
std::vector<float> play_note(SampledPlayer& p, int note, std::size_t frames) {
    std::vector<float> left(frames), right(frames);
    for (std::size_t s = 0; s < frames; s += 256) {
        const std::size_t n = std::min<std::size_t>(256, frames - s);
        MidiEvent e{0, 0x90, std::uint8_t(note), 110};
        ProcessContext ctx;
        if (s == 0) ctx.events = std::span<const MidiEvent>(&e, 1);
        ctx.position = s;
        p.process(std::span(left).subspan(s, n), std::span(right).subspan(s, n), ctx);
    }
    MidiEvent off{0, 0x80, std::uint8_t(note), 0};
    std::vector<float> l(4096), r(4096);
    ProcessContext ctx;
    ctx.events = std::span<const MidiEvent>(&off, 1);
    p.process(l, r, ctx);
    // Another 10240 frames, about 213 ms, run after the note-off and are thrown away, which gives
    // the release time to fade before the next key is measured on the same player.
    for (int i = 0; i < 40; ++i) p.process(std::span(l).first(256), std::span(r).first(256), ProcessContext{});
    return left;
}

// Writes a synthetic take, builds the instrument, measures played keys with detect_pitch and
// finally decodes the stored samples to inspect their loops. The steps depend on each other: the
// build works from the folder, so the take is added first, and the player is pointed at the folder
// only after the build.
TEST(RecordedInstrument, PlaysEveryKeyRangeAtItsKeyAndLoopsSeamlessly) {
    testing::TempDir temp("quelvor-rec-play");
    testing::EnvVar env("QUELVOR_INSTRUMENTS_DIR", (temp.path() / "lib"));
    const fs::path folder = temp.path() / "lib" / "organ";
    testing::TakeWriter w;
    w.silence(0.3);
    for (double n : {55.0, 62.12, 69.0}) {  // one note 12 cents sharp
        w.sine(n, 2.5, 0.3f);
        w.silence(0.4);
    }
    const fs::path take = temp.path() / "t.flac";
    ASSERT_TRUE(write_flac(take, {w.samples}, 48000));
    Recipe recipe{.name = "Organ"};
    ASSERT_TRUE(add_recording_take(folder, recipe, take, {}));
    auto built = build_from_recording(folder);
    ASSERT_TRUE(built) << built.error();

    SampledPlayer player;
    player.prepare(48000.0f, 256);
    player.set_state(write_sampled_asset({platform::path_to_utf8(folder), std::string("organ"), std::nullopt}));
    player.poll(true);

    PitchContext context;
    std::size_t checked = 0;
    for (const auto& zone : built->manifest.articulations[0].zones) {
        // The root checks the tuning of the sample itself, the top key of the range its
        // transposition.
        for (int key : {int(zone.root), int((*zone.keys)[1])}) {
            auto out = play_note(player, key, 48000);
            // Starts 0.25 s into the note to stay clear of its onset; the 8192 samples end at
            // 20192, well inside the 48000 played.
            auto [hz, clarity] = detect_pitch(context, std::span<const float>(out).subspan(12000, 8192));
            ASSERT_GT(clarity, 0.9f) << key;
            const double cents = 1200.0 * std::log2(double(hz) / testing::midi_hz(key));
            // The 10 cent limit is tighter than the 12 cents by which the middle note is off, so
            // playing that note back uncorrected would fail.
            EXPECT_LT(std::fabs(cents), 10.0) << "key " << key << " of root " << int(zone.root);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2 * built->manifest.articulations[0].zones.size());

    // held notes carry loop points, and the jump from end back to start shows
    // no step larger than the neighbouring samples' differences
    std::size_t loops = 0;
    for (const auto& zone : built->manifest.articulations[0].zones)
        for (const auto& layer : zone.layers)
            for (const auto& s : layer.rr) {
                if (!s.loop_frames) continue;
                ++loops;
                auto audio = decode_audio_file(folder / s.files.at("main"));
                ASSERT_TRUE(audio);
                const auto& x = audio->channels[0];
                const auto [start, end] = *s.loop_frames;
                ASSERT_LT(end, x.size());
                float neighbour = 0.0f;
                for (std::size_t i = end - 64; i < end - 1; ++i) neighbour = std::max(neighbour, std::fabs(x[i + 1] - x[i]));
                for (std::size_t i = start; i < start + 64; ++i) neighbour = std::max(neighbour, std::fabs(x[i + 1] - x[i]));
                // The loop end is exclusive, so playback steps from x[end - 1] to x[start]. That
                // step may exceed the largest nearby one by 10%: with neighbours up to 0.010 it
                // may reach 0.011.
                EXPECT_LE(std::fabs(x[start] - x[end - 1]), neighbour * 1.1f) << s.files.at("main");
            }
    EXPECT_GE(loops, 3u);
}

}  // namespace
}  // namespace quelvor
