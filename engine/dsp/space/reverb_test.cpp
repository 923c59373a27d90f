#include "dsp/space/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

constexpr float k_rate = 48000.0f;

ReverbState prepared(const ParamMap& map) {
    ReverbState s = new_reverb();
    space_set_sample_rate(s, k_rate);
    space_apply_params(s, map);
    return s;
}

void run(ReverbState& s, Stereo& sig, double tempo = 120.0, std::size_t block = 256) {
    ProcessContext ctx;
    ctx.tempo = tempo;
    testing::run_blocks(sig, block, [&](std::span<float> l, std::span<float> r) { space_process(s, l, r, ctx); });
}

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
        EXPECT_NEAR(s.predelay.value, c.expected, c.expected * 1e-5f) << "first block jumps";
    }
}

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
    for (std::size_t i = 0; i < sig.size(); ++i) ASSERT_EQ(sig.l[i], 0.0f) << i;

    // Room at early 1 gives only reflections, which end after the last tap.
    ReverbState room = prepared({{"algo", 3.0}, {"early", 1.0}, {"mix", 1.0}, {"predelay_ms", 0.0}, {"low_cut", 20.0}});
    Stereo r = testing::impulse(9600);
    run(room, r);
    EXPECT_GT(testing::rms(r.l, 0, 2400), 1e-3f);
    EXPECT_LT(testing::rms(r.l, 4800, 9600), 1e-4f);
}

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
        Stereo sig = testing::impulse(4800, 1.0f, -0.4f);
        run(s, sig);
        for (std::size_t i = 0; i < sig.size(); ++i) ASSERT_NEAR(sig.l[i], sig.r[i], 1e-6f) << algo << " " << i;

        ReverbState dry = prepared({{"algo", algo}, {"mix", 0.0}});
        Stereo in = testing::sine(4800, 200.0f, k_rate);
        Stereo copy = in;
        run(dry, in);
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
    testing::RtScope scope;
    testing::run_blocks(sig, 1024, [&](std::span<float> l, std::span<float> r) { space_process(s, l, r, ctx); });
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_EQ(sig.l[0], 0.0f);
    for (std::size_t i = 0; i < 864; ++i) ASSERT_EQ(sig.l[i], 0.0f) << "nothing before the 18 ms pre-delay";
    EXPECT_GT(testing::rms(sig.l, 864, 12000), 1e-3f);
    EXPECT_EQ(s.taps.record->readout(3), 2.6f);
}

TEST(Reverb, UnpreparedLeavesBlockAsItWas) {
    ReverbState s = new_reverb();
    Stereo sig = testing::sine(256, 100.0f, k_rate);
    Stereo in = sig;
    run(s, sig);
    EXPECT_EQ(sig.l, in.l);
    EXPECT_FALSE(s.started);
}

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
    EXPECT_GT(testing::rms(sig.l, 1, 1024), 1e-4f);
    EXPECT_EQ(b->latency(), 0u);
}

// At mix 0 the input passes bit for bit; the tail from before the rest does
// not come back; the mix brings the reverb in without a step.
TEST(Reverb, AtMixZeroTheDryPassesAndTheReverbComesBackClean) {
    for (double algo : {0.0, 1.0, 2.0, 5.0}) {
        SCOPED_TRACE(algo);
        ReverbState s = prepared({{"algo", algo}, {"mix", 0.0}});
        Stereo noise(48000);
        std::uint32_t seed = 5;
        for (std::size_t i = 0; i < noise.size(); ++i) {
            noise.l[i] = 0.5f * testing::lcg_noise(seed);
            noise.r[i] = 0.5f * testing::lcg_noise(seed);
        }
        Stereo dry = noise;
        run(s, noise);
        EXPECT_EQ(noise.l, dry.l);
        EXPECT_EQ(noise.r, dry.r);

        // A loud tail, then a rest long enough for the 30 ms glide to reach 0.
        space_apply_params(s, {{"algo", algo}, {"mix", 1.0}, {"decay_s", 8.0}});
        Stereo loud = dry;
        run(s, loud);
        space_apply_params(s, {{"algo", algo}, {"mix", 0.0}, {"decay_s", 8.0}});
        Stereo quiet(96000);
        run(s, quiet);
        EXPECT_TRUE(s.resting);
        space_apply_params(s, {{"algo", algo}, {"mix", 1.0}, {"decay_s", 8.0}});
        Stereo after(24000);
        run(s, after);
        float peak = 0.0f;
        for (std::size_t i = 0; i < after.size(); ++i) peak = std::max({peak, std::fabs(after.l[i]), std::fabs(after.r[i])});
        EXPECT_EQ(peak, 0.0f);  // an 8 s tail would still be loud here

        // Back in on a steady sine: no step larger than the sine's own or the
        // settled reverb's.
        space_apply_params(s, {{"algo", algo}, {"mix", 0.0}});
        Stereo tone(144128);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone.l[i] = tone.r[i] = 0.5f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / k_rate);
        const Stereo dry_tone = tone;
        ProcessContext ctx;
        const std::size_t back = 96000;
        for (std::size_t at = 0; at < tone.size(); at += 256) {
            if (at == back) {
                ASSERT_TRUE(s.resting);
                space_apply_params(s, {{"algo", algo}, {"mix", 0.5}});
            }
            space_process(s, std::span<float>(tone.l.data() + at, 256), std::span<float>(tone.r.data() + at, 256), ctx);
        }
        EXPECT_FALSE(s.resting);
        auto largest_step = [&](const Stereo& x, std::size_t from, std::size_t to) {
            float m = 0.0f;
            for (std::size_t i = from + 1; i < to; ++i)
                m = std::max({m, std::fabs(x.l[i] - x.l[i - 1]), std::fabs(x.r[i] - x.r[i - 1])});
            return m;
        };
        const float own = largest_step(dry_tone, 0, back);
        const float settled = largest_step(tone, back + 24000, tone.size());
        EXPECT_LT(largest_step(tone, back - 1, back + 4800), 1.25f * std::max(own, settled)) << own << " " << settled;
    }
}

}  // namespace
}  // namespace quelvor
