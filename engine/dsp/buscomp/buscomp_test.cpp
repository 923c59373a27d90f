#include "dsp/buscomp/buscomp.h"

#include "dsp/common/dynamics_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    BusCompState s = new_buscomp_state();
    explicit Fixture(const ParamMap& params) {
        buscomp_prepare(s, 48000.0f);
        buscomp_apply_params(s, params);
    }
    void run(std::size_t n, float level, const ProcessContext& ctx = {}) {
        std::vector<float> l(n, level), r(n, level);
        buscomp_process(s, l, r, ctx);
        last = l.back();
    }
    float last = 0.0f;
};

TEST(BusComp, ConstructedWithDefaultsApplied) {
    BusCompState s = new_buscomp_state();
    EXPECT_EQ(s.slope.current, 0.75f);
    EXPECT_EQ(s.threshold_db.current, -10.0f);
    EXPECT_TRUE(s.auto_release);
    EXPECT_EQ(s.hpf_hz, 20.0f);
}

TEST(BusComp, FirstParametersJumpLaterOnesGlide) {
    Fixture f({{"threshold_db", -30.0}, {"ratio", 10.0}});
    EXPECT_EQ(f.s.threshold_db.current, -30.0f);
    EXPECT_FLOAT_EQ(f.s.slope.current, 0.9f);
    buscomp_apply_params(f.s, {{"threshold_db", -20.0}, {"ratio", 10.0}});
    f.run(960, 0.0f);  // 20 ms: one time constant
    EXPECT_NEAR(f.s.threshold_db.current, -30.0f + 10.0f * (1.0f - std::exp(-1.0f)), 0.05f);
    f.run(48000, 0.0f);
    EXPECT_NEAR(f.s.threshold_db.current, -20.0f, 1e-2f);
}

TEST(BusComp, StaticCurveWithFixedKnee) {
    // Level 0 dBFS against threshold -20, ratio 2: 10 dB of reduction.
    Fixture f({{"threshold_db", -20.0}, {"ratio", 2.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}});
    f.run(48000, 1.0f);
    EXPECT_NEAR(f.s.fast_env, 10.0f, 1e-3f);
    EXPECT_NEAR(f.last, std::pow(10.0f, -0.5f), 1e-4f);
    // Inside the 3 dB knee: level at the threshold gives slope * 1.5^2 / 6.
    Fixture k({{"threshold_db", 0.0}, {"ratio", 4.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}});
    k.run(48000, 1.0f);
    EXPECT_NEAR(k.s.fast_env, 0.75f * 2.25f / 6.0f, 1e-4f);
}

TEST(BusComp, ReleaseWithoutAutoUsesSteppedTime) {
    // 6 dB of reduction, then silence: falls by 1/e in the stepped 0.3 s.
    Fixture f({{"threshold_db", -12.0}, {"ratio", 2.0}, {"attack_ms", 0.1}, {"release_s", 0.25},
               {"auto_release", 0.0}});
    f.run(48000, 1.0f);
    ASSERT_NEAR(f.s.fast_env, 6.0f, 1e-2f);
    f.run(14400, 0.0f);
    EXPECT_NEAR(f.s.fast_env, 6.0f * std::exp(-1.0f), 0.05f);
    EXPECT_NEAR(f.s.taps.record->readout(0), f.s.fast_env, 1e-6f);
    EXPECT_EQ(f.s.taps.record->readout(2), 0.0f);
}

TEST(BusComp, AutoReleaseHoldsUnderSustainedCompression) {
    Fixture f({{"threshold_db", -12.0}, {"ratio", 2.0}, {"attack_ms", 0.1}});
    f.run(96000, 1.0f);  // the slow envelope catches up over seconds
    ASSERT_GT(f.s.slow_env, 5.0f);
    f.run(4800, 0.0f);  // the fast one lets go after 100 ms, the slow one holds
    EXPECT_LT(f.s.fast_env, 3.0f);
    EXPECT_GT(f.s.slow_env, 5.0f);
    EXPECT_EQ(f.s.taps.record->readout(0), std::max(f.s.fast_env, f.s.slow_env));
    EXPECT_EQ(f.s.taps.record->readout(2), f.s.slow_env);
    // Turning auto release off carries the larger envelope over.
    buscomp_apply_params(f.s, {{"threshold_db", -12.0}, {"ratio", 2.0}, {"auto_release", 0.0}});
    EXPECT_GT(f.s.fast_env, 5.0f);
}

