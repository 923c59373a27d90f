/*
 * Checks the saturator through an effect harness that prepares it, applies a parameter map and
 * processes blocks, then compares the state, the readout slots and the audio. Some tests call
 * saturator_apply_params directly on a running instance, because a change in mid-stream takes a
 * different path from the first parameters. The expected numbers assume 48 kHz.
 */
#include "dsp/saturator/saturator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

using Sat = testing::EffectRun<SaturatorState, new_saturator_state, saturator_prepare, saturator_apply_params,
                               saturator_process>;

std::vector<float> sine(std::size_t n, float amp, float hz) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 48000.0f);
    return v;
}

TEST(Saturator, AbsentKeysTakeTheBuiltInsOwnDefaults) {
    Sat sat;
    EXPECT_EQ(sat.s.mode, 0);
    EXPECT_EQ(sat.s.factor, 2u);
    // The default drive is 6 dB, a gain of about 1.995, and 1/sqrt(1.995) gives the 0.708 below.
    const float g = std::pow(10.0f, 6.0f / 20.0f);
    EXPECT_FLOAT_EQ(sat.s.drive.target, g);
    EXPECT_NEAR(sat.s.auto_gain.target, 0.708f, 0.001f);  // auto gain off: 1/sqrt(drive)
    Sat punished({{"punish", 1}, {"drive_db", 36}});
    // 501.187 is 10^(54/20), so punish adds 18 dB to the requested 36 dB.
    EXPECT_NEAR(punished.s.drive.target, 501.187f, 0.01f);
}

TEST(Saturator, AutoGainKeepsASineAboutAsLoud) {
    EXPECT_NEAR(saturator_auto_gain(0, 1.0f, true), 1.0f, 0.02f);
    // Modes 0 to 8 are the nine curves of ShapeKind; the bounds must hold from unity gain up to 60
    // dB of drive.
    for (std::uint8_t mode = 0; mode <= 8; ++mode)
        for (float g : {1.0f, 10.0f, 100.0f, 1000.0f}) {
            float a = saturator_auto_gain(mode, g, true);
            EXPECT_GE(a, 0.05f);
            EXPECT_LE(a, 4.0f);
        }
    // Drive pushes more of the sine into the hard clip and makes it louder, so the compensation
    // has to fall.
    EXPECT_LT(saturator_auto_gain(2, 100.0f, true), saturator_auto_gain(2, 2.0f, true));
    // With auto gain off the curve plays no part: 1/sqrt(4) = 0.5.
    EXPECT_FLOAT_EQ(saturator_auto_gain(3, 4.0f, false), 0.5f);
}

TEST(Saturator, ToneFiltersEngageAtTheirThresholds) {
    struct Case {
        ParamMap p;
        bool low_cut_on, tilt_on, tone_on;
    } cases[] = {
        {{{"low_cut_hz", 20}}, false, false, false}, {{{"low_cut_hz", 21}}, true, false, false},
        {{{"tone_hz", 19000}}, false, false, true},  {{{"tone_hz", 20000}}, false, false, false},
        {{{"tilt_db", 0.005}}, false, false, false}, {{{"tilt_db", -0.5}}, false, true, false},
    };
    for (const Case& c : cases) {
        Sat sat(c.p);
        EXPECT_EQ(sat.s.low_cut_on, c.low_cut_on);
        EXPECT_EQ(std::fabs(sat.s.designed_tilt) > 0.01f, c.tilt_on);
        // designed_tone is the base-2 logarithm of a frequency, and 14.28048 is about 19900 Hz. So
        // 19000 Hz (about 14.21) counts as on and 20000 Hz (about 14.29) as off.
        EXPECT_EQ(sat.s.designed_tone < 14.28048f, c.tone_on);
    }
}

