/*
 * Checks the static curve on its own and then the whole processor through a fixture. Most signals
 * are constant levels, so the expected envelope follows from the curve and from the block length
 * counted in time constants. Processing is in place, so the input vectors hold the output after a
 * run, and meter readings come from the taps' record.
 */
#include "dsp/compressor/compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/rt_check.h"

namespace quelvor {
namespace {

struct GainCase {
    float over, ratio, knee, expected;
};

TEST(CompressorGainComputer, KneeAndRatioTable) {
    const GainCase table[] = {
        {30.0f, 1.0f, 6.0f, 0.0f},           // ratio 1 never reduces
        {0.0f, 1.0f, 0.0f, 0.0f},
        {-1.0f, 4.0f, 0.0f, 0.0f},           // hard knee: nothing below
        {8.0f, 4.0f, 0.0f, 6.0f},            // hard knee: slope * over
        {0.0f, 3.0f, 6.0f, 0.5f},            // (2/3) * 9 / 12
        {-3.0f, 3.0f, 6.0f, 0.0f},           // knee's lower edge
        {3.0f, 3.0f, 6.0f, 2.0f},            // knee's upper edge meets the line
        {-4.0f, 3.0f, 6.0f, 0.0f},
        {10.0f, 2.0f, 6.0f, 5.0f},
    };
    // EXPECT lets the remaining rows run after a failure, and the message names the failing row.
    for (const GainCase& c : table)
        EXPECT_NEAR(compressor_gain_computer(c.over, c.ratio, c.knee), c.expected, 1e-5f)
            << "over " << c.over << " ratio " << c.ratio << " knee " << c.knee;
}

// Prepares before applying parameters, because the coefficients are derived from the stored rate.
// State carries over from one run to the next, which the release and silence tests rely on.
struct Fixture {
    CompressorState s = new_compressor_state();
    explicit Fixture(const ParamMap& params, float rate = 48000.0f) {
        compressor_prepare(s, rate);
        compressor_apply_params(s, params);
    }
    void run(std::vector<float>& l, std::vector<float>& r, const ProcessContext& ctx = {}) {
        compressor_process(s, l, r, ctx);
    }
};

std::vector<float> constant(std::size_t n, float v) { return std::vector<float>(n, v); }

TEST(Compressor, SteadyLevelSettlesOnTheStaticCurve) {
    Fixture f({{"threshold_db", -18.0}, {"ratio", 4.0}, {"knee_db", 0.0}, {"attack_ms", 0.1}});
    auto l = constant(4800, 0.5f), r = constant(4800, 0.5f);
    f.run(l, r);
    // 0.5 is about -6.02 dB, so over is 11.98 dB and a ratio of 4 takes off three quarters of it,
    // 8.98 dB. The 0.1 ms attack is 4.8 samples, so 4800 samples leave no visible settling error.
    float over = 20.0f * std::log10(0.5f) + 18.0f;
    float reduction = 0.75f * over;
    EXPECT_NEAR(f.s.envelope, reduction, 1e-3f);
    EXPECT_NEAR(l.back(), 0.5f * std::pow(10.0f, -reduction / 20.0f), 1e-4f);
    EXPECT_NEAR(f.s.taps.record->readout(0), reduction, 1e-3f);
}

TEST(Compressor, AttackFollowsItsTimeConstant) {
    Fixture f({{"knee_db", 0.0}, {"attack_ms", 10.0}, {"threshold_db", -20.0}, {"ratio", 2.0}});
    // Full scale is 20 dB over the threshold, and ratio 2 halves that to a 10 dB target. 480
    // samples are exactly 10 ms at 48 kHz.
    auto l = constant(480, 1.0f), r = constant(480, 1.0f);
    f.run(l, r);
    // One time constant: 1 - 1/e of the 10 dB target.
    EXPECT_NEAR(f.s.envelope, 10.0f * (1.0f - std::exp(-1.0f)), 0.05f);
}

TEST(Compressor, ReleaseFollowsItsTimeConstant) {
    Fixture f({{"knee_db", 0.0}, {"attack_ms", 0.1}, {"release_ms", 100.0}, {"threshold_db", -20.0}, {"ratio", 2.0}});
    auto l = constant(4800, 1.0f), r = constant(4800, 1.0f);
    f.run(l, r);
    float start = f.s.envelope;
    // Silence sets the target to 0, and 4800 samples are one 100 ms release constant, so about
    // 3.68 of the initial 10 dB remain.
    auto ql = constant(4800, 0.0f), qr = constant(4800, 0.0f);
    f.run(ql, qr);
    EXPECT_NEAR(f.s.envelope, start * std::exp(-1.0f), 0.05f);
}

TEST(Compressor, RangeCapsTheReduction) {
    {
        Fixture f({{"range_db", 0.0}, {"makeup_db", 6.0}, {"threshold_db", -60.0}});
        auto l = constant(2000, 0.5f), r = constant(2000, -0.25f);
        f.run(l, r);
        float mk = std::pow(10.0f, 6.0f / 20.0f);
        // A zero range holds the envelope at 0, which leaves only the makeup gain of about 1.995.
        // The opposite signs show that the gain keeps each channel's polarity.
        EXPECT_FLOAT_EQ(l.back(), 0.5f * mk);
        EXPECT_FLOAT_EQ(r.back(), -0.25f * mk);
    }
    {
        // The curve asks for 0.95 * 60 = 57 dB here, so the cap decides. It limits the target
        // before smoothing, so the envelope approaches 6 from below and does not pass it.
        Fixture f({{"range_db", 6.0}, {"threshold_db", -60.0}, {"ratio", 20.0}, {"attack_ms", 0.1}});
        auto l = constant(4800, 1.0f), r = constant(4800, 1.0f);
        f.run(l, r);
        EXPECT_LE(f.s.envelope, 6.0f);
        EXPECT_NEAR(f.s.envelope, 6.0f, 1e-3f);
    }
}

// The switch point is 20.5 Hz, so the default of 20 leaves the filter out of the detector path.
TEST(Compressor, KeyFilterSwitchesOnJustAboveTwenty) {
    Fixture off({{"key_hpf_hz", 20.0}});
    EXPECT_FALSE(off.s.key_filter_on);
    Fixture on({{"key_hpf_hz", 20.6}});
    EXPECT_TRUE(on.s.key_filter_on);
    // Coefficients are designed even while off.
    EXPECT_NE(off.s.key_filter[0].b1, 0.0f);
}

TEST(Compressor, KeyFilterKeepsLowEndFromTheDetector) {
    // A 40 Hz tone reaches the detector unfiltered, and barely through a 2 kHz high-pass.
    auto tone = [](std::vector<float>& l, std::vector<float>& r) {
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.9f * std::sin(2.0f * 3.14159265f * 40.0f * i / 48000.0f);
    };
    // Unfiltered, the tone's peaks are about 29 dB over the threshold, worth some 19 dB of
    // reduction. The second-order high-pass weakens 40 Hz by roughly (2000 / 40)^2 = 2500 times,
    // or 68 dB, well below the threshold.
    Fixture plain({{"threshold_db", -30.0}});
    Fixture filtered({{"threshold_db", -30.0}, {"key_hpf_hz", 2000.0}});
    std::vector<float> l(9600), r(9600);
    tone(l, r);
    plain.run(l, r);
    // The first run overwrote the buffers with its output, so the tone is written again.
    tone(l, r);
    filtered.run(l, r);
    EXPECT_GT(plain.s.envelope, 10.0f);
    EXPECT_LT(filtered.s.envelope, 1.0f);
}

TEST(Compressor, MixZeroPassesInputButMetersReduction) {
    Fixture f({{"mix", 0.0}, {"threshold_db", -40.0}});
    auto l = constant(2400, 0.7f), r = constant(2400, 0.7f);
    f.run(l, r);
    // Exact equality holds because the wet term is multiplied by 0 and the dry one by 1. The
    // detector still runs, so reduction is metered though none is heard.
    for (float v : l) EXPECT_EQ(v, 0.7f);
    EXPECT_GT(f.s.taps.record->readout(0), 5.0f);
}

TEST(Compressor, KeyListenWithoutSidechainOutputsFilteredInput) {
    Fixture f({{"key_listen", 1.0}, {"key_hpf_hz", 500.0}});
    // A separate section with the same design and a clean history must match the output sample for
    // sample, since key listen bypasses gain, makeup and mix.
    BiquadSection ref;
    ref.set(design_biquad(BiquadKind::HighPass, 48000.0f, 500.0f, 0.707f, 0.0f));
    std::vector<float> l(256), r(256), expected(256);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = r[i] = std::sin(0.05f * i);
        expected[i] = ref.process(l[i]);
    }
    f.run(l, r);
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i], expected[i]);
}

