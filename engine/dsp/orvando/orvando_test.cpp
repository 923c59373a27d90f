/*
 * Drives the effect with repeatable noise and checks both its sound and its internal state. Most
 * cases apply a gesture, run some blocks, release it and compare the output, flags or readouts
 * with figures worked out from the rates. Since each map sets all parameters, an empty one serves
 * as the release.
 */
#include "dsp/orvando/orvando.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

PerformanceState with(const ParamMap& map) {
    PerformanceState s = new_orvando_state();
    orvando_apply_params(s, map);
    return s;
}

// The fixed seed makes calls with equal arguments return the same signal, in -0.5..0.5; separate
// draws keep the two sides different.
Stereo noise(std::size_t n, std::uint32_t seed = 1234567u) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s.l[i] = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
        seed = seed * 1664525u + 1013904223u;
        s.r[i] = static_cast<float>(seed >> 8) * 0x1p-24f - 0.5f;
    }
    return s;
}

// Processes the signal in place. Events go to the first block only, and their values then hold in
// the state.
void run(PerformanceState& s, Stereo& sig, const std::vector<MidiEvent>& events = {}, std::size_t block = 480) {
    ProcessContext ctx;
    bool first = true;
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) {
        ctx.events = first ? std::span<const MidiEvent>(events) : std::span<const MidiEvent>();
        first = false;
        orvando_process(s, l, r, ctx);
    });
}

MidiEvent cc(std::uint8_t number, std::uint8_t value) { return {0, 0xB0, number, value, 3}; }

TEST(Orvando, AtRestOutputEqualsInputExactly) {
    PerformanceState s = with({});
    Stereo sig = noise(48000);
    Stereo in = sig;
    run(s, sig);
    // Compared bit for bit, since at rest each stage must pass the sample on unchanged rather than
    // nearly so.
    EXPECT_EQ(sig.l, in.l);
    EXPECT_EQ(sig.r, in.r);
    EXPECT_EQ(s.taps.record->readout(1), 0.0f);  // no lag
}

TEST(Orvando, BrakeStopsThenSpinsUpAndRejoinsLive) {
    PerformanceState s = with({{"speed", -1.0}});
    Stereo sig = noise(9600);
    run(s, sig);
    // At rate 0 the level factor is 0 as well, so the tail must be close to silent.
    EXPECT_LT(testing::rms(sig.l, 9000, 9600), 1e-3f);
    EXPECT_GT(s.taps.record->readout(1), 0.05f);

    orvando_apply_params(s, {});
    Stereo up = noise(48000, 99u);
    Stereo in = up;
    run(s, up, {}, 1);
    // Spin-up takes about spinup_ms / 1.5, then 25 ms of crossfade.
    EXPECT_EQ(s.tape_rate, 1.0);
    std::size_t rejoined = 0;
    for (std::size_t i = 0; i < up.size(); ++i)
        if (up.l[i] != in.l[i]) rejoined = i + 1;
    // 11200 samples of spin-up plus 1200 of crossfade, with a margin; rejoined is one past the
    // last sample that differs from the input.
    EXPECT_NEAR(static_cast<double>(rejoined), 0.350 / 1.5 * 48000 + 1200 + 300, 900.0);
}

TEST(Orvando, SpinBackwardsIsLimitedToTheRing) {
    PerformanceState s = with({{"speed", 1.0}});
    Stereo sig = noise(4 * 48000);
    run(s, sig, {}, 4800);
    EXPECT_DOUBLE_EQ(s.tape_rate, -2.0);
    // At rate -2 the lag grows by 3 samples per sample, so 192000 samples would reach 576000
    // without the limit of about 471858.
    EXPECT_NEAR(s.taps.record->readout(1), 0.9 * 524287 / 48000.0, 1e-3);
}

TEST(Orvando, PitchBendPlaysSpeedOnlyWithMidiOn) {
    // Status 0xE3 has a non-zero channel, and data bytes 0, 0 are a full downward bend.
    const std::vector<MidiEvent> down = {{0, 0xE3, 0, 0, 3}};
    PerformanceState on = with({});
    Stereo a = noise(4800);
    run(on, a, down);
    EXPECT_FLOAT_EQ(on.taps.record->readout(7), -1.0f);
    EXPECT_LT(on.tape_rate, 0.01);
    EXPECT_EQ(on.taps.record->readout(10), 1.0f);

    PerformanceState off = with({{"midi", 0.0}});
    Stereo b = noise(4800);
    Stereo in = b;
    run(off, b, down);
    // The bend is still stored with midi off; only its effect is suppressed.
    EXPECT_FLOAT_EQ(off.bend, -1.0f);
    EXPECT_FLOAT_EQ(off.taps.record->readout(7), 0.0f);
    EXPECT_EQ(b.l, in.l);
}

