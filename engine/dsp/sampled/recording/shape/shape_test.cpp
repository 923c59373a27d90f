/*
 * Runs the shape functions on synthetic tones whose pitch, length and level are known in advance,
 * so expected values come from arithmetic and not from stored audio. The tests build input with
 * tone() and read the results back with pitch_of() and rms(). Tolerances are loose where
 * resampling or tone correction alters samples, and comparisons are exact where the input must
 * come back untouched. Short, empty and NaN inputs are covered beside the normal cases.
 */
#include "dsp/sampled/recording/shape/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/sampled/recording/listen/take_pitch.h"
#include "dsp/sampled/recording/recording_fixture.h"

namespace quelvor {
namespace {

// Adds the fifth harmonic at 0.3 of the fundamental, so there is upper content for a tone
// correction to act on. With amp 0.4 the peak stays at or under 0.52.
std::vector<float> tone(double note, std::size_t n, float amp = 0.4f) {
    std::vector<float> x(n);
    const double hz = testing::midi_hz(note);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / 48000.0;
        x[i] = amp * float(std::sin(6.283185307179586 * hz * t) + 0.3 * std::sin(6.283185307179586 * 5 * hz * t));
    }
    return x;
}

// Measures 4096 samples around the middle, away from edge effects of resampling. The input must
// hold at least 4096 samples, or the unsigned start offset wraps.
float pitch_of(const std::vector<float>& x) {
    PitchContext context;
    auto [f, c] = detect_pitch(context, std::span<const float>(x).subspan(x.size() / 2 - 2048, 4096));
    return float(12.0 * std::log2(f / 440.0) + 69.0);
}

double rms(std::span<const float> x) {
    double s = 0.0;
    for (float v : x) s += double(v) * v;
    return std::sqrt(s / double(x.size()));
}

TEST(Reshape, SameNoteAndLevelIsAnExactCopy) {
    FoundNote note{.note = 60, .cents = 0.0f, .level_db = -12.0f};
    ShapePlan plan{.trend_db_per_semitone = -0.3f, .dynamics = 1.0f, .across_keys = 2.0f};
    auto x = tone(60, 9000);
    EXPECT_EQ(reshape_to_note(note, {x, x}, 60, -12.0f, plan), (AudioChannels{x, x}));
}

TEST(Reshape, TuningErrorIsRemovedWithoutTheTrend) {
    FoundNote note{.note = 60, .cents = 30.0f, .level_db = -12.0f};
    ShapePlan plan{.trend_db_per_semitone = -1.0f, .dynamics = 0.0f, .across_keys = 0.0f};
    auto sharp = tone(60.3, 48000);
    auto out = reshape_to_note(note, {sharp}, 60, -12.0f, plan);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(pitch_of(out[0]), 60.0f, 0.01f);
    EXPECT_NEAR(rms(out[0]) / rms(sharp), 1.0, 0.02);  // d = 0: no trend gain
    // Lowering by 0.3 semitone stretches 48000 samples by 2^(0.025), to about 48839.
    EXPECT_NEAR(double(out[0].size()), 48000.0 * std::exp2(0.3 / 12.0), 2.0);  // lowered, so longer
}

TEST(Reshape, MovesPitchAndLevelAndKeepsLengthThroughTheCorrection) {
    FoundNote note{.note = 57, .cents = 0.0f, .level_db = -20.0f};
    ShapePlan plan{.trend_db_per_semitone = 0.0f, .dynamics = 1.0f, .across_keys = 1.0f};
    auto x = tone(57, 48000);
    auto up = reshape_to_note(note, {x}, 62, -14.0f, plan);
    EXPECT_NEAR(pitch_of(up[0]), 62.0f, 0.02f);
    // Five semitones up shortens 48000 samples to about 35959; the tone correction must not add or
    // drop samples on top of that.
    EXPECT_NEAR(double(up[0].size()), 48000.0 * std::exp2(-5.0 / 12.0), 2.0);
    // From -20 to -14 dB is a 6 dB gain. The 1.5 dB margin leaves room for what the correction
    // does to the harmonics.
    EXPECT_NEAR(20.0 * std::log10(rms(up[0]) / rms(x)), 6.0, 1.5);

    // short channels get resampling and gain only
    auto shorty = tone(57, 1500);
    auto moved = reshape_to_note(note, {shorty}, 57, -14.0f, plan);
    ASSERT_EQ(moved[0].size(), shorty.size());
    // A pure 6 dB gain is 10^(6/20) = 10^0.3, about 1.995, so any filtering of the 1500 samples
    // would show here.
    for (std::size_t i = 0; i < shorty.size(); ++i) ASSERT_NEAR(moved[0][i], shorty[i] * std::pow(10.0f, 0.3f), 1e-5f);

    // NaN coefficients count as present and never change the length
    ShapePlan odd{.dynamics = std::nanf(""), .across_keys = 0.0f};
    auto kept = reshape_to_note(note, {x}, 57, -10.0f, odd);
    EXPECT_EQ(kept[0].size(), x.size());
}

TEST(Cutting, TruncateChannels) {
    AudioChannels ch = {std::vector<float>(72000, 1.0f), std::vector<float>(144000, 1.0f)};
    auto cut = truncate_channels(ch, 2.0f);
    EXPECT_EQ(cut[0].size(), 72000u);
    EXPECT_EQ(cut[1].size(), 96000u);
    // Negative and NaN lengths both cut to nothing; a bare cast of either to an unsigned size
    // would be undefined.
    EXPECT_EQ(truncate_channels(ch, -1.0f)[1].size(), 0u);
    EXPECT_EQ(truncate_channels(ch, std::nanf(""))[0].size(), 0u);
}

TEST(MelDistance, FramesAndDistances) {
    auto x = tone(60, 4096);
    auto frames = log_mel_frames(x, 1024, 64);
    // 17 is 4096 / 256 + 1, which fits frames centred every quarter of the 1024-sample window with
    // both ends included.
    ASSERT_EQ(frames.size(), 17u);
    EXPECT_EQ(frames[0].size(), 64u);
    // the first frame's left half is zeros, so it holds less energy than a full frame
    EXPECT_LT(*std::max_element(frames[0].begin(), frames[0].end()), *std::max_element(frames[8].begin(), frames[8].end()));
    // An octave apart, yet the distance is 0 because 4000 samples is under the minimum.
    EXPECT_EQ(mel_distance(tone(60, 4000), tone(72, 4000)), 0.0f);
    auto y = tone(60, 24000);
    EXPECT_EQ(mel_distance(y, y), 0.0f);
    const float near = mel_distance(y, tone(61, 24000));
    const float far = mel_distance(y, tone(72, 24000));
    EXPECT_GT(near, 0.0f);
    EXPECT_GT(far, near);
}

TEST(Loops, FindAndSmooth) {
    // 59 * 480 samples is 0.59 s, too short for a loop even in a perfectly steady tone.
    EXPECT_FALSE(find_loop(tone(60, 59 * 480), 60.0f).found);
    auto held = tone(57, 48000 * 3);
    auto loop = find_loop(held, 57.0f);
    ASSERT_TRUE(loop.found);
    EXPECT_GE(loop.end, loop.start + 14400);
    EXPECT_GE(loop.correlation, 0.6f);
    EXPECT_GT(loop.correlation, 0.99f);

    // the seam: the sample before the end leads into the start without a step
    auto smooth = crossfade_loop({held}, loop.start, loop.end);
    const auto& s = smooth[0];
    // Playback jumps from end - 1 to start, so that jump may be hardly larger than the steepest
    // ordinary step among the 200 samples before the end.
    const float step = std::fabs(s[loop.start] - s[loop.end - 1]);
    float neighbour = 0.0f;
    for (std::size_t i = loop.end - 200; i < loop.end - 1; ++i) neighbour = std::max(neighbour, std::fabs(s[i + 1] - s[i]));
    EXPECT_LE(step, neighbour * 1.05f);
    EXPECT_LE(level_range_db(s, loop.start, loop.end), level_range_db(held, loop.start, loop.end) + 1.0f);

    AudioChannels two = {held, std::vector<float>(1000, 0.25f)};
    EXPECT_EQ(crossfade_loop(two, 63, 40000), two);
    auto blended = crossfade_loop(two, 20000, 40000);
    // The second channel has 1000 samples and never reaches the loop end at 40000, so it passes
    // through while the first is blended.
    EXPECT_EQ(blended[1], two[1]);
    EXPECT_NE(blended[0], two[0]);
    EXPECT_EQ(level_range_db(held, 10, 10), 0.0f);
}

TEST(Zones, SkeletonsHoldRangesAndEmptyLayers) {
    auto zones = zone_skeletons({{60, 58, 62}, {65, 63, 67}}, {{1, 64}, {65, 127}});
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[1].root, 65);
    EXPECT_EQ(zones[1].keys, (std::array<std::uint8_t, 2>{63, 67}));
    ASSERT_EQ(zones[0].layers.size(), 2u);
    EXPECT_EQ(zones[0].layers[1].vel, (std::array<std::uint8_t, 2>{65, 127}));
    EXPECT_TRUE(zones[0].layers[0].rr.empty());
    EXPECT_FALSE(zones[0].position || zones[0].pedal || zones[0].from);
}

}  // namespace
}  // namespace quelvor
