/*
 * Checks the phaser's stage limits, crossfade, sweep range, mix, channel symmetry and real-time
 * behaviour. Tests prepare a state, apply a map and run a signal through in blocks, then look at
 * the output, the state or the readouts.
 */
#include "dsp/phaser/phaser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

PhaserState prepared(const ParamMap& map, float rate = 48000.0f) {
    PhaserState s;
    phaser_prepare(s, rate);
    phaser_apply_params(s, map);
    return s;
}

void run(PhaserState& s, Stereo& sig, std::size_t block = 480) {
    ProcessContext ctx;
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) { phaser_process(s, l, r, ctx); });
}

TEST(Phaser, StageCountIsRoundedAndLimited) {
    struct Case {
        double in;
        std::uint32_t out;
    } cases[] = {{0, 2}, {1, 2}, {2.4, 2}, {-5, 2}, {2.5, 3}, {3, 3}, {7.6, 8}, {12, 12}, {13, 12}};
    for (const Case& c : cases) EXPECT_EQ(prepared({{"stages", c.in}}).stages, c.out) << c.in;
}

TEST(Phaser, StageChangeCrossfadesLinearlyOverTenMilliseconds) {
    PhaserState s = prepared({{"stages", 6.0}});
    Stereo sig = testing::sine(480, 300.0f, 48000.0f);
    run(s, sig);
    phaser_apply_params(s, {{"stages", 8.0}});
    EXPECT_EQ(s.previous_stages, 6u);
    EXPECT_EQ(s.crossfade, 1.0f);
    // Each frame takes 1 / (0.01 * 48000) = 1/480 off the crossfade, so 240 frames leave 0.5 and
    // the next 240 bring it to 0.
    Stereo part(240);
    run(s, part);
    EXPECT_NEAR(s.crossfade, 0.5f, 1e-4f);
    run(s, part);
    EXPECT_EQ(s.crossfade, 0.0f);
}

TEST(Phaser, SweepIsClampedBelowNyquist) {
    PhaserState s = prepared({{"center_hz", 4000.0}, {"depth", 1.0}, {"rate_hz", 10.0}}, 44100.0f);
    Stereo sig(44100);
    float lo = 1e9f, hi = 0.0f;
    ProcessContext ctx;
    // Readout 2 holds only the left frequency of a block's last frame, so short blocks are needed
    // to catch the extremes of the 10 Hz sweep.
    testing::run_blocks(sig, 7, [&](std::span<float> l, std::span<float> r) {
        phaser_process(s, l, r, ctx);
        lo = std::min(lo, s.taps.record->readout(2));
        hi = std::max(hi, s.taps.record->readout(2));
    });
    // Unclamped, the peak would be 4000 * 2^2.5, about 22627 Hz, above the 19845 Hz limit; the low
    // end, about 707 Hz, stays clear of the 20 Hz clamp.
    EXPECT_FLOAT_EQ(hi, 0.45f * 44100.0f);
    EXPECT_NEAR(lo, 4000.0f / std::pow(2.0f, 2.5f), 5.0f);
}

TEST(Phaser, MixBlendsDryAndWetEqually) {
    Stereo in = testing::sine(4800, 440.0f, 48000.0f);
    Stereo dry = in, wet = in, half = in;
    PhaserState a = prepared({{"mix", 0.0}}), b = prepared({{"mix", 1.0}}), c = prepared({{"mix", 0.5}});
    run(a, dry);
    run(b, wet);
    run(c, half);
    EXPECT_EQ(dry.l, in.l);
    // Feedback is taken before the mix, so all three states produce the same wet signal and differ
    // only in the blend.
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(half.l[i], 0.5f * (dry.l[i] + wet.l[i]), 1e-5f) << i;
}

TEST(Phaser, NoSpreadKeepsChannelsIdentical) {
    PhaserState s = prepared({{"spread", 0.0}, {"feedback", 0.8}});
    Stereo sig = testing::sine(4800, 440.0f, 48000.0f);
    run(s, sig);
    // With no spread both sides use the same phase and coefficients, so equal inputs must match
    // exactly.
    EXPECT_EQ(sig.l, sig.r);
}

TEST(Phaser, ProcessIsRealTimeSafeAndRunsThroughTheFactory) {
    PhaserState s = prepared({{"stages", 12.0}, {"feedback", -0.9}, {"sync", 4.0}});
    // Built before the scope opens, so constructing the map is not counted.
    const ParamMap fewer{{"stages", 2.0}};
    Stereo sig = testing::sine(4800, 440.0f, 48000.0f);
    testing::RtScope scope;
    run(s, sig);
    phaser_apply_params(s, fewer);
    run(s, sig);
    phaser_reset(s);
    EXPECT_TRUE(scope.counts().clean());
    for (float v : sig.l) ASSERT_TRUE(std::isfinite(v));

    BuiltinPtr b = create_builtin("phaser");
    ASSERT_TRUE(b);
    b->prepare(48000.0f, 1024);
    b->apply_params({});
    Stereo block = testing::sine(1024, 440.0f, 48000.0f);
    ProcessContext ctx;
    b->process(block.l, block.r, ctx);
    // The sweep is clamped to at least 20 Hz, so a positive frequency shows that the block was
    // processed.
    EXPECT_GT(b->taps()->readout(2), 0.0f);
}

}  // namespace
}  // namespace quelvor
