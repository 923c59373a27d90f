/*
 * Checks the compressor through its state and readouts, driving it with a 1 kHz sine at 48 kHz.
 * The fixture prepares the state before applying parameters, then feeds it block by block.
 */
#include "dsp/opto/opto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    OptoState s = new_opto_state();
    explicit Fixture(const ParamMap& params) {
        opto_prepare(s, 48000.0f);
        opto_apply_params(s, params);
    }
    std::vector<float> sine(std::size_t n, float amp) {
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i, ++t) l[i] = r[i] = amp * std::sin(2.0f * 3.14159265f * 1000.0f * t / 48000.0f);
        opto_process(s, l, r);
        return l;
    }
    // Kept across calls so that successive sine blocks join without a phase jump.
    std::size_t t = 0;
};

TEST(Opto, ConstructedThreshold) {
    OptoState s = new_opto_state();
    EXPECT_FLOAT_EQ(s.threshold_db.current, -14.8f);
}

TEST(Opto, NoPeakReductionHardlyCompresses) {
    Fixture f({{"peak_reduction", 0.0}});
    f.sine(48000, 1.0f);
    // The threshold is 6 dB here, so a full-scale peak sits 6 dB below it, just at the lower edge
    // of the 12 dB knee, where the target is 0.
    EXPECT_LT(f.s.reduction, 0.01f);
}

TEST(Opto, SmallSignalsPassAtMakeupGain) {
    Fixture f({{"peak_reduction", 0.0}, {"gain_db", 6.0}, {"warmth", 0.0}});
    f.sine(48000, 0.001f);
    std::vector<float> out = f.sine(480, 0.001f);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    // 6 dB is a factor of 10^0.3, about 1.995.
    EXPECT_NEAR(peak, 0.001f * std::pow(10.0f, 0.3f), 2e-5f);
}

TEST(Opto, ReleaseReadoutGrowsUnderSustainedWork) {
    Fixture f({{"peak_reduction", 1.0}});
    f.sine(480, 0.0f);
    EXPECT_EQ(f.s.taps.record->readout(2), 1.0f);
    for (int i = 0; i < 10; ++i) f.sine(48000, 1.0f);
    // A readout above 4 needs memory above 0.75, as it shows 1 + 4 * memory.
    EXPECT_GT(f.s.taps.record->readout(2), 4.0f);
    EXPECT_LE(f.s.taps.record->readout(2), 5.0f);
    EXPECT_GT(f.s.reduction, 20.0f);
}

TEST(Opto, LimitGivesFirmerRatio) {
    Fixture soft({{"peak_reduction", 0.6}});
    Fixture hard({{"peak_reduction", 0.6}, {"limit", 1.0}});
    for (int i = 0; i < 3; ++i) {
        soft.sine(48000, 1.0f);
        hard.sine(48000, 1.0f);
    }
    // With the threshold at -25.2 dB, a full-scale peak asks for about 16.8 dB soft and 23.1 dB
    // hard.
    EXPECT_GT(hard.s.reduction, soft.s.reduction);
}

TEST(Opto, ResetClearsTheCell) {
    Fixture f({{"peak_reduction", 1.0}});
    f.sine(48000, 1.0f);
    opto_reset(f.s);
    EXPECT_EQ(f.s.memory, 0.0f);
    EXPECT_EQ(f.s.reduction, 0.0f);
    EXPECT_EQ(f.s.detector, 0.0f);
}

}  // namespace
}  // namespace quelvor
