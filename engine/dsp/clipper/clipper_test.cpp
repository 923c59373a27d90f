/*
 * Runs the clipper at 48 kHz on sines, noise and an impulse and checks its ceiling, latency,
 * shape, meters and reset; two tests look at the filter taps alone. The tests that process audio
 * share a helper that prepares a state before applying parameters. Blocks are processed in place
 * and the state lives on between calls, so the order of calls within a test matters.
 */
#include "dsp/clipper/clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    ClipperState s = new_clipper_state();
    explicit Fixture(const ParamMap& params) {
        clipper_prepare(s, 48000.0f);
        clipper_apply_params(s, params);
    }
    // Both channels get the same wave and the processed left one is returned. t runs on across
    // calls, so a second call at the same pitch continues the phase.
    std::vector<float> sine(std::size_t n, float amp, float hz = 997.0f) {
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i, ++t) l[i] = r[i] = amp * std::sin(2.0f * 3.14159265f * hz * t / 48000.0f);
        clipper_process(s, l, r);
        return l;
    }
    std::size_t t = 0;
};

float peak(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

TEST(ClipperFilters, PrototypeIsSymmetricUnitGainLowPass) {
    std::array<float, 129> h = clipper_prototype();
    double sum = 0.0;
    for (float v : h) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6);
    for (int i = 0; i < 129; ++i) {
        EXPECT_EQ(h[i], h[128 - i]);
        if (i != 64) {
            EXPECT_LT(h[i], h[64]);
        }
    }
}

TEST(ClipperFilters, PolyphaseBranches) {
    ClipperState s = new_clipper_state();
    std::array<float, 129> h = clipper_prototype();
    // Taps are stored in reverse. 129 is 4 * 32 + 1, so branch 0 has 33 taps and the others 32,
    // with slot 0 left at zero. The factor 4 makes up for the level lost by inserting three zeros
    // per sample.
    EXPECT_EQ(s.up_taps[0][32], 4.0f * h[0]);
    EXPECT_EQ(s.up_taps[0][0], 4.0f * h[128]);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(s.up_taps[p][0], 0.0f);
    for (int i = 0; i < 129; ++i) EXPECT_EQ(s.down_taps[i], h[i]);
}

TEST(Clipper, CeilingIsNeverExceeded) {
    for (double shape : {0.0, 0.3, 1.0}) {
        Fixture f({{"input_db", 12.0}, {"ceiling_db", -1.0}, {"shape", shape}});
        for (float hz : {100.0f, 997.0f, 7919.0f, 15000.0f}) {
            std::vector<float> out = f.sine(9600, 1.0f, hz);
            EXPECT_LE(peak(out), 0.8912509f) << "shape " << shape << " hz " << hz;
        }
    }
}

TEST(Clipper, NoiseStaysUnderTheCeiling) {
    std::uint32_t seed = 11;
    for (double ceiling_db : {-1.0, -6.0, -24.0}) {
        Fixture f({{"input_db", 24.0}, {"ceiling_db", ceiling_db}, {"shape", 0.5}});
        const float ceiling = std::pow(10.0f, static_cast<float>(ceiling_db) / 20.0f);
        std::vector<float> l(4096), r(4096);
        for (std::size_t i = 0; i < l.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly; divided by 2^23 they give [0, 2), so the noise
            // spans [-1, 1).
            l[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            r[i] = -l[i] * 0.5f;
        }
        clipper_process(f.s, l, r);
        EXPECT_LE(peak(l), ceiling) << ceiling_db;
        EXPECT_LE(peak(r), ceiling) << ceiling_db;
    }
}

TEST(Clipper, ImpulseComesOutFortyEightFramesLater) {
    Fixture f({{"ceiling_db", 0.0}});
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    l[10] = r[10] = 0.5f;
    clipper_process(f.s, l, r);
    auto it = std::max_element(l.begin(), l.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(it - l.begin(), 10 + 48);
    EXPECT_NEAR(*it, 0.5f, 0.05f);
}

TEST(Clipper, QuietSignalPassesAndDeltaIsSilent) {
    Fixture pass({{"shape", 0.0}});
    std::vector<float> out = pass.sine(4800, 0.25f);
    EXPECT_NEAR(peak(out), 0.25f, 0.01f);
    Fixture delta({{"shape", 0.3}, {"delta", 1.0}});
    std::vector<float> d = delta.sine(4800, 0.25f);
    // Dropping 200 frames, well past the 48-frame latency, keeps the start-up out of the peak.
    std::vector<float> tail(d.begin() + 200, d.end());
    EXPECT_LT(peak(tail), 0.01f);
}

TEST(Clipper, SoftShapeBendsFromZero) {
    Fixture hard({{"shape", 0.0}, {"ceiling_db", 0.0}});
    Fixture soft({{"shape", 1.0}, {"ceiling_db", 0.0}});
    float ph = peak(hard.sine(4800, 0.5f));
    float ps = peak(soft.sine(4800, 0.5f));
    EXPECT_NEAR(ph, 0.5f, 0.01f);
    // tanh(0.5) is about 0.462, 0.038 under the hard result, so a tolerance of 0.02 still tells
    // the shapes apart.
    EXPECT_NEAR(ps, std::tanh(0.5f), 0.02f);
}

TEST(Clipper, ReductionMeterFallsToZeroInSilence) {
    Fixture f({{"input_db", 12.0}});
    f.sine(4800, 1.0f);
    EXPECT_GT(f.s.taps.record->readout(0), 3.0f);
    f.sine(96000, 0.0f);
    f.sine(480, 0.0f);
    EXPECT_EQ(f.s.taps.record->readout(0), 0.0f);
    EXPECT_EQ(f.s.dry_env, 0.0f);
}

TEST(Clipper, ResetSilencesTheNextLatency) {
    Fixture f({});
    f.sine(1000, 0.8f);
    clipper_reset(f.s);
    // The sine resumes at t = 1000, near -0.79, so the input is loud at once and any quiet output
    // is due to cleared history and latency.
    std::vector<float> out = f.sine(48, 0.8f);
    // Only the filters' pre-ringing reaches out before the latency has passed.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0.0f);
    for (float v : out) EXPECT_LT(std::fabs(v), 0.03f);
}

TEST(Clipper, ValueSlots) {
    Fixture f({{"ceiling_db", -6.0}, {"input_db", 6.0}});
    f.sine(4800, 0.5f);
    EXPECT_FLOAT_EQ(f.s.taps.record->readout(2), std::pow(10.0f, -6.0f / 20.0f));
    // 0.5 raised by 6 dB is about 0.998, above the ceiling of 0.501, so this slot reads the level
    // before clipping.
    EXPECT_NEAR(f.s.taps.record->readout(1), 0.5f * std::pow(10.0f, 6.0f / 20.0f), 0.01f);
    Fixture g({{"ceiling_db", 3.0}});
    EXPECT_EQ(g.s.ceiling.current, 1.0f);  // the ceiling never rises above full scale
}

}  // namespace
}  // namespace quelvor
