/*
 * Drives the stereo echo from outside, mostly through prepare, parameters, process and reset, and
 * once through the builtin that the factory returns. A typical test builds a state with
 * prepared(), sends an impulse, a tone or silence through run(), and checks where the repeats land
 * and how loud they are. Others read the delay, the crossfade position or the meter readouts
 * straight from the state. The state carries over from one run() to the next, which is how a
 * parameter change or a reset is placed in the middle of a signal.
 */
#include "dsp/echo/echo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

// The sample positions expected below are worked out at this rate: 10 ms is 480 samples, 50 ms is
// 2400 and 100 ms is 4800.
constexpr float k_rate = 48000.0f;

EchoState prepared(const ParamMap& map) {
    EchoState s;
    echo_prepare(s, k_rate);
    echo_apply_params(s, map);
    return s;
}

// Open filters so repeats keep their shape.
ParamMap clean(ParamMap extra) {
    ParamMap m{{"low_cut", 20.0}, {"high_cut", 20000.0}, {"mix", 1.0}, {"feedback", 0.5}};
    // Entries in `extra` win over the base set, so a test can still turn the feedback off or
    // choose another style.
    for (auto& [k, v] : extra) m[k] = v;
    return m;
}

// Processes `sig` in place, so a test that needs the input afterwards copies it first. The context
// is new on each call, but the echo state goes on from where the last call left it.
void run(EchoState& s, Stereo& sig, double tempo = 120.0, std::size_t block = 256) {
    ProcessContext ctx;
    ctx.tempo = tempo;
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) { echo_process(s, l, r, ctx); });
}

TEST(Echo, TargetDelayFollowsSyncTempoAndLineLimit) {
    struct Case {
        double sync, tempo, time_ms, style, heads;
        double expected;  // samples; negative: fraction of (line_len - 2)
    } cases[] = {
        {0.5, 120, 350, 0, 6, 12000},       // an eighth at 120 bpm is 0.25 s
        {0.0, 120, 350, 0, 6, 16800},       // free time
        {1.0 / 3.0, 120, 350, 0, 6, 8000},  // eighth triplet
        {0.75, 90, 350, 1, 6, 24000},       // dotted eighth at 90 bpm
        {0.0, 120, 0.001, 0, 6, 1},         // at least one sample
        {4.0, 40, 350, 0, 6, -1.0 / 1.5},   // too long: the feel tap must still fit
        {4.0, 40, 350, 3, 6, -1.0 / 3.0},   // space echo: the third head must fit
        {4.0, 40, 350, 3, 3, -1.0 / 2.0},
    };
    for (const Case& c : cases) {
        EchoState s = prepared({{"sync", c.sync}, {"time_ms", c.time_ms}, {"style", c.style}, {"heads", c.heads}});
        // A negative entry scales with the line length: -1 / 1.5 asks for two thirds of it, so
        // that a tap at 1.5 times the delay still fits. Four beats at 40 bpm would be 6 s, or
        // 288000 samples.
        double want = c.expected > 0 ? c.expected : (static_cast<double>(s.line_len()) - 2.0) * -c.expected;
        EXPECT_NEAR(echo_target_delay(s, c.tempo), want, want * 1e-6 + 0.01) << c.sync << " " << c.tempo << " " << c.style;
    }
}

TEST(Echo, RepeatsLandOnTheGridAndFeelSwingsEveryOther) {
    struct Case {
        double feel;
        // A feel of 33 moves the odd repeats a third of T later, from 4800 to 6384 samples for the
        // first, while the even ones stay on the grid.
        double positions[4];  // multiples of T
    } cases[] = {{0, {1, 2, 3, 4}}, {33, {1.33, 2, 3.33, 4}}, {-20, {0.8, 2, 2.8, 4}}};
    const std::size_t T = 4800;
    for (const Case& c : cases) {
        EchoState s = prepared(clean({{"time_ms", 100.0}, {"feel", c.feel}}));
        Stereo sig = testing::impulse(5 * T);
        run(s, sig);
        for (double m : c.positions) {
            std::size_t at = static_cast<std::size_t>(std::lround(m * T));
            // The closest repeats, 1.33 T and 2 T, lie 3216 samples apart, so a window of 200
            // samples to either side holds just one of them.
            std::size_t p = testing::peak_index(sig.l, at - 200, at + 200);
            EXPECT_NEAR(static_cast<double>(p), static_cast<double>(at), 2.0) << "feel " << c.feel << " repeat " << m;
        }
        // The first repeat has not been through the loop filters.
        std::size_t first = static_cast<std::size_t>(std::lround(c.positions[0] * T));
        EXPECT_NEAR(sig.l[first], 1.0f, 1e-4f);
    }
}

