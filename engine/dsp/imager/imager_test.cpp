/*
 * Runs the imager on sines and silence and checks both its audio and its meters: neutral settings,
 * zero width, the mono low end, correlation and width. Fixture prepares a state at 48 kHz and
 * applies parameters, and the blocks then go straight to imager_process without the boxed
 * built-in.
 */
#include "dsp/imager/imager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    ImagerState s = new_imager_state();
    explicit Fixture(const ParamMap& params) {
        // The sample rate must be set first because imager_apply_params designs its filters from
        // it.
        imager_prepare(s, 48000.0f);
        imager_apply_params(s, params);
    }
    float slot(int k) const { return s.taps.record->readout(static_cast<std::size_t>(k)); }
};

void stereo(std::vector<float>& l, std::vector<float>& r, float right_sign, float hz_r = 440.0f) {
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(2.0f * 3.14159265f * 440.0f * i / 48000.0f);
        r[i] = right_sign * std::sin(2.0f * 3.14159265f * hz_r * i / 48000.0f);
    }
}

TEST(Imager, UnityWidthIsTransparent) {
    Fixture f({});
    std::vector<float> l(4800), r(4800);
    stereo(l, r, 1.0f, 660.0f);
    std::vector<float> il = l, ir = r;
    imager_process(f.s, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_NEAR(l[i], il[i], 1e-6f);
        EXPECT_NEAR(r[i], ir[i], 1e-6f);
    }
}

TEST(Imager, WidthZeroGivesMid) {
    Fixture f({{"width", 0.0}});
    std::vector<float> l(480), r(480);
    stereo(l, r, 1.0f, 660.0f);
    std::vector<float> il = l, ir = r;
    imager_process(f.s, l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
        // With the side at zero both outputs come from the same mid value, so exact equality
        // holds.
        EXPECT_EQ(l[i], r[i]);
        EXPECT_FLOAT_EQ(l[i], (il[i] + ir[i]) * 0.5f);
    }
}

TEST(Imager, MonoBelowSwitchNeedsTwentyHertz) {
    EXPECT_FALSE(Fixture({{"mono_below", 10.0}}).s.mono_low);
    EXPECT_TRUE(Fixture({{"mono_below", 20.0}}).s.mono_low);
    // With it on, a 40 Hz side signal is removed below a 200 Hz corner.
    Fixture f({{"mono_below", 200.0}});
    // A left-only tone has equal mid and side. Once the side is filtered out both outputs carry
    // the mid, so their difference nears zero; the first half second is skipped while the filters
    // settle.
    std::vector<float> l(48000), r(48000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = std::sin(2.0f * 3.14159265f * 40.0f * i / 48000.0f);
        r[i] = 0.0f;
    }
    imager_process(f.s, l, r);
    float diff = 0.0f;
    for (std::size_t i = 24000; i < l.size(); ++i) diff = std::max(diff, std::fabs(l[i] - r[i]));
    EXPECT_LT(diff, 0.05f);
}

TEST(Imager, CorrelationAndWidthMeters) {
    {
        Fixture f({});
        std::vector<float> l(48000), r(48000);
        stereo(l, r, 1.0f);
        imager_process(f.s, l, r);
        EXPECT_NEAR(f.slot(0), 1.0f, 1e-4f);
        // Identical channels give no side, so its power is floored at 1e-12; against a mid power
        // near 0.5 that is about -117 dB.
        EXPECT_NEAR(f.slot(1), 10.0f * std::log10(1e-12f / f.s.avg_mid2), 1e-3f);
        EXPECT_LT(f.slot(1), -110.0f);
        EXPECT_NEAR(f.slot(2), 1.0f, 1e-3f);
    }
    {
        Fixture f({});
        std::vector<float> l(48000), r(48000);
        stereo(l, r, -1.0f);
        imager_process(f.s, l, r);
        EXPECT_NEAR(f.slot(0), -1.0f, 1e-4f);
    }
    {
        Fixture f({});
        std::vector<float> l(480, 0.0f), r(480, 0.0f);
        imager_process(f.s, l, r);
        EXPECT_EQ(f.slot(0), 0.0f);
        EXPECT_EQ(f.slot(1), -120.0f);
        std::vector<float> e;
        // An empty block still writes the meters, with both peaks at 0.
        imager_process(f.s, e, e);
        EXPECT_EQ(f.slot(2), 0.0f);
    }
}

}  // namespace
}  // namespace quelvor