TEST(Orvando, ModWheelStuttersWithHysteresis) {
    PerformanceState s = with({});
    ProcessContext ctx;
    auto block = [&](std::vector<MidiEvent> ev, std::size_t n = 480) {
        Stereo sig = noise(n);
        ctx.events = ev;
        orvando_process(s, sig.l, sig.r, ctx);
    };
    block({cc(1, 13)});  // 0.1: a quarter-note stutter
    EXPECT_TRUE(s.stuttering);
    EXPECT_EQ(s.taps.record->readout(2), 1.0f);
    EXPECT_DOUBLE_EQ(s.slice_len, 24000.0);
    block({cc(1, 105)});  // 0.83: 1/64, taken at the slice's end
    EXPECT_EQ(s.division, 0u);
    // 50 blocks of 480 are 24000 samples, enough to pass the end of the first slice, where the new
    // division is taken.
    for (int i = 0; i < 50; ++i) block({});
    EXPECT_EQ(s.division, 4u);
    EXPECT_DOUBLE_EQ(s.slice_len, 1500.0);
    block({cc(1, 6)});  // 0.047: still above the release threshold
    EXPECT_TRUE(s.stuttering);
    block({cc(1, 3)});  // 0.024: released
    EXPECT_FALSE(s.stuttering);
    EXPECT_EQ(s.taps.record->readout(2), 0.0f);
}

TEST(Orvando, StutterRepeatsTheLastSlice) {
    PerformanceState s = with({});
    Stereo pre = noise(24000);
    run(s, pre);
    orvando_apply_params(s, {{"stutter", 1.0}});  // 1/64 at 120 bpm: 1500 samples
    Stereo sig = noise(6000, 42u);
    run(s, sig);
    // Once the gate has opened, slice position p plays pre[22500 + p].
    for (std::size_t i = 3300; i < 4200; ++i) ASSERT_NEAR(sig.l[i], pre.l[22500 + i % 1500], 1e-4f) << i;
    for (std::size_t i = 4800; i < 5600; ++i) ASSERT_NEAR(sig.r[i], pre.r[22500 + i % 1500], 1e-4f) << i;
}

TEST(Orvando, ReleasedBuildPastHalfFiresOneDrop) {
    PerformanceState s = with({{"build", 0.6}});
    Stereo sig = noise(4800);
    run(s, sig);
    EXPECT_TRUE(s.armed);
    orvando_apply_params(s, {});
    run(s, sig);
    EXPECT_TRUE(s.dropping);
    EXPECT_FALSE(s.armed);
    EXPECT_LT(s.taps.record->readout(5), 1.0f);  // the flash decays per block
    // 4800 samples at 48 kHz leave exp(-0.25), about 0.78.
    EXPECT_GT(s.taps.record->readout(5), 0.5f);

    PerformanceState low = with({{"build", 0.45}});
    run(low, sig);
    orvando_apply_params(low, {});
    run(low, sig);
    EXPECT_FALSE(low.dropping);

    PerformanceState none = with({{"build", 0.9}, {"drop", 0.0}});
    run(none, sig);
    // Drop has to be given again, because an absent key would bring back 0.7.
    orvando_apply_params(none, {{"drop", 0.0}});
    run(none, sig);
    EXPECT_FALSE(none.dropping);
}

// The drop flash the panel reads carries the decay of every block up to and
// including the one that fired it.
TEST(Orvando, PublishedDropFlashHasDecayedOverItsBlock) {
    struct Case {
        float rate;
        std::size_t firing_block, next_block;
    };
    // The zero-length block still evaluates the gestures, so it fires the drop with the flash
    // undecayed at 1.
    for (const Case c : {Case{48000.0f, 480, 480}, Case{44100.0f, 64, 1024}, Case{96000.0f, 1, 4096}, Case{48000.0f, 0, 333}}) {
        SCOPED_TRACE(::testing::Message() << c.rate << " " << c.firing_block << " " << c.next_block);
        PerformanceState s = with({{"build", 0.6}});
        // Preparing resets the state but keeps the parameters, so the build of 0.6 still arms it.
        orvando_prepare(s, c.rate);
        Stereo armed = noise(480);
        run(s, armed);
        ASSERT_TRUE(s.armed);
        orvando_apply_params(s, {});
        Stereo first = noise(c.firing_block);
        ProcessContext ctx;
        orvando_process(s, first.l, first.r, ctx);
        ASSERT_TRUE(s.dropping);
        const double tau = 0.4 * c.rate;
        EXPECT_NEAR(s.taps.record->readout(5), std::exp(-double(c.firing_block) / tau), 1e-6);
        Stereo second = noise(c.next_block);
        orvando_process(s, second.l, second.r, ctx);
        // The decays of the two blocks multiply, so only the total number of frames counts.
        EXPECT_NEAR(s.taps.record->readout(5), std::exp(-double(c.firing_block + c.next_block) / tau), 1e-6);
    }
}