TEST(Echo, PingPongAlternatesSidesStartingLeftAtHalfLevel) {
    for (double style : {0.0, 4.0}) {
        ParamMap m = clean({{"time_ms", 100.0}, {"style", style}});
        // Style 4 alternates without the switch; style 0 needs it.
        if (style == 0.0) m["ping_pong"] = 1.0;
        EchoState s = prepared(m);
        // Only the left side gets the impulse, so the halved mono sum gives (1 + 0) / 2 = 0.5 for
        // the first repeat.
        Stereo sig = testing::impulse(4 * 4800 + 100, 1.0f, 0.0f);
        run(s, sig);
        EXPECT_NEAR(sig.l[4800], 0.5f, 1e-4f);
        EXPECT_NEAR(sig.r[4800], 0.0f, 1e-6f);
        // The second repeat is due on the right at 9600 and the third on the left at 14400. With
        // feedback 0.5 they would be 0.25 and 0.125 before filtering; the limits are lower because
        // the loop filters spread the pulse.
        EXPECT_GT(std::fabs(sig.r[testing::peak_index(sig.r, 9500, 9700)]), 0.1f);
        EXPECT_LT(std::fabs(sig.l[testing::peak_index(sig.l, 9500, 9700)]), 1e-3f);
        EXPECT_GT(std::fabs(sig.l[testing::peak_index(sig.l, 14300, 14500)]), 0.05f);
    }
}

TEST(Echo, KnobChainSettingsGiveATapePingPongSend) {
    // The product's echo unit: defaults with these overrides, owned by value.
    EchoState s;
    echo_prepare(s, k_rate);
    echo_apply_params(s, {{"sync", 0.75}, {"feedback", 0.42}, {"ping_pong", 1.0}, {"mix", 1.0}, {"low_cut", 220.0},
                          {"high_cut", 5200.0}, {"style", 1.0}, {"saturation", 0.2}});
    // The tempo stays at the context's default. The first repeat is checked at 18000 samples,
    // which is 0.75 of a beat at 120 bpm.
    Stereo sig = testing::impulse(3 * 18000 + 2000, 1.0f, 1.0f);
    ProcessContext ctx;
    // The state and the signal are built before the scope opens, so the count covers the
    // processing and not the setup.
    testing::RtScope scope;
    testing::run_blocks(sig, 1024, [&](std::span<float> l, std::span<float> r) { echo_process(s, l, r, ctx); });
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_EQ(sig.l[0], 0.0f);  // wet only
    EXPECT_NEAR(sig.l[18000], 1.0f, 1e-4f);  // the mono sum, halved, of a both-sides impulse
    EXPECT_EQ(sig.r[18000], 0.0f);
    std::size_t second = testing::peak_index(sig.r, 35000, 37500);
    EXPECT_GT(std::fabs(sig.r[second]), 0.05f);
    EXPECT_LT(std::fabs(sig.l[second]), 1e-3f);
}

TEST(Echo, PingPongSwitchIsIgnoredBySpaceEcho) {
    EchoState s = prepared(clean({{"time_ms", 100.0}, {"style", 3.0}, {"heads", 0.0}, {"ping_pong", 1.0}}));
    Stereo sig = testing::impulse(4900, 1.0f, 0.0f);
    run(s, sig);
    // With ping-pong in effect this left-only impulse would come back at 0.5, so a full 1.0 on the
    // left shows that the switch had no effect.
    EXPECT_NEAR(sig.l[4800], 1.0f, 1e-4f);  // one head, norm 1, same side
    EXPECT_NEAR(sig.r[4800], 0.0f, 1e-6f);
}

