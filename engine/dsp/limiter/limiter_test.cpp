/*
 * Checks the limiter's audible behaviour and its meters through the public functions, with
 * expected values worked out by hand. Most tests build a prepared state, push blocks through it
 * and read the returned audio or the meter slots. State carries over between calls on one fixture,
 * so the order of the blocks within a test matters.
 */
#include "dsp/limiter/limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelvor {
namespace {

// Prepares before applying the parameters, because the release coefficient is computed from the
// state's sample rate.
struct Fixture {
    LimiterState s = new_limiter_state();
    explicit Fixture(const ParamMap& params, float rate = 48000.0f) {
        limiter_prepare(s, rate);
        limiter_apply_params(s, params);
    }
    // Runs the same sine through both channels and returns the limited left one. `t` carries on
    // between calls, so consecutive blocks join without a phase jump; an amplitude of 0 feeds
    // silence. The frequency holds for 48 kHz fixtures, as that rate is fixed in the formula.
    std::vector<float> sine(std::size_t n, float amp, float hz = 1000.0f) {
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i, ++t) l[i] = r[i] = amp * std::sin(2.0f * 3.14159265f * hz * t / 48000.0f);
        limiter_process(s, l, r);
        return l;
    }
    float slot(int k) const { return s.taps.record->readout(static_cast<std::size_t>(k)); }
    std::size_t t = 0;
};

