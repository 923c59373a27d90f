/*
 * Tests the tube equaliser by running short signals and reading three things: the output, the
 * coefficients held in the sections, and the two meter readouts. Expected coefficients come from
 * design_biquad itself, so these tests pin the chosen frequencies, Q values and gains, not the
 * filter formulas.
 */
#include "dsp/tubeeq/tubeeq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

using Tube = testing::EffectRun<TubeEqState, new_tubeeq_state, tubeeq_prepare, tubeeq_apply_params, tubeeq_process>;

// Every gain and the drive are named because their absence would bring in defaults that are not
// flat, such as a 3 dB low boost.
const ParamMap k_flat{{"low_boost_db", 0},  {"low_atten_db", 0}, {"high_boost_db", 0},
                      {"high_atten_db", 0}, {"drive", 0},        {"output_db", 0}};

void expect_coeffs(const BiquadSection& b, const BiquadCoefficients& c) {
    EXPECT_NEAR(b.b0, c.b0, 2e-6f);
    EXPECT_NEAR(b.b1, c.b1, 2e-6f);
    EXPECT_NEAR(b.b2, c.b2, 2e-6f);
    EXPECT_NEAR(b.a1, c.a1, 2e-6f);
    EXPECT_NEAR(b.a2, c.a2, 2e-6f);
}

// The first sample passes almost whole, then the high-pass drains the constant. With no drive the
// tube term's peak is exactly 0.
TEST(TubeEq, FlatSettingsLeaveOnlyTheTenHertzHighPass) {
    Tube tube(k_flat);
    std::vector<float> out = tube.run(std::vector<float>(48000, 0.5f));
    EXPECT_NEAR(out[0], 0.5f, 1e-3f);
    EXPECT_LT(std::fabs(out.back()), 1e-3f);  // a constant decays (to float precision)
    EXPECT_EQ(tube.slot(0), 0.0f);
}

TEST(TubeEq, LowSectionShelvesSitAboveTheChosenStep) {
    struct Case {
        double step;
        // Step 0 is 20 Hz, giving 1.6 * 20 = 32 and 4 * 20 = 80. Step 3.6 must land on the last
        // entry, 100 Hz.
        float boost_hz, cut_hz;
    } cases[] = {{0, 32, 80}, {2, 96, 240}, {3, 160, 400}, {3.6, 160, 400}};
    for (auto c : cases) {
        Tube tube({{"low_freq", c.step}, {"low_boost_db", 5}, {"low_atten_db", 10}});
        tube.run({0.0f});  // the first step designs the sections
        expect_coeffs(tube.s.left.low_boost, design_biquad(BiquadKind::LowShelf, 48000.0f, c.boost_hz, 1.1f, 5.0f));
        // The cut is scaled by 0.6, so 10 dB of attenuation designs a -6 dB shelf.
        expect_coeffs(tube.s.right.low_cut, design_biquad(BiquadKind::LowShelf, 48000.0f, c.cut_hz, 0.9f, -6.0f));
    }
    Tube high({{"high_freq", 1}, {"high_bw", 0}, {"high_boost_db", 4}, {"high_atten_freq", 0}, {"high_atten_db", 3}});
    high.run({0.0f});
    expect_coeffs(high.s.left.high_boost, design_biquad(BiquadKind::Peak, 48000.0f, 4000.0f, 2.4f, 4.0f));
    expect_coeffs(high.s.left.high_cut, design_biquad(BiquadKind::HighShelf, 48000.0f, 5000.0f, 0.55f, -3.0f));
}

// An input of 50 lies far beyond the clamp, so the term's peak sits at its limit for each sign.
TEST(TubeEq, TubeTermSaturatesAsymmetrically) {
    ParamMap p = k_flat;
    p["drive"] = 1;
    Tube up(p), down(p);
    up.run(std::vector<float>(64, 50.0f));
    down.run(std::vector<float>(64, -50.0f));
    EXPECT_NEAR(up.slot(0), 0.32625f, 1e-4f);
    EXPECT_NEAR(down.slot(0), 0.66375f, 1e-4f);
    // Peaks are counted afresh in each call, so an empty block reports 0 for both.
    up.run({});
    EXPECT_EQ(up.slot(0), 0.0f);
    EXPECT_EQ(up.slot(1), 0.0f);
}

TEST(TubeEq, LowStepChangeGlidesThroughTheFrequencies) {
    Tube tube({{"low_freq", 0}});
    ParamMap p{{"low_freq", 3}};
    tubeeq_apply_params(tube.s, p);
    // These 320 frames make ten glide steps against a time constant of 37.5, so the frequency must
    // still be on its way from 20 to 100 Hz.
    tube.run(std::vector<float>(32 * 10, 0.1f));
    const float mid = std::exp2(tube.s.designed[k_tube_low_freq]);
    EXPECT_GT(mid, 21.0f);
    EXPECT_LT(mid, 90.0f);
    // Another 250 ms is ten time constants, enough to arrive.
    tube.run(std::vector<float>(48000 / 4, 0.1f));
    EXPECT_NEAR(std::exp2(tube.s.designed[k_tube_low_freq]), 100.0f, 0.1f);
}

// Prepare alone does not start the effect: without parameters the samples must come back bit for
// bit.
TEST(TubeEq, PassesAudioUntilGivenParameters) {
    TubeEqState s = new_tubeeq_state();
    tubeeq_prepare(s, 48000.0f);
    std::vector<float> l(64, 0.25f), r = l, l0 = l;
    tubeeq_process(s, l, r);
    EXPECT_EQ(l, l0);
}

TEST(TubeEq, FactoryBuiltTubeEqRunsWithoutAllocating) {
    std::vector<float> l(512, 0.3f), r(512, -0.2f);
    // Loud boost, full drive and the highest low step are set together, and the run must stay
    // clean in the real-time counts.
    testing::BuiltinRun run =
        testing::run_builtin_rt("tubeeq", {}, {{"low_freq", 3}, {"high_boost_db", 8}, {"drive", 1}}, l, r, {});
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
}

}  // namespace
}  // namespace quelvor