TEST(BusComp, SidechainKeyAndHighPass) {
    Fixture f({{"threshold_db", -30.0}, {"ratio", 2.0}, {"attack_ms", 0.1}, {"auto_release", 0.0}});
    std::vector<float> kl(4800, 1.0f), kr(4800, 1.0f);
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));
    f.run(4800, 0.01f, ctx);
    EXPECT_NEAR(f.s.fast_env, 15.0f, 0.05f);
    EXPECT_EQ(f.s.taps.record->readout(1), 1.0f);
    // DC in the key is removed by the detector high-pass.
    buscomp_apply_params(f.s, {{"threshold_db", -30.0}, {"ratio", 2.0}, {"attack_ms", 0.1}, {"auto_release", 0.0},
                               {"release_s", 0.1}, {"sc_hpf_hz", 100.0}});
    EXPECT_TRUE(f.s.hpf_on);
    f.run(4800, 0.01f, ctx);
    f.run(48000, 0.01f, ctx);
    EXPECT_LT(f.s.fast_env, 0.1f);
}

TEST(BusComp, ResetClearsEnvelopes) {
    Fixture f({{"threshold_db", -30.0}});
    f.run(4800, 1.0f);
    buscomp_reset(f.s);
    EXPECT_EQ(f.s.fast_env, 0.0f);
    EXPECT_EQ(f.s.slow_env, 0.0f);
}

// Whose gains the reference takes: the C library's powf, as the frame loop
// had before the gains went into lanes, or the lanes' own.
enum class Gains { library, lanes };

// The frame loop as it was before quiet keys skipped their decibels and the
// gains went four at a time, kept to check the current one against: every
// frame's level worked out, one frame after the other.
void process_every_level(BusCompState& s, std::span<float> left, std::span<float> right,
                         Gains gains = Gains::lanes) {
    auto follow = [](float& env, float target, float up, float down) {
        float c = target > env ? up : down;
        env = (env - target) * c + target;
        if (env < 1e-6f) env = 0.0f;
    };
    for (std::size_t i = 0; i < left.size(); ++i) {
        float threshold = s.threshold_db.step();
        float slope = s.slope.step();
        float makeup = s.makeup.step();
        float mix = s.mix.step();
        float xl = left[i], xr = right[i];
        float fl = s.key_filter[0].process(xl);
        float fr = s.key_filter[1].process(xr);
        float d = s.hpf_on ? peak_of(fl, fr) : peak_of(xl, xr);
        float over = db_of(d) - threshold;
        float target;
        if (std::fabs(over) <= 1.5f)
            target = slope * (over + 1.5f) * (over + 1.5f) / 6.0f;
        else
            target = over > 0.0f ? slope * over : 0.0f;
        float reduction;
        if (s.auto_release) {
            follow(s.fast_env, target, s.attack_coef, s.fast_release_coef);
            follow(s.slow_env, target, s.slow_attack_coef, s.slow_release_coef);
            reduction = std::max(s.fast_env, s.slow_env);
        } else {
            follow(s.fast_env, target, s.attack_coef, s.release_coef);
            s.slow_env = std::min(s.slow_env, s.fast_env);
            reduction = s.fast_env;
        }
        float g = (gains == Gains::library ? gain_of_db(-reduction) : gain_of_db_fixed(-reduction)) * makeup;
        left[i] = xl + (xl * g - xl) * mix;
        right[i] = xr + (xr * g - xr) * mix;
    }
    flush_biquad_state(s.key_filter[0]);
    flush_biquad_state(s.key_filter[1]);
}

const ParamMap k_level_cases[] = {
    {{"threshold_db", -13.0}, {"ratio", 2.0}, {"attack_ms", 10.0}, {"auto_release", 1.0}, {"sc_hpf_hz", 60.0}},
    {{"threshold_db", -30.0}, {"ratio", 4.0}, {"attack_ms", 1.0}, {"auto_release", 0.0}},
    {{"threshold_db", -2.0}, {"ratio", 8.0}, {"attack_ms", 0.1}, {"auto_release", 1.0}, {"mix", 0.5}},
    {{"threshold_db", -20.0}, {"ratio", 4.0}, {"attack_ms", 0.3}, {"auto_release", 1.0}, {"makeup_db", 9.0}},
};

// The compressor under test and the reference's, prepared alike.
struct TwoCompressors {
    BusCompState a = new_buscomp_state(), b = new_buscomp_state();
    explicit TwoCompressors(const ParamMap& params) {
        for (BusCompState* s : {&a, &b}) {
            buscomp_prepare(*s, 48000.0f);
            buscomp_apply_params(*s, params);
        }
    }
};

// The hits' noise: uniform in [-1, 1).
float next_noise(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
}

