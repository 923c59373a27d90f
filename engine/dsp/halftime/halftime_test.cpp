/*
 * The cases check the halftime effect at two levels: some set the window fields by hand and ask
 * halftime_replay where it would read, the others push audio through halftime_process and inspect
 * the samples or the state left behind. Each starts from a state built out of a parameter map, so
 * defaults apply to whatever the map leaves out. The transport is simulated by a ProcessContext
 * whose position the test itself must advance after every block, because the effect derives its
 * window from it. The last case goes through the generic builtin interface instead.
 */
#include "dsp/halftime/halftime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

HalftimeState with(const ParamMap& map) {
    HalftimeState s = new_halftime_state();
    halftime_apply_params(s, map);
    return s;
}

// A ramp is reproduced exactly by the cubic reads, so replay positions show up as values.
Stereo ramp(std::size_t n) {
    Stereo s(n);
    // A sample's value times 1e5 is its index, so the tolerance of 2e-6 used below allows a read
    // position error of a fifth of a sample.
    for (std::size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = static_cast<float>(i) * 1e-5f;
    return s;
}

// The context is taken by value, so its position advances only within this call; a test that
// continues the song afterwards has to set the position itself.
void run(HalftimeState& s, Stereo& sig, ProcessContext ctx, std::size_t block = 500) {
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) {
        halftime_process(s, l, r, ctx);
        ctx.position += l.size();
    });
}

ProcessContext playing(double tempo = 120.0) {
    ProcessContext ctx;
    ctx.tempo = tempo;
    ctx.playing = true;
    return ctx;
}