TEST(Saturator, EmptyBlockWritesTheSlots) {
    Sat sat;
    sat.run(sine(256, 0.5f, 100.0f));
    EXPECT_GT(sat.slot(0), 0.0f);
    // The first run leaves slot 0 above zero, so the zeros below prove that an empty block
    // overwrites old readings. Slot 3 still reports the current auto gain in dB.
    sat.run({});
    EXPECT_EQ(sat.slot(0), 0.0f);
    EXPECT_EQ(sat.slot(1), 0.0f);
    EXPECT_EQ(sat.slot(2), 0.0f);
    EXPECT_FLOAT_EQ(sat.slot(3), 20.0f * std::log10(sat.s.auto_gain.value));
}

TEST(Saturator, ModeChangeBlendsOverTwelveMilliseconds) {
    Sat sat;
    sat.run(sine(480, 0.5f, 200.0f));
    ParamMap p{{"mode", 8}};
    saturator_apply_params(sat.s, p);
    EXPECT_EQ(sat.s.previous_mode, 0);
    EXPECT_EQ(sat.s.mode, 8);
    EXPECT_EQ(sat.s.fade, 1.0f);
    // Twelve milliseconds are 576 samples at 48 kHz: 288 bring the fade to one half, and 300 more
    // pass its end, where it must be exactly 0.
    sat.run(sine(288, 0.5f, 200.0f));
    EXPECT_NEAR(sat.s.fade, 0.5f, 0.01f);
    sat.run(sine(300, 0.5f, 200.0f));
    EXPECT_EQ(sat.s.fade, 0.0f);
    Sat fresh({{"mode", 5}});
    EXPECT_EQ(fresh.s.fade, 0.0f);  // the first parameters never fade
}

TEST(Saturator, DryMixIsTheResampledInput) {
    Sat sat({{"mix", 0}, {"mode", 2}, {"drive_db", 30}});
    std::vector<float> in = sine(2048, 0.5f, 300.0f);
    std::vector<float> out = sat.run(in);
    Oversampler os;
    oversampler_prepare(os, 48000.0f, 2);
    for (std::size_t i = 0; i < in.size(); ++i) {
        float kept = 0.0f;
        // Both oversampled steps must run, since each advances the filter state, but only the
        // first step's decimated output is kept as the sample.
        for (int j = 0; j < 2; ++j) {
            float u = oversampler_filter_sample(os, in[i], j > 0);
            float w = oversampler_decimate_sample(os, u);
            if (j == 0) kept = w;
        }
        ASSERT_NEAR(out[i], kept, 1e-5f) << i;  // hard clip has no dc block
    }
}

TEST(Saturator, OversamplingFactorChangeRedesigns) {
    Sat sat;
    ParamMap p{{"oversample", 1}, {"tone_hz", 5000}};
    saturator_apply_params(sat.s, p);
    EXPECT_EQ(sat.s.factor, 4u);
    EXPECT_EQ(sat.s.channels[0].os.factor, 4u);
    EXPECT_EQ(sat.s.designed_tone, sat.s.tone.value);  // designed again at once for the new rate
    EXPECT_LT(sat.s.designed_tone, std::log2(20000.0f));
    std::vector<float> out = sat.run(sine(1024, 0.8f, 1000.0f));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST(Saturator, PassesAudioUntilGivenParameters) {
    // No parameters are applied here, so the block must come back bit for bit.
    SaturatorState s = new_saturator_state();
    saturator_prepare(s, 48000.0f);
    std::vector<float> l = sine(64, 0.5f, 440.0f), r = l, l0 = l;
    saturator_process(s, l, r);
    EXPECT_EQ(l, l0);
}

TEST(Saturator, FactoryBuiltSaturatorRunsWithoutAllocating) {
    // These values pass the tilt and low-cut thresholds and select 4x oversampling, so the
    // allocation count covers those stages too.
    const ParamMap p{{"mode", 6}, {"oversample", 1}, {"tilt_db", 3}, {"low_cut_hz", 100}, {"auto_gain", 1}};
    std::vector<float> l = sine(512, 0.5f, 110.0f), r = l;
    testing::BuiltinRun run = testing::run_builtin_rt("saturator", {}, p, l, r, {});
    // Stops here if the factory built nothing, as the counts would then say nothing about the
    // saturator.
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
}

}  // namespace
}  // namespace quelvor
