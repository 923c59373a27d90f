/*
 * Checks the tremolo from the bare shape function up to the boxed built-in. Most tests feed a
 * constant 1.0, so that each output sample is the gain itself and can be compared with the value
 * expected at that LFO phase. The prepared and run helpers keep the call order and the advancing
 * song position in one place.
 */
#include "dsp/tremolo/tremolo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

TremoloState prepared(const ParamMap& map) {
    TremoloState s = new_tremolo_state();
    tremolo_prepare(s, 48000.0f);
    tremolo_apply_params(s, map);
    return s;
}

// The context is taken by value, so its position advances from block to block without touching the
// caller's copy. Synced tests need that advance to stay on the grid.
void run(TremoloState& s, Stereo& sig, ProcessContext ctx = {}, std::size_t block = 480) {
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) {
        tremolo_process(s, l, r, ctx);
        ctx.position += l.size();
    });
}

// The last case uses shape 7, which must fall back to the sine: a quarter of the way through it
// crosses 0.
TEST(Tremolo, ShapesStartAtTheirDocumentedPoints) {
    struct Case {
        std::uint32_t shape;
        float p, e;
    } cases[] = {{0, 0.0f, -1.0f}, {0, 0.5f, 1.0f}, {1, 0.0f, -1.0f}, {1, 0.5f, 1.0f}, {2, 0.0f, 1.0f},
                 {2, 0.49f, 1.0f}, {2, 0.5f, -1.0f}, {3, 0.0f, 1.0f}, {3, 0.75f, -0.5f}, {7, 0.25f, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(tremolo_shape(c.shape, c.p), c.e, 1e-6f) << c.shape << " " << c.p;
}

// At 4 Hz a cycle is 12000 samples, so sample 6000 is the top of the sine and sample 12000 is back
// in the dip.
TEST(Tremolo, FullDepthSineReachesSilenceAtPhaseZero) {
    TremoloState s = prepared({{"depth", 1.0}, {"smooth_ms", 0.0}, {"rate_hz", 4.0}});
    Stereo sig(24000, 1.0f);
    run(s, sig);
    EXPECT_LT(sig.l[testing::peak_index(sig.l, 0, 1)], 1.0f + 1e-6f);
    EXPECT_LT(std::fabs(sig.l[12000]), 1e-3f);
    EXPECT_NEAR(sig.l[6000], 1.0f, 1e-3f);
}

// With 180 degrees the right side runs half a cycle away, so each side is silent where the other
// is at full level.
TEST(Tremolo, HalfTurnPhaseIsAnAutoPan) {
    TremoloState s = prepared({{"depth", 1.0}, {"phase", 180.0}, {"smooth_ms", 0.0}});
    Stereo sig(24000, 1.0f);
    run(s, sig);
    EXPECT_LT(sig.l[12000], 1e-3f);
    EXPECT_NEAR(sig.r[12000], 1.0f, 1e-3f);
    EXPECT_NEAR(sig.l[6000], 1.0f, 1e-3f);
    EXPECT_LT(sig.r[6000], 1e-3f);
}

TEST(Tremolo, SyncedSquareChopsOnTheSongGrid) {
    // 0.25 beats at 120 bpm: 6000-sample cycles, switching every 3000 samples.
    for (std::uint64_t start : {0ull, 3000ull}) {
        TremoloState s = prepared({{"depth", 1.0}, {"shape", 2.0}, {"sync", 0.25}, {"smooth_ms", 0.0}});
        ProcessContext ctx;
        ctx.playing = true;
        ctx.position = start;
        Stereo sig(12000, 1.0f);
        run(s, sig, ctx);
        bool high_first = start == 0;
        // Samples 1500, 4500 and 7500 are the middles of successive half cycles, well away from
        // the smoothed edges.
        EXPECT_NEAR(sig.l[1500], high_first ? 1.0f : 0.0f, 1e-3f) << start;
        EXPECT_NEAR(sig.l[4500], high_first ? 0.0f : 1.0f, 1e-3f) << start;
        EXPECT_NEAR(sig.l[7500], high_first ? 1.0f : 0.0f, 1e-3f) << start;
    }
}

// No frame runs, so the left gain readout still shows the 1.0 set by prepare, while the rate
// readout already has the new value.
TEST(Tremolo, EmptyBlockWritesReadoutsOnly) {
    TremoloState s = prepared({{"rate_hz", 2.0}});
    ProcessContext ctx;
    tremolo_process(s, {}, {}, ctx);
    EXPECT_FLOAT_EQ(s.taps.record->readout(1), 2.0f);
    EXPECT_FLOAT_EQ(s.taps.record->readout(2), 1.0f);
}

// A gain gliding down to silence and smoothers gliding to 0 end at exactly 0,
// not as denormals left in the state and the value slots.
TEST(Tremolo, GlidesToZeroEndAtExactlyZero) {
    // The right side's square sits in its dip from the start.
    TremoloState s = prepared({{"depth", 1.0}, {"shape", 2.0}, {"phase", 180.0}, {"smooth_ms", 0.0}, {"rate_hz", 0.05}});
    // At 0.05 Hz a cycle lasts 20 s, so this one second covers only phases 0.5 to 0.55 on the
    // right and the square never leaves its dip.
    Stereo sig(48000, 1.0f);
    run(s, sig);
    EXPECT_EQ(s.gain_right, 0.0f);
    EXPECT_EQ(s.taps.record->readout(3), 0.0f);
    EXPECT_EQ(sig.r.back(), 0.0f);

    tremolo_apply_params(s, {{"depth", 0.0}, {"shape", 2.0}, {"phase", 0.0}, {"mix", 0.0}, {"rate_hz", 0.05}});
    // Four seconds is far longer than the 15 ms smoothers need, and the settle at the end of each
    // block has to finish the glide at exactly 0.
    Stereo more(4 * 48000, 1.0f);
    run(s, more);
    for (const SmoothedParam* p : {&s.depth, &s.phase_offset, &s.mix}) EXPECT_EQ(p->value, 0.0f);
}

TEST(Tremolo, MixZeroPassesInputAndProcessIsRealTimeSafe) {
    TremoloState s = prepared({{"mix", 0.0}, {"depth", 1.0}, {"shape", 2.0}});
    Stereo sig = testing::sine(4800, 300.0f, 48000.0f);
    Stereo in = sig;
    // Opened after the buffers exist, so that their allocations are not counted, only those of
    // processing and reset.
    testing::RtScope scope;
    run(s, sig);
    tremolo_reset(s);
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_EQ(sig.l, in.l);
}

TEST(Tremolo, BuiltinRunsThroughTheFactory) {
    BuiltinPtr b = create_builtin("tremolo");
    ASSERT_TRUE(b);
    b->prepare(48000.0f, 1024);
    b->apply_params({{"depth", 1.0}});
    Stereo sig(1024, 1.0f);
    ProcessContext ctx;
    b->process(sig.l, sig.r, ctx);
    // Sample 900 is phase 0.075 at the default 4 Hz, where the full-depth sine gives a gain of
    // about 0.05.
    EXPECT_LT(sig.l[900], 0.1f);
    EXPECT_EQ(b->taps()->ring_count(), 2u);
}

}  // namespace
}  // namespace quelvor
