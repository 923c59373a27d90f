#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/hendrove/build.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "support/rt_check.h"

namespace quelvor::hendrove {
namespace {

namespace fx = neural::fixture;

Rig capture_rig(std::uint32_t seed) {
    Rig rig = new_amp_rig(Instrument::guitar, "crunch");
    auto specs = std::vector<fx::ArraySpec>{fx::ArraySpec{.head_size = 1, .channels = 4, .dilations = {1, 2, 4}}};
    rig.nam = fx::capture("WaveNet", fx::wavenet_config(specs),
                          fx::random_weights(fx::wavenet_weight_count(specs), seed), 48000.0);
    return rig;
}

TEST(RigEngine, BuiltForPlayableModelsOnly) {
    EXPECT_FALSE(build_rig_engine(new_amp_rig(Instrument::guitar, "crunch"), 48000.0f));
    Rig broken = capture_rig(1);
    broken.nam->architecture = "ConvNet";
    EXPECT_FALSE(build_rig_engine(broken, 48000.0f));

    auto same = build_rig_engine(capture_rig(1), 48000.4f);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->convert[0]);
    EXPECT_EQ(same->latency, 0u);
    EXPECT_TRUE(same->channels[0].nam && same->channels[1].nam);

    auto other = build_rig_engine(capture_rig(1), 44100.0f);
    ASSERT_TRUE(other && other->convert[0] && other->convert[1]);
    EXPECT_EQ(other->latency, 34u);
    EXPECT_EQ(other->channels[0].sample_rate, 48000.0f);
}

TEST(RigEngine, ChannelsPlayTheCaptureWithoutAllocatingAndResetToTheWarmup) {
    auto e = build_rig_engine(capture_rig(3), 44100.0f);
    ASSERT_TRUE(e);
    AmpSettings s{};
    const AmpVoicing& v = find_amp_voicing(Instrument::guitar, "crunch");
    RigChannel& ch = e->channels[0];
    update_amp_coefficients(ch, s, v, Instrument::guitar);
    std::vector<float> first(4410), again(4410);
    auto play = [&](std::vector<float>& out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float x = 0.3f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / 44100.0));
            out[i] = neural::run_rate_converter_pair(*e->convert[0], x,
                                                     [&](float y) { return process_rig_sample(ch, y, s, v); });
        }
    };
    {
        testing::RtScope rt;
        play(first);
        reset_rig_channel(ch);
        neural::reset_rate_converter_pair(*e->convert[0]);
        play(again);
        if (testing::rt_check_available()) {
            EXPECT_TRUE(rt.counts().clean());
        }
    }
    double energy = 0;
    for (float y : first) {
        ASSERT_TRUE(std::isfinite(y));
        energy += double(y) * y;
    }
    EXPECT_GT(energy, 1e-4);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first[0], 0.0f) << "the first host sample comes before any model output";
}

}  // namespace
}  // namespace quelvor::hendrove