TEST(Compressor, SidechainDrivesTheDetector) {
    Fixture f({{"threshold_db", -30.0}, {"attack_ms", 0.1}, {"knee_db", 0.0}});
    std::vector<float> kl(4800, 1.0f), kr(4800, 1.0f);
    // At -40 dB the input lies below the threshold, so any reduction has to come from the key.
    auto l = constant(4800, 0.01f), r = constant(4800, 0.01f);
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));
    f.run(l, r, ctx);
    EXPECT_NEAR(f.s.envelope, 20.0f, 1e-2f);  // (2/3) * 30 dB
    EXPECT_EQ(f.s.taps.record->readout(1), 1.0f);
    // Ring 3 stores the key as a linear peak, not in dB, so a full-scale key reads 1.
    std::vector<float> ring(4);
    f.s.taps.record->newest(3, ring);
    EXPECT_FLOAT_EQ(ring[3], 1.0f);
}

TEST(Compressor, ShortSidechainCountsAsNone) {
    Fixture f({{"threshold_db", -30.0}});
    // One short channel is enough to reject the key. The detector then uses the -40 dB input, 10
    // dB under the threshold and outside the 6 dB knee, so the envelope stays at exactly 0.
    std::vector<float> kl(100, 1.0f), kr(4800, 1.0f);
    auto l = constant(4800, 0.01f), r = constant(4800, 0.01f);
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));
    f.run(l, r, ctx);
    EXPECT_EQ(f.s.envelope, 0.0f);
    EXPECT_EQ(f.s.taps.record->readout(1), 0.0f);
    std::vector<float> ring(12);
    f.s.taps.record->newest(3, ring);
    for (float v : ring) EXPECT_EQ(v, 0.0f);
}

