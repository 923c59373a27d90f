/*
 * Drives the reverb through parameter maps and short signals and checks what comes out. A typical
 * case builds a state with prepared, sends a signal through run, and then reads the processed
 * samples, the state's fields or the meter readouts. Signals are processed in place, so a case
 * that compares against its input keeps a copy. Algorithm and mix changes take effect over
 * processed frames, so those cases count frames to know where a fade or glide stands; a reset ends
 * the algorithm fade at once.
 */
#include "dsp/space/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

constexpr float k_rate = 48000.0f;

// Sets the rate first, then the parameters, and processes nothing, so a test can check what
// applying the map alone decided, such as algo or low_pass_on, before any block runs.
ReverbState prepared(const ParamMap& map) {
    ReverbState s = new_reverb();
    space_set_sample_rate(s, k_rate);
    space_apply_params(s, map);
    return s;
}

// Overwrites sig with the output, block by block. One context serves the whole run, so the tempo
// stays constant.
void run(ReverbState& s, Stereo& sig, double tempo = 120.0, std::size_t block = 256) {
    ProcessContext ctx;
    ctx.tempo = tempo;
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) { space_process(s, l, r, ctx); });
}

// The record's own initial algo is 1, but applying a map without the key selects 0, so an empty
// map is not the same as leaving the state alone. Readout 2 carries the algorithm number as a
// float and is read after a block has run. A request of 9 is limited to 5, the highest algorithm.
TEST(Reverb, AbsentAlgoIsClassicWhileFreshRecordIsPlate) {
    ReverbState fresh = new_reverb();
    EXPECT_EQ(fresh.algo, 1u);
    ReverbState s = prepared({});
    EXPECT_EQ(s.algo, 0u);
    Stereo sig(64);
    run(s, sig);
    EXPECT_EQ(s.taps.record->readout(2), 0.0f);
    ReverbState hall = prepared({{"algo", 2.0}});
    EXPECT_EQ(hall.algo, 2u);
    ReverbState clamped = prepared({{"algo", 9.0}});
    EXPECT_EQ(clamped.algo, 5u);
}

// A non-zero sync replaces the millisecond value and counts in beats: 0.25 of a 0.5 s beat is
// 0.125 s, or 6000 samples at 48 kHz. With sync 0 the time is used directly, so 20 ms gives 960.
// The limit in the third case is 0.7 * 2.2 * 48000 = 73920.
TEST(Reverb, PredelayFollowsSyncAndIsLimitedToItsLine) {
    struct Case {
        double ms, sync, tempo;
        float expected;
    } cases[] = {
        {20, 0, 120, 960},
        {20, 0.25, 120, 6000},     // a sixteenth at 120 bpm: 125 ms
        {20, 1.0, 20, 73920},      // 3 s wanted, 0.7 of the 2.2 s line
        {0, 0, 120, 1},            // at least one sample
        {500, 0, 120, 24000},
    };
    for (const Case& c : cases) {
        ReverbState s = prepared({{"algo", 1.0}, {"predelay_ms", c.ms}, {"predelay_sync", c.sync}});
        Stereo sig(16);
        run(s, sig, c.tempo);
        EXPECT_NEAR(s.predelay_samples, c.expected, c.expected * 1e-5f) << c.ms << " " << c.sync;
        // The smoothed value must already equal the target after 16 samples, so a fresh state
        // starts at its pre-delay instead of gliding there.
        EXPECT_NEAR(s.predelay.value, c.expected, c.expected * 1e-5f) << "first block jumps";
    }
}

