#include "dsp/buscomp/buscomp.h"

#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace quelvor