TEST(Halftime, ReplayTableOfEveryMode) {
    HalftimeState s = with({{"slice_beats", 0.25}, {"length_beats", 1.0}});
    s.window_start = 1000.0;
    s.window_len = 4000.0;  // slices of 1000
    // Mode 1 at w = 2500 is 500 into slice 2 and reads 1000 + 500. Mode 2 at w = 1000 starts slice
    // 1 on the last sample of slice 0, 1999, while in slice 0 it runs back from the window start
    // into older audio: 1000 - 1 - 500 = 499. Mode 3 slows as (1 - w/4000)^1.5, whose integral
    // over the window is 4000 / 2.5 = 1600 samples.
    struct Case {
        std::uint8_t mode;
        double w, position, speed;
        float gain;
        std::uint64_t slice;
    } cases[] = {
        {0, 0, 1000, 0.5, 1, 0},        {0, 3000, 2500, 0.5, 1, 0},
        {1, 500, 1500, 1, 1, 0},        {1, 2500, 1500, 1, 1, 2},
        {2, 500, 499, -1, 1, 0},        {2, 1000, 1999, -1, 1, 1},  // slice 1 plays slice 0 backwards
        {2, 1999, 1000, -1, 1, 1},      {3, 0, 1000, 1, 1, 0},
        {3, 4000, 1000 + 4000 / 2.5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        HalftimeReplay r = halftime_replay(s, c.mode, c.w);
        EXPECT_NEAR(r.position, c.position, 1e-9) << int(c.mode) << " " << c.w;
        EXPECT_NEAR(r.speed, c.speed, 1e-12) << int(c.mode) << " " << c.w;
        EXPECT_NEAR(r.gain, c.gain, 1e-6f) << int(c.mode) << " " << c.w;
        EXPECT_EQ(r.slice, c.slice) << int(c.mode) << " " << c.w;
    }
    // Tape stop halfway: speed (1/2)^1.5, level its square root.
    HalftimeReplay half = halftime_replay(s, 3, 2000.0);
    EXPECT_NEAR(half.speed, std::pow(0.5, 1.5), 1e-12);
    EXPECT_NEAR(half.gain, std::sqrt(std::pow(0.5f, 1.5f)), 1e-6f);
}

TEST(Halftime, SliceShorterThanSixteenSamplesCountsAsSixteen) {
    HalftimeState s = with({{"slice_beats", 0.0625}, {"length_beats", 8.0}});
    s.window_start = 0.0;
    s.window_len = 1000.0;
    // The nominal slice is 1000 * 0.0625 / 8 = 7.8 samples. With the floor of 16, w = 20 lies 4
    // samples into slice 1; without it the slice number would be 2.
    HalftimeReplay r = halftime_replay(s, 1, 20.0);
    EXPECT_EQ(r.slice, 1u);
    EXPECT_NEAR(r.position, 4.0, 1e-12);
}

TEST(Halftime, HalftimeReplaysTheWindowsFirstHalfAtHalfSpeed) {
    HalftimeState s = with({{"length_beats", 1.0}});  // 24000 samples at 120 bpm
    Stereo sig = ramp(24000);
    run(s, sig, playing());
    for (std::size_t w : {100u, 5000u, 12000u, 23998u}) EXPECT_NEAR(sig.l[w], static_cast<float>(w / 2) * 1e-5f, 2e-6f) << w;
    // An odd offset falls midway between source samples 2500 and 2501, so this checks the
    // interpolation and not just the position.
    EXPECT_NEAR(sig.l[5001], 2500.5f * 1e-5f, 2e-6f);
}

TEST(Halftime, StutterRepeatsTheFirstSliceWithCrossfades) {
    HalftimeState s = with({{"length_beats", 1.0}, {"slice_beats", 0.0625}, {"mode", 1.0}});  // slices of 1500
    Stereo sig = ramp(24000);
    ProcessContext ctx = playing();
    std::uint32_t fades = 0;
    // Blocks of one sample expose the state after every sample, which the fade count needs.
    testing::run_blocks(sig, 1, [&](std::span<float> l, std::span<float> r) {
        halftime_process(s, l, r, ctx);
        ctx.position += 1;
        // The countdown stands one below its length only after the first sample of a fade, so each
        // fade is counted once.
        if (s.xfade_left + 1 == s.xfade_len) ++fades;
    });
    EXPECT_EQ(s.xfade_len, 192u);  // 4 ms, at least 8 samples
    EXPECT_EQ(fades, 15u);         // every repeat after the first
    // Offset 700 is well past the 192 fade samples, so only the repeated first slice is heard
    // there, in all 24000 / 1500 = 16 slices.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(sig.l[k * 1500 + 700], 700e-5f, 2e-6f) << k;
}

TEST(Halftime, PatternPicksWindows) {
    struct Case {
        double pattern;
        std::uint32_t hits;  // bit per window of 0-7
    } cases[] = {{255, 0xff}, {128, 0x80}, {136, 0x88}, {0, 0}, {300, 0xff}};
    // 136 is 0x88, so windows 3 and 7 play. 300 must behave as 255: keeping just its low eight
    // bits would give 0x2c and fail.
    for (const Case& c : cases) {
        HalftimeState s = with({{"length_beats", 0.25}, {"pattern", c.pattern}});  // 6000-sample windows
        ProcessContext ctx = playing();
        // Sixteen windows go through the eight pattern bits twice, which checks the wrap. Each
        // block is exactly one window long, so the state read after it belongs to window w.
        for (int w = 0; w < 16; ++w) {
            Stereo sig(6000);
            halftime_process(s, sig.l, sig.r, ctx);
            ctx.position += 6000;
            EXPECT_EQ(s.hit, ((c.hits >> (w % 8)) & 1u) != 0) << c.pattern << " window " << w;
            EXPECT_EQ(s.taps.record->readout(2), static_cast<float>(w % 8));
        }
    }
}

TEST(Halftime, StoppedTransportRunsOnItsOwnClock) {
    HalftimeState s = with({{"length_beats", 0.25}});
    ProcessContext ctx;  // stopped, 120 bpm
    ctx.position = 777;
    Stereo sig(6000);
    // The context position stays at 777 for both calls, so the step to window 1 can only come from
    // the effect's own count: 6000 samples are 0.25 beats each time.
    halftime_process(s, sig.l, sig.r, ctx);
    EXPECT_EQ(s.window_index, 0);
    halftime_process(s, sig.l, sig.r, ctx);
    EXPECT_EQ(s.window_index, 1);
    EXPECT_NEAR(s.free_beats, 0.5, 1e-9);
}

TEST(Halftime, SongPositionJumpRestartsTheWindowWithACrossfade) {
    HalftimeState s = with({{"length_beats", 4.0}});
    ProcessContext ctx = playing();
    Stereo sig = testing::sine(1000, 200.0f, 48000.0f);
    halftime_process(s, sig.l, sig.r, ctx);
    EXPECT_EQ(s.xfade_left, 0u);  // the first window after a reset starts cleanly
    ctx.position = 1000;
    halftime_process(s, sig.l, sig.r, ctx);
    EXPECT_EQ(s.xfade_left, 0u);
    ctx.position = 500000;  // 20.8 beats: window 5
    // One sample is enough to catch the fade at its start, with a single step of its length used
    // up.
    Stereo one(1);
    halftime_process(s, one.l, one.r, ctx);
    EXPECT_EQ(s.xfade_left, s.xfade_len - 1);
    EXPECT_EQ(s.window_index, 5);
}

TEST(Halftime, OffOrDryLeavesInputOnceWetSettles) {
    for (const ParamMap& m : {ParamMap{{"mix", 0.0}}, ParamMap{{"active", 0.0}}}) {
        HalftimeState s = with(m);
        // The 9600 samples give the smoothed wet amount time to settle, since the comparison below
        // is for exact equality.
        Stereo settle = testing::sine(9600, 300.0f, 48000.0f);
        run(s, settle, playing());
        Stereo sig = testing::sine(4800, 310.0f, 48000.0f);
        Stereo in = sig;
        ProcessContext ctx = playing();
        ctx.position = 9600;
        run(s, sig, ctx);
        EXPECT_EQ(sig.l, in.l);
    }
}

TEST(Halftime, OverlongWindowIsShortenedAndFlagged) {
    HalftimeState s = with({{"length_beats", 8.0}});
    // Eight beats at 40 bpm last 12 s, or 576000 samples at 48 kHz, more than the 524287 in the
    // expected limit.
    Stereo sig(64);
    run(s, sig, playing(40.0));
    EXPECT_TRUE(s.too_long);
    EXPECT_NEAR(s.window_len, 0.45 * 524287.0, 1e-6);
    EXPECT_EQ(s.taps.record->readout(5), 1.0f);
}

TEST(Halftime, RealTimeSafeAndBuiltFor48kHz) {
    BuiltinPtr b = create_builtin("halftime");
    ASSERT_TRUE(b);
    b->apply_params({{"mode", 3.0}, {"length_beats", 0.5}});
    Stereo sig = testing::sine(24000, 200.0f, 48000.0f);
    ProcessContext ctx = playing(133.0);
    // The scope opens after creation, parameters and test signal are done, and its counts are read
    // before prepare, so they cover processing and reset.
    testing::RtScope scope;
    testing::run_blocks(sig, 512, [&](std::span<float> l, std::span<float> r) {
        b->process(l, r, ctx);
        ctx.position += l.size();
    });
    b->reset();
    EXPECT_TRUE(scope.counts().clean());
    for (float v : sig.l) ASSERT_TRUE(std::isfinite(v));
    b->prepare(96000.0f, 1024);
    EXPECT_EQ(b->taps()->sample_rate.load(), 96000.0f);
}

}  // namespace
}  // namespace quelvor