// A new algo is only noted as pending by the parameter call; the running one stays until the
// fade-out is done. After 700 of the 720 frames the old algorithm must still run with some fade
// left, and 40 frames more, 740 in all, must have made the switch. The next 800 frames are enough
// for the fade back to exactly 1.
TEST(Reverb, AlgorithmSwitchFadesOutClearsAndFadesIn) {
    ReverbState s = prepared({{"algo", 1.0}, {"mix", 1.0}});
    Stereo noise(9600);
    for (std::size_t i = 0; i < noise.size(); ++i) noise.l[i] = noise.r[i] = std::sin(static_cast<float>(i) * 0.37f) * 0.5f;
    run(s, noise);
    space_apply_params(s, {{"algo", 3.0}, {"mix", 1.0}});
    EXPECT_EQ(s.algo, 1u);
    EXPECT_EQ(s.pending_algo, 3u);
    // 15 ms out at 48 kHz is 720 frames.
    Stereo quiet(700);
    // The block size equals the signal length, so the whole stretch is one call and the switch may
    // not come early inside it.
    run(s, quiet, 120.0, 700);
    EXPECT_EQ(s.algo, 1u);
    EXPECT_GT(s.algo_fade, 0.0f);
    Stereo more(40);
    run(s, more, 120.0, 40);
    EXPECT_EQ(s.algo, 3u);
    Stereo in(800);
    run(s, in, 120.0, 800);
    EXPECT_EQ(s.algo_fade, 1.0f);
    EXPECT_EQ(s.taps.record->readout(2), 3.0f);
}

// One block of 256 frames is well short of the 720 the fade-out takes, so the reset arrives
// mid-fade. It must take the pending algorithm and restore the fade to full without processing
// another frame.
TEST(Reverb, ResetDuringFadeSwitchesAtOnce) {
    ReverbState s = prepared({{"algo", 1.0}});
    Stereo sig(256);
    run(s, sig);
    space_apply_params(s, {{"algo", 4.0}});
    run(s, sig);
    EXPECT_LT(s.algo_fade, 1.0f);
    reset_space(s);
    EXPECT_EQ(s.algo, 4u);
    EXPECT_EQ(s.algo_fade, 1.0f);
}

// The filter is switched off from 19990 Hz upwards, that value included, and 19989 Hz still turns
// it on. The flag is settled by applying the parameters, so no audio is needed.
TEST(Reverb, HighCutBypassesAtTheTop) {
    for (auto [hz, on] : {std::pair{19990.0, false}, {20000.0, false}, {19989.0, true}, {1000.0, true}}) {
        ReverbState s = prepared({{"high_cut", hz}});
        EXPECT_EQ(s.low_pass_on, on) << hz;
    }
}

TEST(Reverb, EarlyBalancesReflectionsAgainstTail) {
    // Plate has no reflections, so plate at early 1 is silent.
    ReverbState plate = prepared({{"algo", 1.0}, {"early", 1.0}, {"mix", 1.0}});
    Stereo sig = testing::impulse(9600);
    run(plate, sig);
    // The comparison is exact: the tail must be left out entirely, not merely be quiet.
    for (std::size_t i = 0; i < sig.size(); ++i) ASSERT_EQ(sig.l[i], 0.0f) << i;

    // Room at early 1 gives only reflections, which end after the last tap.
    ReverbState room = prepared({{"algo", 3.0}, {"early", 1.0}, {"mix", 1.0}, {"predelay_ms", 0.0}, {"low_cut", 20.0}});
    Stereo r = testing::impulse(9600);
    run(room, r);
    // The first window covers 0 to 50 ms and the second 100 to 200 ms. With no pre-delay the
    // reflections fall in the first, and a tail leaking in would raise the second.
    EXPECT_GT(testing::rms(r.l, 0, 2400), 1e-3f);
    EXPECT_LT(testing::rms(r.l, 4800, 9600), 1e-4f);
}

