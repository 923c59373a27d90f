/*
 * Checks the flanger by its sound, its readouts and its latency at 48 kHz, with one latency check
 * at 44.1 kHz through the boxed built-in. prepared builds a state in the required order, prepare
 * before parameters, and run pushes a signal through it in place, block by block. Most tests turn
 * depth or feedback to 0, or pick a simple LFO rate, so the expected sample can be worked out by
 * hand.
 */
#include "dsp/flanger/flanger.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

FlangerState prepared(const ParamMap& map) {
    FlangerState s = new_flanger();
    flanger_prepare(s, 48000.0f);
    flanger_apply_params(s, map);
    return s;
}

// The context is new on each call, while the LFO phase, lines and smoothers carry on in s.
void run(FlangerState& s, Stereo& sig, std::size_t block = 480) {
    ProcessContext ctx;
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) { flanger_process(s, l, r, ctx); });
}

// Smoothers gliding to 0 end there, not as denormals that would also keep
// the settled-parameter path from ever being taken again.
TEST(Flanger, SmoothersGlidingToZeroEndAtExactlyZero) {
    FlangerState s = prepared({{"depth", 0.8}, {"feedback", 0.5}, {"mix", 1.0}});
    Stereo sig(4800, 0.25f);
    run(s, sig);
    flanger_apply_params(s, {{"depth", 0.0}, {"feedback", 0.0}, {"mix", 0.0}});
    // 300 blocks of 480 frames. Their number matters, because flanger_process settles the
    // smoothers only at the start of a block.
    Stereo more(3 * 48000, 0.25f);
    run(s, more);
    for (const SmoothedParam* p : {&s.depth, &s.feedback, &s.mix}) EXPECT_EQ(p->value, 0.0f);
}

TEST(Flanger, ZeroDepthIsAStaticCombAtTheDelay) {
    FlangerState s = prepared({{"depth", 0.0}, {"feedback", 0.0}, {"delay_ms", 2.5}});
    Stereo sig = testing::impulse(480);
    run(s, sig);
    // The dry half of the default 0.5 mix. It also shows that the first parameters take effect at
    // once, without a glide from 0.
    EXPECT_FLOAT_EQ(sig.l[0], 0.5f);
    EXPECT_NEAR(sig.l[120], 0.5f, 1e-4f);
    for (std::size_t i = 1; i < sig.size(); ++i) {
        // The wet half lands at 2.5 * 48 = 120. Float rounding can leave a tiny fraction in the
        // delay, which spills a trace into 121.
        if (i == 120 || i == 121) continue;
        ASSERT_EQ(sig.l[i], 0.0f) << i;
    }
    EXPECT_NEAR(s.taps.record->readout(2), 2.5f, 1e-4f);
}

TEST(Flanger, ThroughZeroCancelsWhereTheSweepCrossesTheDryDelay) {
    // At 1 Hz the triangle is 0 at phase 0.25 (frame 12000): both paths are 10 ms late.
    FlangerState s = prepared({{"through_zero", 1.0}, {"depth", 1.0}, {"mix", 0.5}, {"feedback", 0.0}, {"rate_hz", 1.0}});
    EXPECT_EQ(flanger_latency(s), 480u);
    Stereo sig = testing::sine(24000, 500.0f, 48000.0f);
    run(s, sig);
    EXPECT_LT(std::fabs(sig.l[12000]), 1e-6f);
    // Far from the crossing the delays differ, so sound must remain; a silent output would pass
    // the check above.
    EXPECT_GT(testing::rms(sig.l, 2000, 4000), 0.05f);
}

TEST(Flanger, LatencyFollowsTheSwitchAtOnce) {
    FlangerState s = prepared({});
    EXPECT_EQ(flanger_latency(s), 0u);
    flanger_apply_params(s, {{"through_zero", 1.0}});
    EXPECT_EQ(flanger_latency(s), 480u);
    BuiltinPtr b = create_builtin("flanger");
    ASSERT_TRUE(b);
    b->prepare(44100.0f, 1024);
    b->apply_params({{"through_zero", 1.0}});
    EXPECT_EQ(b->latency(), 441u);
    b->apply_params({{"through_zero", 0.0}});
    EXPECT_EQ(b->latency(), 0u);
}

TEST(Flanger, DelayStaysInsideTheLine) {
    FlangerState s = prepared({{"through_zero", 1.0}, {"delay_ms", 10.0}, {"depth", 1.0}, {"rate_hz", 10.0}});
    Stereo sig = testing::sine(9600, 100.0f, 48000.0f);
    float lo = 1e9f, hi = -1e9f;
    ProcessContext ctx;
    // One frame per block, because the readout keeps only the last frame's delay.
    testing::run_blocks(sig, 1, [&](std::span<float> l, std::span<float> r) {
        flanger_process(s, l, r, ctx);
        lo = std::min(lo, s.taps.record->readout(2));
        hi = std::max(hi, s.taps.record->readout(2));
    });
    // Relative to the dry delay: from -10 ms up to +10 ms, never past the 30 ms line.
    EXPECT_NEAR(lo, 0.5f / 48.0f - 10.0f, 0.05f);
    // At the top the sweep is 10 * 48 + 480 = 960 samples, 20 ms, or 10 ms past the dry path. At
    // the bottom it would reach 0 and is held at half a sample.
    EXPECT_NEAR(hi, 10.0f, 0.05f);
}

TEST(Flanger, HalfTurnSpreadMirrorsTheRightSweep) {
    // 180 degrees is half a cycle, so the left triangle is at -1 when the right one is at 1.
    FlangerState s = prepared({{"spread", 180.0}, {"feedback", 0.0}, {"rate_hz", 2.0}});
    FlangerState mono = prepared({{"spread", 0.0}, {"feedback", 0.0}, {"rate_hz", 2.0}});
    Stereo a = testing::sine(12000, 700.0f, 48000.0f);
    Stereo b = a;
    run(s, a);
    run(mono, b);
    // With no spread and equal inputs both sides run the same sums, so they match exactly.
    EXPECT_EQ(b.l, b.r);
    EXPECT_NE(a.l, a.r);
}

TEST(Flanger, UnpreparedPassesAndProcessIsRealTimeSafe) {
    FlangerState raw = new_flanger();
    Stereo sig = testing::sine(256, 100.0f, 48000.0f);
    Stereo in = sig;
    run(raw, sig);
    EXPECT_EQ(sig.l, in.l);

    FlangerState s = prepared({{"through_zero", 1.0}, {"feedback", -0.9}, {"sync", 1.0}});
    // Built before the scope opens, as is the audio, so their allocations are not counted against
    // the calls under test.
    const ParamMap off{{"through_zero", 0.0}};
    Stereo audio = testing::sine(4800, 300.0f, 48000.0f);
    testing::RtScope scope;
    run(s, audio);
    flanger_apply_params(s, off);
    run(s, audio);
    flanger_reset(s);
    EXPECT_TRUE(scope.counts().clean());
    for (float v : audio.l) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace quelvor
