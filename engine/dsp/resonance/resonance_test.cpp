/*
 * Checks the suppressor on a steady sine over quiet noise, comparing output with input shifted by
 * the latency. Cases where nothing should be cut demand a near-exact delayed copy, others measure
 * the level that is lost. Table values and meter readouts are read straight from the state, and
 * the last test goes through the built-in interface.
 */
#include "dsp/resonance/resonance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/fx_harness.h"
#include "support/voice_signals.h"

namespace quelvor {
namespace {

using testing::Stereo;

// Sets the rate before the parameters, as the tables are sized by the rate. Blocks of 300 samples
// do not line up with the hop of 256 or 512, so frames complete in the middle of blocks.
struct Suppressor {
    std::unique_ptr<ResonanceState> s = std::make_unique<ResonanceState>(new_resonance_state());
    explicit Suppressor(const ParamMap& p, float rate = 48000.0f) {
        resonance_set_sample_rate(*s, rate);
        resonance_apply_params(*s, p);
    }
    void run(Stereo& x) {
        testing::run_blocks(x, 300, [&](std::span<float> l, std::span<float> r) { resonance_process(*s, l, r); });
    }
};

// A sine over a soft noise floor, as a ringing tone in a mix.
Stereo ringing(std::size_t n, float hz, float side_sign = 1.0f) {
    Stereo x = testing::sine(n, hz, 48000.0f, 0.3f);
    // A fixed seed makes the noise identical on each run. The factor is about 2^-32, which puts
    // the noise within 0.005 of zero.
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const float noise = 0.01f * (static_cast<float>(seed) * 2.3283064e-10f - 0.5f);
        x.l[i] += noise;
        // The sign applies to the sine before the noise is added, so at -1 the sine is all side
        // while the noise stays mid.
        x.r[i] = side_sign * x.r[i] + noise;
    }
    return x;
}

// Skips the first delay samples, which have no matching input, and returns the worst difference
// over both channels.
float max_delay_error(const Stereo& in, const Stereo& out, std::size_t delay) {
    float worst = 0;
    for (std::size_t i = delay; i < out.size(); ++i) {
        worst = std::max(worst, std::fabs(out.l[i] - in.l[i - delay]));
        worst = std::max(worst, std::fabs(out.r[i] - in.r[i - delay]));
    }
    return worst;
}

// The frame doubles above 60000 Hz, so 88200 and 192000 share 2048. Readouts 1 and 2 must follow
// with Nyquist and frame length.
TEST(Resonance, LatencyIsOneFrame) {
    const struct {
        float rate;
        std::uint32_t n;
    } cases[] = {{44100, 1024}, {48000, 1024}, {88200, 2048}, {192000, 2048}};
    for (auto c : cases) {
        Suppressor r({}, c.rate);
        EXPECT_EQ(resonance_latency(*r.s), c.n);
        EXPECT_EQ(r.s->taps.record->readout(2), static_cast<float>(c.n));
        EXPECT_EQ(r.s->taps.record->readout(1), c.rate / 2);
    }
}

TEST(Resonance, NoCutGivesTheInputDelayed) {
    // Zero depth wants no cut at all, while zero mix finds cuts but holds the gain at 1. The third
    // case sends the signal through the mid/side conversion and back.
    const ParamMap cases[] = {{{"depth_db", 0}}, {{"mix", 0}}, {{"depth_db", 0}, {"stereo", 1}}};
    for (const auto& p : cases) {
        Suppressor r(p);
        Stereo in = ringing(24000, 3000);
        Stereo out = in;
        r.run(out);
        EXPECT_LT(max_delay_error(in, out, 1024), 1e-5f);
    }
}

TEST(Resonance, RingingSineIsCutByTheDepth) {
    Suppressor r({{"depth_db", 6}});
    Stereo in = ringing(48000, 3000);
    Stereo out = in;
    r.run(out);
    EXPECT_NEAR(r.s->taps.record->readout(0), 6.0f, 0.1f);
    // Measured over the second half, once the cut has settled, with the input window moved back by
    // the latency.
    const float ratio = testing::rms(out.l, 24000, 48000) / testing::rms(in.l, 24000 - 1024, 48000 - 1024);
    EXPECT_NEAR(20.0f * std::log10(ratio), -6.0f, 0.7f);

    // Delta: only what is removed, about half the sine.
    Suppressor d({{"depth_db", 6}, {"delta", 1}});
    Stereo removed = in;
    d.run(removed);
    const float part = testing::rms(removed.l, 24000, 48000) / testing::rms(in.l, 24000 - 1024, 48000 - 1024);
    // A 6 dB cut leaves a gain of 0.501, so the removed part is 0.499 of the sine.
    EXPECT_NEAR(part, 0.5f, 0.06f);
}

TEST(Resonance, OutsideTheFocusNothingIsCut) {
    // The focus fades out a third of an octave below 5000 Hz, at about 3970, well above the 1000
    // Hz sine.
    Suppressor r({{"low_hz", 5000}, {"high_hz", 9000}});
    Stereo in = ringing(24000, 1000);
    Stereo out = in;
    r.run(out);
    EXPECT_LT(max_delay_error(in, out, 1024), 1e-3f);
    // Swapped bounds give the same focus.
    Suppressor swapped({{"low_hz", 9000}, {"high_hz", 5000}});
    EXPECT_EQ(swapped.s->focus, r.s->focus);
}

TEST(Resonance, MidOnlyAndSideOnlyLeaveTheOtherAlone) {
    // Mode 2 works on mid and mode 3 on side, so the sine is cut when it lies in the chosen part.
    // The looser limit for the uncut cases leaves room for small cuts in the noise.
    const struct {
        double stereo;
        float side_sign;  // -1: the sine is all side; +1: all mid
        bool cut;
    } cases[] = {{2, -1.0f, false}, {2, 1.0f, true}, {3, 1.0f, false}, {3, -1.0f, true}};
    for (auto c : cases) {
        Suppressor r({{"stereo", c.stereo}});
        Stereo in = ringing(36000, 3000, c.side_sign);
        Stereo out = in;
        r.run(out);
        const float err = max_delay_error(in, out, 1024);
        if (c.cut)
            EXPECT_GT(err, 0.05f) << c.stereo << " " << c.side_sign;
        else
            EXPECT_LT(err, 2e-3f) << c.stereo << " " << c.side_sign;
    }
}

TEST(Resonance, NotchWidthFollowsSharpness) {
    Suppressor sharp({{"sharpness", 1}});
    // At sharpness 1 the factor is about 0.01396, so bin 106 gives 1.48 and rounds to 1. At
    // sharpness 0 it is about 0.248, giving 99.3 at bin 400 and 127.1 at bin 512.
    for (std::size_t k = 0; k < 107; ++k) EXPECT_EQ(sharp.s->notch_width[k], 1) << k;
    Suppressor wide({{"sharpness", 0}});
    EXPECT_EQ(wide.s->notch_width[400], 99);
    EXPECT_EQ(wide.s->notch_width[512], 127);
}

TEST(Resonance, BuiltinProcessesWithoutAllocating) {
    BuiltinPtr b = create_builtin("resonance");
    ASSERT_NE(b, nullptr);
    b->prepare(96000.0f, 512);
    ParamMap params = {{"stereo", 1}, {"depth_db", 10}};
    b->apply_params(params);
    // The state starts out at 48000 Hz with 1024, so 2048 shows that the 96000 Hz of prepare took
    // effect.
    EXPECT_EQ(b->latency(), 2048u);
    Stereo x = ringing(48000, 2500);
    EXPECT_TRUE(testing::run_realtime(*b, x, 512, params).clean());
    for (float v : x.l) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace quelvor