// The two windows lie exactly one second apart, the same as decay_s, so the level between them
// should fall by 60 dB, a ratio of 0.001. Damping, modulation and a higher low cut would make the
// fall uneven or change the level, so they are turned off or set low. The 1.6 s signal reaches
// past the end of the later window at 1.4 s.
TEST(Reverb, TailFallsSixtyDecibelsOverDecayTime) {
    for (double algo : {2.0, 4.0}) {
        ReverbState s = prepared({{"algo", algo}, {"decay_s", 1.0}, {"mix", 1.0}, {"early", 0.0}, {"damping", 0.0},
                                  {"low_cut", 20.0}, {"mod_depth", 0.0}});
        Stereo sig = testing::impulse(static_cast<std::size_t>(1.6f * k_rate));
        run(s, sig);
        float a = testing::rms(sig.l, 14400, 19200);  // 0.3 - 0.4 s
        float b = testing::rms(sig.l, 62400, 67200);  // 1.3 - 1.4 s
        float drop_db = 20.0f * std::log10(b / a);
        EXPECT_NEAR(drop_db, -60.0f, 6.0f) << algo;
    }
}

// A tiny damping must give coefficients of exactly 0, not just small ones. At 0.8 each must be
// above 0 yet no more than 0.999, short of the 1 at which a one-pole filter would stop following
// its input.
TEST(Reverb, DampingBelowThresholdDisablesLineFilters) {
    ReverbState s = prepared({{"algo", 2.0}, {"damping", 0.0005}});
    Stereo sig(64);
    run(s, sig);
    for (float d : s.line_damp) EXPECT_EQ(d, 0.0f);
    ReverbState d = prepared({{"algo", 2.0}, {"damping", 0.8}});
    run(d, sig);
    for (float c : d.line_damp) {
        EXPECT_GT(c, 0.0f);
        EXPECT_LE(c, 0.999f);
    }
}

// With algo 2 the readout repeats the requested decay_s. The other two maps name no algo and so
// run algorithm 0, whose readout grows with size and must match classic_decay_estimate.
TEST(Reverb, DecayReadout) {
    ReverbState s = prepared({{"algo", 2.0}, {"decay_s", 3.5}});
    Stereo sig(64);
    run(s, sig);
    EXPECT_FLOAT_EQ(s.taps.record->readout(3), 3.5f);
    ReverbState small = prepared({{"size", 0.1}});
    ReverbState big = prepared({{"size", 1.0}});
    run(small, sig);
    run(big, sig);
    EXPECT_LT(small.taps.record->readout(3), big.taps.record->readout(3));
    EXPECT_FLOAT_EQ(big.taps.record->readout(3), classic_decay_estimate(1.0f, 0.4f, k_rate));
}

TEST(Reverb, WidthZeroFoldsToMonoAndMixZeroPassesInput) {
    for (double algo = 0; algo <= 5; ++algo) {
        ReverbState s = prepared({{"algo", algo}, {"width", 0.0}, {"mix", 1.0}});
        // The channels get different levels, 1 and -0.4, so equal outputs can only come from the
        // fold to mono.
        Stereo sig = testing::impulse(4800, 1.0f, -0.4f);
        run(s, sig);
        for (std::size_t i = 0; i < sig.size(); ++i) ASSERT_NEAR(sig.l[i], sig.r[i], 1e-6f) << algo << " " << i;

        ReverbState dry = prepared({{"algo", algo}, {"mix", 0.0}});
        Stereo in = testing::sine(4800, 200.0f, k_rate);
        Stereo copy = in;
        run(dry, in);
        // Whole buffers are compared exactly, so even a rounding change from mixing in a
        // zero-weighted wet signal would fail.
        EXPECT_EQ(in.l, copy.l);
        EXPECT_EQ(in.r, copy.r);
    }
}