TEST(Compressor, EmptyBlockRefreshesValueSlots) {
    Fixture f({});
    // Set by hand because no sample will be processed; the same value must reach the readout.
    f.s.envelope = 4.5f;
    std::vector<float> kl(0), kr(0), l, r;
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));
    f.run(l, r, ctx);
    EXPECT_EQ(f.s.taps.record->readout(0), 4.5f);
    EXPECT_EQ(f.s.taps.record->readout(1), 1.0f);  // zero frames are covered
}

TEST(Compressor, ResetStartsWithoutReduction) {
    Fixture f({{"threshold_db", -40.0}, {"key_hpf_hz", 100.0}});
    auto l = constant(4800, 1.0f), r = constant(4800, 1.0f);
    f.run(l, r);
    // Stops the test if there is no reduction to clear, since the zero checks below would then
    // prove nothing.
    ASSERT_GT(f.s.envelope, 1.0f);
    compressor_reset(f.s);
    EXPECT_EQ(f.s.envelope, 0.0f);
    EXPECT_EQ(f.s.key_filter[0].z1, 0.0f);
    EXPECT_EQ(f.s.key_filter[1].z2, 0.0f);
}

TEST(Compressor, EmptyMapGivesDefaults) {
    Fixture f({});
    EXPECT_EQ(f.s.threshold_db, -18.0f);
    EXPECT_EQ(f.s.ratio, 3.0f);
    EXPECT_EQ(f.s.knee_db, 6.0f);
    EXPECT_EQ(f.s.makeup, 1.0f);
    EXPECT_EQ(f.s.range_db, 60.0f);
    EXPECT_FLOAT_EQ(f.s.attack_coef, std::exp(-1.0f / (0.01f * 48000.0f)));
    EXPECT_FLOAT_EQ(f.s.release_coef, std::exp(-1.0f / (0.12f * 48000.0f)));
    // Out-of-range values are clamped rather than rejected: the ratio rises to 1 and the range to
    // 0.
    Fixture low({{"ratio", 0.5}, {"range_db", -3.0}});
    EXPECT_EQ(low.s.ratio, 1.0f);
    EXPECT_EQ(low.s.range_db, 0.0f);
}

TEST(Compressor, PrepareSetsMeterRates) {
    Fixture f({}, 44100.0f);
    // One meter point spans 368 samples at this rate, about 119.8 points per second.
    EXPECT_EQ(f.s.taps.slots[0].period, 368u);
    EXPECT_FLOAT_EQ(f.s.taps.record->point_rate.load(), 44100.0f / 368.0f);
    EXPECT_EQ(f.s.taps.record->sample_rate.load(), 44100.0f);
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

// Zero has a class of its own in fpclassify, so a fully flushed value passes.
bool subnormal(float v) { return std::fpclassify(v) == FP_SUBNORMAL; }

TEST(Compressor, LongSilenceLeavesNoDenormals) {
    Fixture f({{"threshold_db", -40.0}, {"key_hpf_hz", 200.0}});
    auto l = constant(4800, 0.9f), r = constant(4800, -0.9f);
    f.run(l, r);
    std::vector<float> zl(1024, 0.0f), zr(1024, 0.0f);
    // 1000 blocks are about 21 seconds, or some 178 release constants. An unflushed decay would
    // enter the subnormal range on the way, which is why each block is checked and not just the
    // last.
    for (int block = 0; block < 1000; ++block) {
        f.run(zl, zr);
        ASSERT_FALSE(subnormal(f.s.envelope)) << block;
        for (const BiquadSection& b : f.s.key_filter) {
            ASSERT_FALSE(subnormal(b.z1)) << block;
            ASSERT_FALSE(subnormal(b.z2)) << block;
        }
    }
    EXPECT_EQ(f.s.envelope, 0.0f);
}

}  // namespace
}  // namespace quelvor
