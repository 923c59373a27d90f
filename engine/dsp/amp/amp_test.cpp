#include "dsp/amp/amp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

using Amp = testing::EffectRun<AmpState, new_amp_state, amp_prepare, amp_apply_params, amp_process>;

std::vector<float> sine(std::size_t n, float amp, float hz) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amp * std::sin(2.0f * 3.14159265f * hz * static_cast<float>(i) / 48000.0f);
    return v;
}

TEST(Amp, SilenceStaysSilentInEveryVoicing) {
    for (int model = 0; model < 3; ++model) {
        Amp amp({{"model", double(model)}, {"gain_db", 48}});
        EXPECT_EQ(amp.run(std::vector<float>(512, 0.0f)), std::vector<float>(512, 0.0f)) << model;
    }
}

TEST(Amp, DefaultsAndAbsentLevel) {
    Amp amp;
    EXPECT_EQ(amp.s.model, 1);
    EXPECT_FLOAT_EQ(amp.s.drive, 15.848932f);
    EXPECT_FLOAT_EQ(amp.s.level, std::pow(10.0f, -6.0f / 20.0f));  // not the catalogue's -10 dB
    EXPECT_TRUE(amp.s.cab_on);
    Amp clamp({{"model", 7.0}, {"cab", 0.5}});
    EXPECT_EQ(clamp.s.model, 2);
    EXPECT_FALSE(clamp.s.cab_on);
}

TEST(Amp, FlatToneControlsAreUnity) {
    Amp amp;
    for (const BiquadSection* b : {&amp.s.channels[0].bass_shelf, &amp.s.channels[0].mid_peak,
                                   &amp.s.channels[0].treble_shelf, &amp.s.channels[0].presence_peak}) {
        EXPECT_FLOAT_EQ(b->b0, 1.0f);
        EXPECT_FLOAT_EQ(b->b1, b->a1);
        EXPECT_FLOAT_EQ(b->b2, b->a2);
    }
}

TEST(Amp, CabinetAndVoicingsShapeTheSound) {
    std::vector<float> in = sine(4800, 0.3f, 220.0f);
    Amp cab, open({{"cab", 0}});
    std::vector<float> a = cab.run(in), b = open.run(in);
    EXPECT_NE(a, b);
    std::vector<float> clean = Amp({{"model", 0}}).run(in);
    std::vector<float> crunch = Amp({{"model", 1}}).run(in);
    std::vector<float> high = Amp({{"model", 2}}).run(in);
    EXPECT_NE(clean, crunch);
    EXPECT_NE(crunch, high);
    for (float v : high) ASSERT_TRUE(std::isfinite(v));
    Amp meter;
    meter.run(in);
    EXPECT_FLOAT_EQ(meter.s.taps.record->readout(0), *std::max_element(in.begin(), in.end()));
    EXPECT_GT(meter.s.taps.record->readout(1), 1.0f);  // 24 dB of drive into the first stage
    EXPECT_GT(meter.s.taps.record->readout(2), 0.0f);
}

TEST(Amp, FactoryBuiltAmpRunsWithoutAllocating) {
    std::vector<float> l = sine(512, 0.5f, 110.0f), r = l;
    testing::BuiltinRun run = testing::run_builtin_rt("amp", {}, {{"model", 2}, {"bass", 6}}, l, r, {});
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
    EXPECT_EQ(run.latency, 0u);
}

}  // namespace
}  // namespace quelvor