TEST(Reverb, KnobChainHallIsAWetOnlySend) {
    ReverbState s = prepared({{"algo", 2.0}, {"decay_s", 2.6}, {"size", 0.7}, {"mix", 1.0}, {"low_cut", 240.0},
                              {"high_cut", 9000.0}, {"predelay_ms", 18.0}, {"damping", 0.45}});
    EXPECT_TRUE(s.low_pass_on);
    Stereo sig = testing::impulse(48000);
    ProcessContext ctx;
    // Opened after the state and signal are built, so their allocations fall outside the checked
    // stretch.
    testing::RtScope scope;
    testing::run_blocks(sig, 1024, [&](std::span<float> l, std::span<float> r) { space_process(s, l, r, ctx); });
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_EQ(sig.l[0], 0.0f);
    // 18 ms at 48 kHz is 864 samples. At mix 1 no dry signal fills the gap, so every one of them
    // must be exactly zero.
    for (std::size_t i = 0; i < 864; ++i) ASSERT_EQ(sig.l[i], 0.0f) << "nothing before the 18 ms pre-delay";
    EXPECT_GT(testing::rms(sig.l, 864, 12000), 1e-3f);
    EXPECT_EQ(s.taps.record->readout(3), 2.6f);
}

// Without a sample rate the state is not ready, and processing must leave the input untouched and
// started false.
TEST(Reverb, UnpreparedLeavesBlockAsItWas) {
    ReverbState s = new_reverb();
    Stereo sig = testing::sine(256, 100.0f, k_rate);
    Stereo in = sig;
    run(s, sig);
    EXPECT_EQ(sig.l, in.l);
    EXPECT_FALSE(s.started);
}

// Asks for extreme modulation, size and decay, where a feedback loop that gains energy would soon
// overflow. The parameters are applied again after each block, so the switch to the next algorithm
// also happens under the check; 5 wraps round to 0. The map next is built beforehand to keep its
// allocations out of the scope, and reset_space is called inside it.
TEST(Reverb, EveryAlgorithmIsRealTimeSafeAndFinite) {
    for (double algo = 0; algo <= 5; ++algo) {
        ReverbState s = prepared({{"algo", algo}, {"duck", 0.6}, {"high_cut", 6000.0}, {"mod_depth", 1.0}, {"mod_rate", 5.0},
                                  {"decay_s", 100.0}, {"size", 1.0}, {"predelay_sync", 0.5}});
        const ParamMap next{{"algo", std::fmod(algo + 1.0, 6.0)}, {"decay_s", 100.0}, {"size", 1.0}};
        Stereo sig = testing::sine(24000, 300.0f, k_rate);
        ProcessContext ctx;
        testing::RtScope scope;
        testing::run_blocks(sig, 512, [&](std::span<float> l, std::span<float> r) {
            space_process(s, l, r, ctx);
            space_apply_params(s, next);
        });
        reset_space(s);
        EXPECT_TRUE(scope.counts().clean()) << algo;
        for (float v : sig.l) ASSERT_TRUE(std::isfinite(v)) << algo;
    }
}

TEST(Reverb, BuiltinRunsThroughTheFactory) {
    BuiltinPtr b = create_builtin("reverb");
    ASSERT_TRUE(b);
    b->prepare(k_rate, 1024);
    ASSERT_TRUE(b->taps());
    EXPECT_EQ(b->taps()->ring_count(), 2u);
    b->apply_params({{"mix", 1.0}, {"algo", 2.0}, {"predelay_ms", 0.0}});
    Stereo sig = testing::impulse(1024);
    ProcessContext ctx;
    b->process(sig.l, sig.r, ctx);
    // Sample 0, where the impulse sits, is left out, so the level must come from the reverb.
    EXPECT_GT(testing::rms(sig.l, 1, 1024), 1e-4f);
    EXPECT_EQ(b->latency(), 0u);
}

// The newest `n` points of history ring `r`.
std::vector<float> history(const ReverbState& s, std::size_t r, std::size_t n) {
    std::vector<float> out(n);
    s.taps.record->newest(r, out);
    return out;
}

