/*
 * Checks the chorus with impulses, whose echoes show the delay in samples, and with sines for the
 * state that must survive a reset. The expected positions follow from 48 samples per millisecond
 * at 48 kHz. The last test goes through the factory and the built-in's own interface instead of
 * the free functions.
 */
#include "dsp/chorus/chorus.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

ChorusState prepared(const ParamMap& map) {
    ChorusState s = new_chorus_state();
    chorus_prepare(s, 48000.0f);
    chorus_apply_params(s, map);
    return s;
}

void run(ChorusState& s, Stereo& sig, std::size_t block = 480) {
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) { chorus_process(s, l, r, {}); });
}

// 12 ms is 576 samples. Without depth the right side's phase lead has no effect, so both sides
// must match exactly.
TEST(Chorus, NoDepthIsAFixedDelayOnTopOfHalfTheDry) {
    ChorusState s = prepared({{"depth_ms", 0.0}, {"delay_ms", 12.0}, {"mix", 1.0}});
    Stereo sig = testing::impulse(1200);
    run(s, sig);
    EXPECT_FLOAT_EQ(sig.l[0], 0.5f);
    EXPECT_NEAR(sig.l[576], 1.0f, 1e-3f);
    EXPECT_EQ(sig.l, sig.r);
}

TEST(Chorus, SweptDelayIsHeldAtHalfAMillisecond) {
    // delay 1 ms with depth 10 ms: the sine's lower half is clamped to 0.5 ms.
    ChorusState s = prepared({{"depth_ms", 10.0}, {"delay_ms", 1.0}, {"mix", 1.0}, {"rate_hz", 8.0}});
    // The sine is at -1, so 1 - 10 = -9 ms is raised to 0.5 ms, 24 samples. At 8 Hz the phase
    // moves by 0.004 over those samples, so the clamp still holds at the echo.
    s.phase = 0.75f;  // bottom of the sine for the left side
    Stereo sig = testing::impulse(100);
    run(s, sig);
    EXPECT_NEAR(sig.l[24], 1.0f, 1e-3f);
}

TEST(Chorus, FeedbackRepeatsAndReadouts) {
    ChorusState s = prepared({{"depth_ms", 0.0}, {"delay_ms", 10.0}, {"feedback", 0.5}, {"mix", 1.0}});
    Stereo sig = testing::impulse(1500);
    run(s, sig);
    EXPECT_NEAR(sig.l[480], 1.0f, 1e-3f);
    EXPECT_NEAR(sig.l[960], 0.5f, 1e-3f);
    EXPECT_NEAR(sig.l[1440], 0.25f, 1e-3f);
    // An empty block publishes a peak of 0 and leaves the phase where 1500 frames put it, at
    // 0.025.
    chorus_process(s, {}, {}, {});
    EXPECT_EQ(s.taps.record->readout(1), 0.0f);
    EXPECT_NEAR(s.taps.record->readout(0), std::fmod(1500.0f * 0.8f / 48000.0f, 1.0f), 1e-5f);
}

TEST(Chorus, ResetKeepsPositionAndPhase) {
    ChorusState s = prepared({});
    Stereo sig = testing::sine(1000, 300.0f, 48000.0f);
    run(s, sig);
    const auto pos = s.write_pos;
    const float phase = s.phase;
    testing::RtScope scope;
    chorus_reset(s);
    run(s, sig);
    EXPECT_TRUE(scope.counts().clean());
    // The line is 4800 samples long at 48 kHz; a reset that zeroed the position would give 1000
    // here, not 2000.
    EXPECT_EQ(s.write_pos, (pos + 1000) % 4800);
    EXPECT_NE(s.phase, phase);
    for (float v : s.line_left) EXPECT_TRUE(std::isfinite(v));
}

TEST(Chorus, BuiltinRunsThroughTheFactory) {
    BuiltinPtr b = create_builtin("chorus");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->taps()->ring_count(), 0u);
    Stereo sig = testing::sine(256, 300.0f, 48000.0f);
    Stereo in = sig;
    ProcessContext ctx;
    // The lines have no length before prepare, so process returns early.
    b->process(sig.l, sig.r, ctx);  // unprepared: untouched
    EXPECT_EQ(sig.l, in.l);
    b->prepare(48000.0f, 1024);
    b->apply_params({});
    b->process(sig.l, sig.r, ctx);
    EXPECT_GT(b->taps()->readout(1), 0.0f);
}

}  // namespace
}  // namespace quelvor