// Every glide, decay and filter state ends at exactly 0 once the gestures are
// let go and the input falls silent, not as denormals left in the state and
// the value slots.
TEST(Orvando, LetGoGesturesEndAtExactlyZero) {
    PerformanceState s = with({{"build", 0.6}, {"speed", -0.5}, {"stutter", 0.5}});
    orvando_prepare(s, 8000.0f);  // a low rate keeps the 22 s drop decay short to run
    Stereo sig = noise(4000);
    run(s, sig);
    orvando_apply_params(s, {});  // fires the drop
    Stereo silence(30 * 8000);
    run(s, silence);
    EXPECT_FALSE(s.dropping);
    EXPECT_EQ(s.build_smooth.value, 0.0f);
    EXPECT_EQ(s.speed_smooth.value, 0.0f);
    EXPECT_EQ(s.stutter_gate, 0.0f);
    EXPECT_EQ(s.drop_env, 0.0f);
    EXPECT_EQ(s.taps.record->readout(4), 0.0f);
    EXPECT_EQ(s.taps.record->readout(5), 0.0f);
    // The noise filters are left out because they are fed noise on every sample, even at rest.
    for (const BiquadSection* b : {&s.build_hp[0], &s.build_hp[1], &s.build_hp[2], &s.build_hp[3], &s.wash_hp[0], &s.wash_hp[1]}) {
        EXPECT_EQ(b->z1, 0.0f);
        EXPECT_EQ(b->z2, 0.0f);
    }
}

TEST(Orvando, ResetAllControllersClearsTheGestures) {
    PerformanceState s = with({});
    Stereo sig = noise(480);
    // Bend, wheel and pressure all arrive before controller 121 in the same block, so this also
    // checks that events apply in order.
    run(s, sig, {{0, 0xE0, 0, 127, 3}, cc(1, 100), {0, 0xD0, 90, 0, 2}, cc(121, 0)});
    EXPECT_EQ(s.bend, 0.0f);
    EXPECT_EQ(s.mod_wheel, 0.0f);
    EXPECT_EQ(s.pressure, 0.0f);
}

TEST(Orvando, SetParamFollowsTheTableOrder) {
    PerformanceState s = with({});
    struct Case {
        std::uint64_t index;
        double value;
        float PerformanceState::*field;
        // Out-of-range values are expected at their row's bound: -3 becomes -1, and a 5 ms spin-up
        // becomes 30.
        float expected;
    } cases[] = {{0, -3.0, &PerformanceState::speed, -1.0f}, {2, 0.4, &PerformanceState::build, 0.4f},
                 {6, 5.0, &PerformanceState::spinup_ms, 30.0f}, {8, 0.25, &PerformanceState::mix, 0.25f}};
    for (const Case& c : cases) {
        EXPECT_TRUE(orvando_set_param(s, c.index, c.value));
        EXPECT_FLOAT_EQ(s.*c.field, c.expected) << c.index;
    }
    // Index 7 is a bool and does not fit the float table above. Index 9 is one past the last row.
    EXPECT_TRUE(orvando_set_param(s, 7, 0.2));
    EXPECT_FALSE(s.midi);
    EXPECT_FALSE(orvando_set_param(s, 9, 1.0));
}

TEST(Orvando, MixZeroReturnsInputAndEverythingIsRealTimeSafe) {
    PerformanceState s = with({{"mix", 0.0}, {"speed", -0.5}, {"stutter", 0.5}, {"build", 0.7}});
    Stereo sig = noise(9600);
    Stereo in = sig;
    const ParamMap release{{"mix", 0.0}};
    // Signals and the release map are built beforehand so that the scope spans just the calls
    // under test.
    testing::RtScope scope;
    run(s, sig);
    orvando_apply_params(s, release);
    run(s, sig);
    orvando_reset(s);
    EXPECT_TRUE(scope.counts().clean());
    // Mix 0 must return the input exactly, even while brake, stutter and build are all at work.
    EXPECT_EQ(std::vector<float>(sig.l.begin(), sig.l.begin() + 9600), in.l);
}

TEST(Orvando, BuiltinRunsThroughTheFactory) {
    BuiltinPtr b = create_builtin("orvando");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->set_param(1, 1.0));
    EXPECT_FALSE(b->set_param(12, 1.0));
    Stereo sig = noise(1024);
    ProcessContext ctx;
    b->process(sig.l, sig.r, ctx);  // sized for 48 kHz at construction
    // Stutter 1.0 selects division 4, published as 5.
    EXPECT_EQ(b->taps()->readout(2), 5.0f);
    b->prepare(44100.0f, 1024);
    EXPECT_EQ(b->latency(), 0u);
}

}  // namespace
}  // namespace quelvor