// At mix 0 the input passes bit for bit while the reverb keeps running: the
// wet meter shows its level, and a tail built before the mix went to 0 is
// there at once when the mix comes back.
TEST(Reverb, AtMixZeroTheDryPassesAndTheTailRunsOn) {
    for (double algo : {0.0, 1.0, 2.0, 5.0}) {
        SCOPED_TRACE(algo);
        Stereo noise(48000);
        std::uint32_t seed = 5;
        for (std::size_t i = 0; i < noise.size(); ++i) {
            noise.l[i] = 0.5f * testing::lcg_noise(seed);
            noise.r[i] = 0.5f * testing::lcg_noise(seed);
        }
        ReverbState quiet = prepared({{"algo", algo}, {"mix", 0.0}});
        Stereo dry = noise;
        run(quiet, dry);
        EXPECT_EQ(dry.l, noise.l);
        EXPECT_EQ(dry.r, noise.r);
        const std::vector<float> wet = history(quiet, 1, 100);
        EXPECT_GT(*std::max_element(wet.begin(), wet.end()), 0.01f) << "the wet meter is blank at mix 0";

        // Noise for 0.5 s, then silence; one copy keeps its mix at 1, the
        // other dips to 0 from 0.25 s to 2.25 s.
        const ParamMap heard = {{"algo", algo}, {"mix", 1.0}, {"decay_s", 8.0}, {"size", 1.0}};
        ParamMap dipped_map = heard;
        dipped_map["mix"] = 0.0;
        ReverbState held = prepared(heard), dipped = prepared(heard);
        // Integer division rounds these down to whole blocks: dip is 46, back is 421, glided is
        // 328 and blocks is 562. The mix glides rather than jumps, so exact comparison waits until
        // glided, about 1.5 s after the dip.
        const std::size_t block = 256, blocks = 3 * 48000 / block, dip = 12000 / block, back = 108000 / block;
        const std::size_t glided = 84000 / block;  // the mix has reached 0
        double held_power = 0.0, dipped_power = 0.0;
        ProcessContext ctx;
        for (std::size_t k = 0; k < blocks; ++k) {
            if (k == dip) space_apply_params(dipped, dipped_map);
            if (k == back) space_apply_params(dipped, heard);
            std::vector<float> l(block), r(block);
            if (k * block < 24000)
                for (std::size_t i = 0; i < block; ++i) {
                    l[i] = 0.5f * testing::lcg_noise(seed);
                    r[i] = 0.5f * testing::lcg_noise(seed);
                }
            // Both states must hear identical input, and processing overwrites its buffers, so the
            // second pair is copied first and a further copy is kept to compare with.
            std::vector<float> l2 = l, r2 = r;
            const std::vector<float> in_l = l2, in_r = r2;
            space_process(held, l, r, ctx);
            space_process(dipped, l2, r2, ctx);
            // The noise stops after block 93, so the input here is pure silence and any tail let
            // through at mix 0 would show as non-zero samples.
            if (k >= glided && k < back) {
                EXPECT_EQ(l2, in_l) << "block " << k;
                EXPECT_EQ(r2, in_r) << "block " << k;
            }
            // From 0.1 s after the mix comes back, for 0.1 s.
            if (k >= back + 19 && k < back + 38)
                for (std::size_t i = 0; i < block; ++i) {
                    held_power += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
                    dipped_power += static_cast<double>(l2[i]) * l2[i] + static_cast<double>(r2[i]) * r2[i];
                }
        }
        // Ring 1 is compared exactly: the wet level is metered before the mix is applied, so both
        // states must record the same history.
        EXPECT_EQ(history(dipped, 1, 360), history(held, 1, 360)) << "the wet level does not follow the mix";
        EXPECT_GT(held_power, 1.0);
        // The input is silent in the measured window, so both sums hold tail alone. The factor 0.8
        // allows the returning mix about 1 dB less power than the copy that never dipped.
        EXPECT_GT(dipped_power, 0.8 * held_power) << "the tail is gone after the mix returns";
    }
}

}  // namespace
}  // namespace quelvor