// Hits decaying through the threshold and its knee, quiet stretches and
// silence, with the threshold gliding to a new value half way: the same
// bits as working out every frame's level.
TEST(BusComp, QuietKeysGiveTheSameBitsAsEveryLevel) {
    for (const ParamMap& params : k_level_cases) {
        TwoCompressors two(params);
        BusCompState &a = two.a, &b = two.b;
        std::uint32_t seed = 99;
        std::size_t quiet = 0, reduced = 0, frames = 0;
        for (int block = 0; block < 400; ++block) {
            if (block == 200) {
                ParamMap later = params;
                later["threshold_db"] = params.at("threshold_db") - 9.0;
                buscomp_apply_params(a, later);
                buscomp_apply_params(b, later);
            }
            std::vector<float> l(256), r(256);
            for (std::size_t i = 0; i < l.size(); ++i, ++frames) {
                const float noise = next_noise(seed);
                const float decay = std::exp(-static_cast<float>(frames % 9000) / 1500.0f);
                const float hit = block % 50 > 44 ? 0.0f : decay;  // silence now and then
                l[i] = hit * noise;
                r[i] = hit * 0.7f * std::sin(0.05f * static_cast<float>(frames));
                if (std::max(std::abs(l[i]), std::abs(r[i])) < std::pow(10.0f, (params.at("threshold_db") - 2.0) / 20.0))
                    ++quiet;
            }
            std::vector<float> want_l = l, want_r = r;
            process_every_level(b, want_l, want_r);
            for (std::size_t i = 0; i < l.size(); ++i) reduced += std::abs(want_l[i]) < 0.99f * std::abs(l[i]);
            buscomp_process(a, l, r, {});
            for (std::size_t i = 0; i < l.size(); ++i) {
                ASSERT_EQ(l[i], want_l[i]) << "block " << block << " frame " << i;
                ASSERT_EQ(r[i], want_r[i]) << "block " << block << " frame " << i;
            }
        }
        EXPECT_GT(quiet, frames / 10);     // quiet keys came up
        EXPECT_GT(reduced, frames / 10);   // and so did compression
    }
}

// The same hits and odd block lengths against the frame loop with the C
// library's gains: the envelopes and meters keep their bits, each gain lies
// within one unit in the last place of powf's, so each output sample within
// 2^-21 of the input's and output's magnitudes (below -120 dB).
TEST(BusComp, GainsInLanesStayWithinAUnitOfTheLibrarys) {
    for (const ParamMap& params : k_level_cases) {
        TwoCompressors two(params);
        BusCompState &a = two.a, &b = two.b;
        std::uint32_t seed = 7;
        std::size_t frames = 0, differing = 0, reduced = 0;
        for (int block = 0; block < 300; ++block) {
            const std::size_t n = 1 + (static_cast<std::size_t>(block) * 37) % 300;  // pieces, lanes and their rests
            std::vector<float> l(n), r(n);
            for (std::size_t i = 0; i < n; ++i, ++frames) {
                const float noise = next_noise(seed);
                const float hit = 1.5f * std::exp(-static_cast<float>(frames % 7000) / 1200.0f);
                l[i] = hit * noise;
                r[i] = hit * 0.8f * std::sin(0.03f * static_cast<float>(frames));
            }
            const std::vector<float> in_l = l, in_r = r;
            std::vector<float> want_l = l, want_r = r;
            process_every_level(b, want_l, want_r, Gains::library);
            buscomp_process(a, l, r, {});
            ASSERT_EQ(a.fast_env, b.fast_env) << "block " << block;
            ASSERT_EQ(a.slow_env, b.slow_env) << "block " << block;
            for (std::size_t i = 0; i < n; ++i) {
                const float got[2] = {l[i], r[i]}, want[2] = {want_l[i], want_r[i]}, in[2] = {in_l[i], in_r[i]};
                for (int c = 0; c < 2; ++c) {
                    ASSERT_LE(std::abs(got[c] - want[c]), 0x1p-21f * (std::abs(in[c]) + std::abs(want[c])))
                        << "block " << block << " frame " << i << " channel " << c;
                    differing += got[c] != want[c];
                    reduced += std::abs(want[c]) < 0.9f * std::abs(in[c]);
                }
            }
        }
        EXPECT_GT(reduced, frames / 5);        // the gains were at work
        EXPECT_LT(differing, frames / 5);      // and mostly the library's very bits
        EXPECT_EQ(a.taps.record->readout(0), std::max(a.fast_env, a.auto_release ? a.slow_env : 0.0f));
    }
}

}  // namespace
}  // namespace quelvor