float peak(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

TEST(LimiterTables, TruePeakPhases) {
    float taps[4][12];
    limiter_true_peak_taps(taps);
    const float phase0[12] = {-0.0000222f, 0.0021052f, -0.0087646f, 0.0225668f, -0.0505222f, 0.1320152f,
                              0.9733048f,  -0.0991382f, 0.0413321f, -0.0182125f, 0.0065611f, -0.0012254f};
    for (int k = 0; k < 12; ++k) {
        EXPECT_NEAR(taps[0][k], phase0[k], 2e-7f) << k;
        // Phases 3 and 2 are phases 0 and 1 reversed in time.
        EXPECT_NEAR(taps[3][k], taps[0][11 - k], 5e-7f) << k;
        EXPECT_NEAR(taps[2][k], taps[1][11 - k], 5e-7f) << k;
    }
    for (auto& phase : taps) {
        float sum = 0.0f;
        for (float v : phase) sum += v;
        // Taps that sum to 1 pass a constant level unchanged, so no phase biases the meter.
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
}

TEST(Limiter, LatencyFollowsTheRate) {
    Fixture a({}, 48000.0f);
    EXPECT_EQ(a.s.lookahead, 240u);
    Fixture b({}, 44100.0f);
    // 5 ms at 44.1 kHz is 220.5 frames, and the half frame is dropped.
    EXPECT_EQ(b.s.lookahead, 220u);
    EXPECT_EQ(b.s.need_ring.size(), 220u);
    EXPECT_EQ(b.s.block_frames, 4410u);
}

TEST(Limiter, ImpulseIsHeldUnderTheCeilingAndDelayed) {
    Fixture f({{"gain_db", 6.0}, {"ceiling_db", -1.0}});
    std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
    l[100] = 1.0f;
    r[100] = -1.0f;
    limiter_process(f.s, l, r);
    EXPECT_LE(peak(l), 0.8912509f);
    EXPECT_LE(peak(r), 0.8912509f);
    auto it = std::max_element(l.begin(), l.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // Input frame 100 plus the 240-frame look-ahead.
    EXPECT_EQ(it - l.begin(), 340);
    EXPECT_NEAR(*it, 0.8912509f, 1e-4f);
}

TEST(Limiter, QuietSineIsOnlyDelayed) {
    Fixture f({});
    std::vector<float> l(2000), r(2000), in(2000);
    for (std::size_t i = 0; i < l.size(); ++i) in[i] = l[i] = r[i] = 0.1f * std::sin(0.07f * i);
    limiter_process(f.s, l, r);
    for (std::size_t i = 0; i < 240; ++i) EXPECT_EQ(l[i], 0.0f);
    // Exact equality holds because a need of 1 leaves the gain at exactly 1, and the input stays
    // well below the -1 dB ceiling.
    for (std::size_t i = 240; i < l.size(); ++i) EXPECT_EQ(l[i], in[i - 240]);
    EXPECT_EQ(f.slot(0), 0.0f);
}

TEST(Limiter, LoudSineNeverExceedsCeilingBetweenSamples) {
    // An 11 kHz tone puts its crests between samples; the detector's estimate
    // and the look-ahead keep even the true peak near the ceiling.
    Fixture f({{"gain_db", 12.0}, {"ceiling_db", -1.0}, {"release_ms", 50.0}});
    for (int i = 0; i < 20; ++i) {
        std::vector<float> out = f.sine(512, 1.0f, 11025.0f * 0.97f);
        EXPECT_LE(peak(out), 0.8912509f);
    }
    EXPECT_LT(f.slot(4), -1.0f + 0.25f);
    // A full-scale sine raised 12 dB against a -1 dB ceiling needs about 13 dB of reduction.
    EXPECT_GT(f.slot(0), 10.0f);
}

TEST(Limiter, NoiseBurstsStayUnderTheCeiling) {
    struct Case {
        double gain_db, ceiling_db, release_ms;
    };
    std::uint32_t seed = 7;
    for (Case c : {Case{24, -1, 120}, Case{12, -6, 10}, Case{6, -0.1, 1000}, Case{18, -12, 50}}) {
        Fixture f({{"gain_db", c.gain_db}, {"ceiling_db", c.ceiling_db}, {"release_ms", c.release_ms}});
        const float ceiling = std::pow(10.0f, static_cast<float>(c.ceiling_db) / 20.0f);
        for (int block = 0; block < 40; ++block) {
            std::vector<float> l(512), r(512);
            float level = block % 3 == 0 ? 0.05f : 1.0f;  // bursts between quieter passages
            for (std::size_t i = 0; i < l.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                l[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
                // The right channel takes its own draws, so the channels peak at different frames
                // while sharing one gain.
                seed = seed * 1664525u + 1013904223u;
                r[i] = level * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
            limiter_process(f.s, l, r);
            ASSERT_LE(peak(l), ceiling) << c.gain_db << " " << c.ceiling_db;
            ASSERT_LE(peak(r), ceiling) << c.gain_db << " " << c.ceiling_db;
        }
    }
}

TEST(Limiter, OutgoingPeakSetsItsOwnGain) {
    // A lone peak leaves the delay at the gain it needs itself, so it lands
    // on the ceiling; the quiet sample after it follows with the smoothed gain.
    Fixture f({{"ceiling_db", 0.0}, {"release_ms", 1000.0}});
    std::vector<float> l(600, 0.0f), r(600, 0.0f);
    l[10] = 2.0f;
    l[11] = 0.1f;
    limiter_process(f.s, l, r);
    // Frame 10 leaves at 250 with a gain of 1 / 2, so 2.0 lands on 1.0.
    EXPECT_NEAR(l[250], 1.0f, 1e-6f);
    // The 0.1 sample gets nearly the same gain, about 0.05 in all. The tolerance is needed because
    // 240 frames of attack still leave the smoothed gain slightly above one half.
    EXPECT_NEAR(l[251] / l[250], 0.05f, 1e-3f);
}

TEST(Limiter, ReleaseTimeSetsRecovery) {
    Fixture fast({{"gain_db", 12.0}, {"release_ms", 10.0}});
    Fixture slow({{"gain_db", 12.0}, {"release_ms", 1000.0}});
    fast.sine(4800, 1.0f);
    slow.sine(4800, 1.0f);
    fast.sine(4800, 0.0f);
    slow.sine(4800, 0.0f);
    // The 100 ms of silence is ten release times for the fast limiter but a tenth of one for the
    // slow.
    EXPECT_LT(fast.slot(0), 0.01f);
    EXPECT_GT(slow.slot(0), 5.0f);
}

TEST(Limiter, LoudnessMeters) {
    Fixture f({});
    f.sine(4799, 0.0f);
    // One frame short of the 4800 that close a block, so the slot still shows its starting value.
    EXPECT_EQ(f.slot(2), -120.0f);
    f.sine(1, 0.0f);
    EXPECT_EQ(f.slot(2), -120.0f);  // silence still reads -120 once a block is complete
    EXPECT_EQ(f.slot(3), -120.0f);
    Fixture g({});
    g.sine(4800 * 5, 0.1f);
    // Each channel has a mean square of 0.005; together they make 0.01, or -20 dB. The
    // K-weighting's lift at 1 kHz roughly cancels the -0.691 offset.
    EXPECT_NEAR(g.slot(2), -20.0f, 0.3f);
    EXPECT_NEAR(g.slot(3), -20.0f, 0.4f);
}

TEST(Limiter, TruePeakHoldUntilResetAndDisplayFalls) {
    Fixture f({{"ceiling_db", 0.0}});
    f.sine(4800, 0.5f);
    float hold = f.slot(4);
    EXPECT_NEAR(hold, 20.0f * std::log10(0.5f), 0.1f);
    f.sine(4800, 0.0f);  // 100 ms of silence
    float shown = f.slot(1);
    f.sine(4800, 0.0f);
    // The display falls 20 dB per second, so 4800 frames at 48 kHz take off 2 dB.
    EXPECT_NEAR(f.slot(1), shown - 2.0f, 0.01f);
    EXPECT_EQ(f.slot(4), hold);
    limiter_reset(f.s);
    f.sine(16, 0.0f);
    // The meter's floor of -180 dB, which shows that the reset cleared the hold.
    EXPECT_EQ(f.slot(4), 20.0f * std::log10(1e-9f));
}

// At 100 Hz, 5 ms is half a frame and the look-ahead becomes 0. Processing then returns at once,
// so even samples above the ceiling pass unchanged.
TEST(Limiter, ZeroLookaheadLeavesBlockUntouched) {
    Fixture f({}, 100.0f);
    EXPECT_EQ(f.s.lookahead, 0u);
    std::vector<float> l(16, 3.0f), r(16, 3.0f);
    limiter_process(f.s, l, r);
    for (float v : l) EXPECT_EQ(v, 3.0f);
}

}  // namespace
}  // namespace quelvor
