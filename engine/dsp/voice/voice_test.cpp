/*
 * Feeds synthetic voice tones through the shifter and checks the pitch reached in each style, the
 * engine settings behind key snapping, latency-aligned blending, drive levels, and processing
 * without allocation. The earlier tests drive the bare state through a small fixture; the last
 * goes through the built-in created by name.
 */
#include "dsp/voice/voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/fx_harness.h"
#include "support/voice_signals.h"

namespace quelvor {
namespace {

using testing::Stereo;

using testing::measured_note;
using testing::note_hz;
using testing::voice_tone;

// Prepares first and sets parameters after, so drive, mix and gain glide from their neutral
// starting values and level checks must skip the start.
struct Shifter {
    std::unique_ptr<VoiceShifter> s = std::make_unique<VoiceShifter>(new_voice_shifter_state());
    explicit Shifter(const ParamMap& params) {
        voice_shifter_prepare(*s, 48000.0f, 512);
        voice_shifter_apply_params(*s, params);
    }
    void run(Stereo& sig) {
        testing::run_blocks(sig, 512, [&](std::span<float> l, std::span<float> r) { voice_shifter_process(*s, l, r, ProcessContext{}); });
    }
};

TEST(VoiceShifter, StylesLandOnTheirNotes) {
    // Wanted notes are sung plus pitch, moved to the nearest allowed note when snapping: 62.3 is
    // nearer to A at 57 than at 69, but raised by 4 to 66.3 it goes to 69.
    const struct {
        ParamMap params;
        double sung, want;
    } cases[] = {
        {{{"pitch", -12}}, 69.0, 57.0},
        {{{"pitch", 5}}, 60.3, 65.3},  // a plain shift corrects nothing
        {{{"pitch", 3}, {"quantize", 1}, {"follow_project", 0}}, 60.2, 64.0},
        {{{"pitch", 3}, {"quantize", 1}, {"follow_project", 0}}, 59.8, 62.0},
        {{{"pitch", 3}, {"quantize", 1}, {"follow_project", 0}, {"scale", 1}}, 60.2, 63.0},
        {{{"robot", 1}, {"robot_note", 9}}, 62.3, 57.0},
        {{{"robot", 1}, {"robot_note", 9}, {"pitch", 4}}, 62.3, 69.0},
    };
    for (const auto& c : cases) {
        Shifter v(c.params);
        Stereo in = voice_tone(48000, note_hz(c.sung));
        v.run(in);
        EXPECT_NEAR(measured_note(in.l), c.want, 0.12) << c.sung << " -> " << c.want;
    }
}

TEST(VoiceShifter, EngineMapFollowsTheProjectKeyOnlyWhenGiven) {
    // No project key has arrived, so the stored -1 leaves the grid to the effect's own key
    // although follow_project defaults to 1.
    Shifter v({{"quantize", 1}, {"key", 4}});
    EXPECT_EQ(v.s->engine_map.at("_pkey"), -1.0);
    EXPECT_EQ(v.s->engine_map.at("_pscale"), 2.0);
    EXPECT_EQ(v.s->engine->note_state[4], 1);  // E major from its own key
    EXPECT_EQ(v.s->engine->note_state[5], 0);
    // A project key without a scale falls back to scale 2.
    voice_shifter_apply_params(*v.s, {{"quantize", 1}, {"_pkey", 5}});
    EXPECT_EQ(v.s->engine_map.at("_pkey"), 5.0);
    EXPECT_EQ(v.s->engine_map.at("_pscale"), 2.0);
    voice_shifter_apply_params(*v.s, {{"quantize", 1}});  // keeps the last project key
    EXPECT_EQ(v.s->engine_map.at("_pkey"), 5.0);
    // 17 named settings plus 12 note switches; a larger size would mean that applying parameters
    // had added a key.
    EXPECT_EQ(v.s->engine_map.size(), 29u);
}

TEST(VoiceShifter, HalfMixDoublesWithTheDelayedDry) {
    for (double mode : {0.0, 1.0}) {
        Shifter v({{"mix", 0.5}, {"mode", mode}});
        const std::size_t lat = voice_shifter_latency(*v.s);
        EXPECT_EQ(lat, mode == 1.0 ? 768u : 0u);
        Stereo in = voice_tone(48000, 440.0);
        Stereo out = in;
        v.run(out);
        // Unshifted, the engine reproduces the delayed input, so the blend does too.
        float worst = 0;
        // Half a second is skipped so the mix has settled; the comparison at i - lat fails if dry
        // and engine output are not aligned.
        for (std::size_t i = 24000; i < out.size(); ++i) worst = std::max(worst, std::fabs(out.l[i] - in.l[i - lat]));
        EXPECT_LT(worst, 2e-3f);
    }
}

TEST(VoiceShifter, DriveKeepsQuarterLevelAndSaturatesLoudPeaks) {
    for (double db : {3.0, 12.0}) {
        Shifter v({{"drive_db", db}});
        Stereo in = voice_tone(24000, 440.0);
        for (auto& x : in.l) x *= 2.0f;
        in.r = in.l;
        const float peak_in = *std::max_element(in.l.begin(), in.l.end());
        v.run(in);
        const float peak_out = *std::max_element(in.l.begin() + 12000, in.l.end());
        // At 12 dB the gain is 3.98, so the driven output tops out near 0.25 / tanh(0.995) = 0.33,
        // just above the quarter level.
        EXPECT_LT(peak_out, peak_in) << db;
        EXPECT_GT(peak_out, 0.25f) << db;
        for (float x : in.l) ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(VoiceShifter, BuiltinProcessesWithoutAllocating) {
    BuiltinPtr b = create_builtin("voice");
    ASSERT_NE(b, nullptr);
    b->prepare(48000.0f, 256);
    // These settings keep snapping, drive and blend running, so the check covers the full loop and
    // not the shortcut for neutral settings.
    ParamMap params = {{"pitch", -5}, {"formant", 3}, {"quantize", 1}, {"drive_db", 8}, {"mix", 0.7}, {"mode", 1}};
    b->apply_params(params);
    EXPECT_EQ(b->latency(), 768u);
    ASSERT_NE(b->taps(), nullptr);
    Stereo in = voice_tone(48000, 220.0);
    EXPECT_TRUE(testing::run_realtime(*b, in, 1000, params).clean());  // blocks longer than prepared for
    for (float x : in.l) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace quelvor