TEST(Echo, SpaceEchoHeadsSpeakAtTheirMultiplesNormalised) {
    // Feedback is off because a recirculated repeat of the first head would land on the second
    // head's position and spoil the level there.
    EchoState s = prepared(clean({{"time_ms", 50.0}, {"style", 3.0}, {"heads", 6.0}, {"feedback", 0.0}}));
    Stereo sig = testing::impulse(4 * 2400);
    run(s, sig);
    float norm = 1.0f / std::sqrt(3.0f);
    for (std::size_t m : {1u, 2u, 3u}) EXPECT_NEAR(sig.l[m * 2400], norm, 1e-4f) << m;
}

TEST(Echo, DigitalJumpsWithCrossfadeWhileTapeGlides) {
    struct Case {
        double style;
        bool jumps;
    } cases[] = {{0, true}, {4, true}, {1, false}, {2, false}, {3, false}};
    for (const Case& c : cases) {
        EchoState s = prepared({{"time_ms", 100.0}, {"style", c.style}});
        Stereo sig(512);
        run(s, sig);
        echo_apply_params(s, {{"time_ms", 200.0}, {"style", c.style}});
        Stereo one(64);
        // 64 samples are a small part of either transition, so a jump and a glide are easy to tell
        // apart here.
        run(s, one);
        if (c.jumps) {
            EXPECT_FLOAT_EQ(s.delay, 9600.0f) << c.style;
            // The crossfade lasts 50 ms, or 2400 samples, and 64 of them have passed.
            EXPECT_NEAR(s.fade, 64.0f / 2400.0f, 1e-5f);
            Stereo rest(2400);
            run(s, rest);
            EXPECT_EQ(s.fade, 1.0f);
        } else {
            EXPECT_GT(s.delay, 4800.0f) << c.style;
            // After 64 of 2000 samples the glide has covered 1 - exp(-0.032), about 3 percent of
            // the way, which puts the delay near 4951.
            EXPECT_LT(s.delay, 5000.0f) << c.style;
            // A glide with a time constant of 2000 samples (about 42 ms).
            Stereo rest(2000 - 64);
            run(s, rest);
            // 2000 samples have now passed since the change, one time constant, so the delay has
            // covered about 63 percent of the way and stands near 7834.
            EXPECT_NEAR((s.delay - 4800.0f) / 4800.0f, 1.0f - std::exp(-1.0f), 2e-3f) << c.style;
            EXPECT_EQ(s.fade, 1.0f);
        }
    }
    // A small change glides in digital style too.
    EchoState s = prepared({{"time_ms", 100.0}});
    Stereo sig(64);
    run(s, sig);
    echo_apply_params(s, {{"time_ms", 101.0}});
    run(s, sig);
    EXPECT_EQ(s.fade, 1.0f);
    // The target moves by only 48 samples, from 4800 to 4848; a jump would already have reached
    // it.
    EXPECT_LT(s.delay, 4848.0f);
}

TEST(Echo, CrossfadeMovesBetweenOldAndNewRepeatsWithoutPitchSweep) {
    // A steady tone echoed at 100 ms, then the time jumps to 200 ms: during the
    // 50 ms crossfade the output stays bounded by the two reads.
    EchoState s = prepared(clean({{"time_ms", 100.0}, {"feedback", 0.0}}));
    Stereo sig = testing::sine(24000, 440.0f, k_rate);
    run(s, sig);
    echo_apply_params(s, clean({{"time_ms", 200.0}, {"feedback", 0.0}}));
    // 4800 frames are twice the crossfade's length, so the bound covers the fade and the settled
    // echo after it.
    Stereo more = testing::sine(4800, 440.0f, k_rate);
    run(s, more);
    for (float v : more.l) EXPECT_LE(std::fabs(v), 0.5001f);
}

TEST(Echo, MixZeroPassesInputExactly) {
    // The wet path is pushed hard on purpose: whatever it does, a mix of zero must return the
    // input bit for bit.
    EchoState s = prepared({{"mix", 0.0}, {"feedback", 0.9}, {"wobble", 1.0}, {"saturation", 1.0}, {"duck", 1.0}});
    Stereo sig = testing::sine(8192, 330.0f, k_rate);
    Stereo in = sig;
    run(s, sig);
    EXPECT_EQ(sig.l, in.l);
    EXPECT_EQ(sig.r, in.r);
}

