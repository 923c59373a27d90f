/*
 * Checks the compressor through its state functions, without the builtin box: flat summing, band
 * gains, crossover spacing, keying, compression depth, empty blocks and decay into silence. Most
 * cases run sines through a fixture at 48 kHz, then read the output, the envelopes or the meter
 * slots.
 */
#include "dsp/multiband/multiband.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

// Prepares before applying the parameters, since the designs read the stored rate.
struct Fixture {
    MultibandState s = new_multiband_state();
    explicit Fixture(const ParamMap& params) {
        multiband_prepare(s, 48000.0f);
        multiband_apply_params(s, params);
    }
    float slot(int k) const { return s.taps.record->readout(static_cast<std::size_t>(k)); }
};

// Ratio 1 makes the target reduction zero at any level, so only the crossovers and band gains
// shape the output.
const ParamMap k_neutral = {{"low_ratio", 1.0}, {"mid_ratio", 1.0}, {"high_ratio", 1.0}};

// Steady-state gain at `hz` of the whole network.
float gain_at(const ParamMap& params, float hz) {
    Fixture f(params);
    std::vector<float> l(24000), r(24000);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.1f * std::sin(2.0f * 3.14159265f * hz * i / 48000.0f);
    multiband_process(f.s, l, r, {});
    float peak = 0.0f;
    // The first 12000 samples, a quarter of a second, are skipped so the filters' onset does not
    // count as gain.
    for (std::size_t i = 12000; i < l.size(); ++i) peak = std::max(peak, std::fabs(l[i]));
    return peak / 0.1f;
}

TEST(Multiband, NeutralNetworkIsFlat) {
    for (float hz : {50.0f, 150.0f, 700.0f, 3000.0f, 9000.0f})
        EXPECT_NEAR(gain_at(k_neutral, hz), 1.0f, 0.01f) << hz;
}

TEST(Multiband, BandGainRaisesOnlyItsBand) {
    ParamMap p = k_neutral;
    p["mid_gain_db"] = 12.0;
    // 12 dB is a factor of 10^0.6, about 3.98.
    EXPECT_NEAR(gain_at(p, 700.0f), std::pow(10.0f, 0.6f), 0.2f);
    EXPECT_NEAR(gain_at(p, 40.0f), 1.0f, 0.05f);
    EXPECT_NEAR(gain_at(p, 15000.0f), 1.0f, 0.05f);
}

TEST(Multiband, UpperCrossoverStaysAboveLower) {
    Fixture f({{"low_freq", 1000.0}, {"high_freq", 1200.0}});
    Crossover expected;
    crossover_design(expected, 48000.0f, 1500.0f);
    // One coefficient from a low-pass and one from a high-pass section show that both groups were
    // designed at 1.5 * 1000 Hz.
    EXPECT_EQ(f.s.split_high[0].section[0].b0, expected.section[0].b0);
    EXPECT_EQ(f.s.allpass_low[1].section[2].a1, expected.section[2].a1);
}

TEST(Multiband, LoudLowKeyReducesOnlyTheLowBand) {
    Fixture f({{"low_threshold_db", -40.0}, {"mid_threshold_db", -20.0}, {"high_threshold_db", -20.0}});
    std::vector<float> kl(24000), kr(24000), l(24000), r(24000);
    for (std::size_t i = 0; i < kl.size(); ++i) {
        // The key peaks near -2 dB, about 38 dB over the low threshold, so ratio 2 aims at roughly
        // 19 dB. What leaks past the 150 Hz crossover is near -34 dB, under the other thresholds,
        // so those envelopes stay exactly zero.
        kl[i] = kr[i] = 0.8f * std::sin(2.0f * 3.14159265f * 60.0f * i / 48000.0f);
        l[i] = r[i] = 0.001f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 48000.0f);
    }
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));
    multiband_process(f.s, l, r, ctx);
    EXPECT_GT(f.s.band[0].envelope, 10.0f);
    EXPECT_EQ(f.s.band[1].envelope, 0.0f);
    EXPECT_EQ(f.s.band[2].envelope, 0.0f);
}

TEST(Multiband, CompressesALoudBand) {
    Fixture f({{"high_threshold_db", -30.0}, {"high_ratio", 4.0}, {"attack_ms", 1.0}});
    std::vector<float> l(24000), r(24000);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5f * std::sin(2.0f * 3.14159265f * 8000.0f * i / 48000.0f);
    multiband_process(f.s, l, r, {});
    // 0.5 is about -6 dB, so 24 dB over at ratio 4 gives about 18 dB; the tolerance allows for
    // ripple between peaks.
    float expected = 0.75f * (20.0f * std::log10(0.5f) + 30.0f);
    EXPECT_NEAR(f.s.band[2].envelope, expected, 1.5f);
    EXPECT_NEAR(f.slot(2), f.s.band[2].envelope, 1e-6f);
}

TEST(Multiband, EmptyBlockSlots) {
    Fixture f({});
    // A preset envelope shows that an empty block reports it unchanged.
    f.s.band[1].envelope = 2.5f;
    std::vector<float> e;
    multiband_process(f.s, e, e, {});
    EXPECT_EQ(f.slot(1), 2.5f);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(f.slot(k), -180.0f);
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(Multiband, LongSilenceLeavesNoDenormals) {
    Fixture f({{"low_threshold_db", -40.0}});
    std::vector<float> l(4800, 0.9f), r(4800, 0.9f);
    multiband_process(f.s, l, r, {});
    std::vector<float> zl(1024, 0.0f), zr(1024, 0.0f);
    // About 21 seconds of silence, long enough for the charged states to decay far down; only the
    // left channel's filters are inspected.
    for (int block = 0; block < 1000; ++block) {
        multiband_process(f.s, zl, zr, {});
        for (const MultibandBand& b : f.s.band) ASSERT_NE(std::fpclassify(b.envelope), FP_SUBNORMAL) << block;
        for (const Crossover* group : {f.s.split_low, f.s.split_high, f.s.allpass_low})
            for (const BiquadSection& sec : group[0].section) {
                ASSERT_NE(std::fpclassify(sec.z1), FP_SUBNORMAL) << block;
                ASSERT_NE(std::fpclassify(sec.z2), FP_SUBNORMAL) << block;
            }
    }
}

}  // namespace
}  // namespace quelvor