TEST(Echo, WidthZeroMakesRepeatsMono) {
    EchoState s = prepared(clean({{"time_ms", 10.0}, {"width", 0.0}}));
    // The sides differ in level and sign, so equal outputs can only come from the width setting.
    Stereo sig = testing::impulse(2000, 1.0f, -0.3f);
    run(s, sig);
    for (std::size_t i = 1; i < sig.size(); ++i) ASSERT_FLOAT_EQ(sig.l[i], sig.r[i]) << i;
}

TEST(Echo, DuckingFollowsTheDryLevel) {
    EchoState s = prepared({{"duck", 0.0}});
    Stereo sig(4800, 0.5f);
    run(s, sig);
    EXPECT_EQ(s.taps.record->readout(1), 0.0f);

    EchoState d = prepared({{"duck", 1.0}});
    Stereo loud(48000, 1.0f);
    run(d, loud);
    // Readout 1 reports the ducking depth; a second at full level brings it to about 24, and two
    // seconds of silence let it fall back.
    EXPECT_NEAR(d.taps.record->readout(1), 24.0f, 0.1f);
    Stereo quiet(96000);
    run(d, quiet);
    EXPECT_LT(d.taps.record->readout(1), 0.1f);
}

TEST(Echo, ReadoutsAndUnpreparedPassThrough) {
    EchoState raw;
    Stereo sig = testing::sine(256, 100.0f, k_rate);
    Stereo in = sig;
    run(raw, sig);
    EXPECT_EQ(sig.l, in.l);

    EchoState s = prepared({{"time_ms", 250.0}, {"feel", 20.0}});
    Stereo empty(0);
    ProcessContext ctx;
    // A call with no frames still has to publish the readouts: 250 ms as 0.25 and a feel of 20 as
    // 0.2.
    echo_process(s, {}, {}, ctx);
    EXPECT_FLOAT_EQ(s.taps.record->readout(0), 0.25f);
    EXPECT_FLOAT_EQ(s.taps.record->readout(3), 0.2f);
}

TEST(Echo, ResetSilencesTheTail) {
    EchoState s = prepared(clean({{"time_ms", 10.0}, {"feedback", 0.9}}));
    // Without the reset the next run would open with the tenth repeat, still at 0.9^9 or about
    // 0.39 before filtering.
    Stereo sig = testing::impulse(4800);
    run(s, sig);
    echo_reset(s);
    Stereo after(4800);
    run(s, after);
    for (float v : after.l) ASSERT_EQ(v, 0.0f);
}

TEST(Echo, ProcessIsRealTimeSafeInEveryStyle) {
    for (double style : {0.0, 1.0, 2.0, 3.0, 4.0}) {
        EchoState s = prepared({{"style", style}, {"wobble", 0.7}, {"saturation", 0.5}, {"duck", 0.5}, {"width", 1.6},
                                {"feel", 25.0}, {"sync", 0.5}});
        Stereo sig = testing::sine(4096, 220.0f, k_rate);
        ProcessContext ctx;
        // The map is built outside the scope, so that only applying it is counted.
        const ParamMap change{{"style", style}, {"time_ms", 80.0}};
        testing::RtScope scope;
        testing::run_blocks(sig, 512, [&](std::span<float> l, std::span<float> r) {
            echo_process(s, l, r, ctx);
            echo_apply_params(s, change);
        });
        echo_reset(s);
        EXPECT_TRUE(scope.counts().clean()) << style;
        for (float v : sig.l) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(Echo, BuiltinRunsThroughTheFactory) {
    BuiltinPtr b = create_builtin("delay");
    ASSERT_TRUE(b);
    b->prepare(k_rate, 1024);
    auto taps = b->taps();
    ASSERT_TRUE(taps);
    EXPECT_EQ(taps->ring_count(), 2u);
    b->apply_params({{"mix", 1.0}, {"time_ms", 10.0}});
    Stereo sig = testing::impulse(1024);
    ProcessContext ctx;
    b->process(sig.l, sig.r, ctx);
    // The first repeat of a 10 ms delay is due at sample 480.
    EXPECT_NEAR(sig.l[480], 1.0f, 1e-3f);
    EXPECT_EQ(b->latency(), 0u);
}

}  // namespace
}  // namespace quelvor
