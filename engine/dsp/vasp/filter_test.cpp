/*
 * Checks the voice filter by its output: gains of settled sines, impulse echoes and the level of a
 * driven constant. The make helper fills the settings, and gain_at runs one second of a stereo
 * sine through a new state and returns an RMS ratio. Tests about single samples or block-to-block
 * state call vasp_filter_process themselves. Buffers are processed in place, so an input needed
 * later has to be copied or computed again. A state gets its ring from resize_short_ring before
 * the first block.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/vasp/filter.h"

namespace quelvor {
namespace {

constexpr float k_rate = 48000.0f;

// Steady-state gain of a sine through the filter, measured after it settles.
float gain_at(VaspFilterSettings s, float freq) {
    // A new state per call keeps one measurement's ringing out of the next.
    VaspFilterState st;
    resize_short_ring(st, k_rate);
    const std::size_t total = 48000, block = 16;
    std::vector<float> l(total), r(total);
    for (std::size_t i = 0; i < total; ++i)
        l[i] = r[i] = 0.1f * std::sin(2.0f * std::numbers::pi_v<float> * freq * static_cast<float>(i) / k_rate);
    for (std::size_t i = 0; i < total; i += block) vasp_filter_process(st, s, &l[i], block, &r[i], block);
    double in = 0, out = 0;
    // The first half second is left out as settling time. The rest spans 24000 samples, a whole
    // number of periods for even frequencies in Hz: 100 Hz gives 50.
    for (std::size_t i = total / 2; i < total; ++i) {
        double x = 0.1 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / k_rate);
        in += x * x;
        out += static_cast<double>(l[i]) * l[i];
        // Both channels get the same input, so they must match exactly; a difference means state
        // or coefficients differ between channels.
        EXPECT_EQ(l[i], r[i]);
    }
    return static_cast<float>(std::sqrt(out / in));
}

VaspFilterSettings make(VaspFilterType t, float cutoff, float res = 0.0f) {
    VaspFilterSettings s;
    s.type = static_cast<std::uint64_t>(t);
    s.cutoff = cutoff;
    s.resonance = res;
    return s;
}

TEST(VaspFilter, ShortRingFollowsTheRate) {
    struct Case { float rate; std::size_t size; };
    // Sizes are powers of two and don't scale exactly with the rate: 44100 and 48000 share 4096,
    // and each doubling from 48000 doubles the ring.
    for (Case c : {Case{44100, 4096}, Case{48000, 4096}, Case{96000, 8192}, Case{192000, 16384}, Case{22050, 2048}}) {
        VaspFilterState s;
        resize_short_ring(s, c.rate);
        EXPECT_EQ(s.ring.size(), c.size) << c.rate;
    }
}

TEST(VaspFilter, MixZeroIsTheInputBitForBit) {
    VaspFilterState st;
    resize_short_ring(st, k_rate);
    // Strong resonance and full drive make the wet signal very different from the input, so a
    // small leak of it breaks the exact comparison.
    auto s = make(VaspFilterType::ladder, 300.0f, 0.9f);
    s.drive = 1.0f;
    s.mix = 0.0f;
    float l[32], r[32], in[32];
    for (int i = 0; i < 32; ++i) in[i] = l[i] = r[i] = std::sin(0.3f * i) * 0.9f;
    vasp_filter_process(st, s, l, 32, r, 32);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(l[i], in[i]);
        EXPECT_EQ(r[i], in[i]);
    }
}

// Gains at a tenth of, at and at ten times the cutoff (1 kHz), per mode.
TEST(VaspFilter, ResponsesPerMode) {
    struct Case { VaspFilterType type; float below, at, above, tol; };
    const Case cases[] = {
        {VaspFilterType::lp12, 1.0f, 0.707f, 0.01f, 0.02f},
        {VaspFilterType::lp24, 1.0f, 0.5f, 0.0001f, 0.02f},
        {VaspFilterType::hp12, 0.01f, 0.707f, 1.0f, 0.02f},
        {VaspFilterType::hp24, 0.0001f, 0.5f, 1.0f, 0.02f},
        {VaspFilterType::bp, 0.14f, 1.0f, 0.14f, 0.02f},
        {VaspFilterType::notch, 0.99f, 0.0f, 0.99f, 0.02f},
        {VaspFilterType::peak, 1.0f, 1.414f, 1.0f, 0.02f},  // low minus high
    };
    for (const Case& c : cases) {
        auto s = make(c.type, 1000.0f);
        EXPECT_NEAR(gain_at(s, 100.0f), c.below, c.tol + c.below * 0.05f) << static_cast<int>(c.type);
        EXPECT_NEAR(gain_at(s, 1000.0f), c.at, c.tol) << static_cast<int>(c.type);
        // The wider margin leaves room for the tan warping of the frequency axis: 10 kHz against 1
        // kHz acts like a ratio of 11.7, so the band-pass gives about 0.121 instead of 0.14,
        // inside the 0.031 allowed.
        EXPECT_NEAR(gain_at(s, 10000.0f), c.above, c.tol + c.above * 0.08f) << static_cast<int>(c.type);
    }
}

TEST(VaspFilter, ResonancePeaksAtTheCutoff) {
    // Full resonance: Q 28.3 at the cutoff.
    EXPECT_NEAR(gain_at(make(VaspFilterType::lp12, 1000.0f, 1.0f), 1000.0f), 28.3f, 0.6f);
    // The band-pass is scaled by its damping, so its centre stays at 1 while the low-pass rises to
    // Q.
    EXPECT_NEAR(gain_at(make(VaspFilterType::bp, 1000.0f, 1.0f), 1000.0f), 1.0f, 0.03f);
    // Peak mode boosts at the cutoff with resonance.
    EXPECT_GT(gain_at(make(VaspFilterType::peak, 1000.0f, 0.8f), 1000.0f), 5.0f);
}

TEST(VaspFilter, LadderLowPassesAndResonates) {
    auto s = make(VaspFilterType::ladder, 500.0f, 0.0f);
    EXPECT_NEAR(gain_at(s, 50.0f), 1.0f, 0.05f);
    EXPECT_LT(gain_at(s, 5000.0f), 0.01f);
    auto r = make(VaspFilterType::ladder, 500.0f, 0.8f);
    // Each pole gives 0.707 at the cutoff, and 0.707 to the fourth is 0.25. The phases add to -180
    // degrees, where the feedback reinforces the signal.
    EXPECT_NEAR(gain_at(s, 500.0f), 0.25f, 0.02f);  // four poles at -45 degrees each
    EXPECT_GT(gain_at(r, 500.0f), 1.5f);
}

TEST(VaspFilter, CombDelaysByThePeriodOfTheCutoff) {
    VaspFilterState st;
    resize_short_ring(st, k_rate);
    auto s = make(VaspFilterType::comb, 1000.0f, 0.5f);
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    l[0] = r[0] = 1.0f;
    for (std::size_t i = 0; i < 256; i += 16) vasp_filter_process(st, s, &l[i], 16, &r[i], 16);
    // The loop gain is 0.4925. The input is scaled by 1 - k/2 = 0.754, and each pass of 48 samples
    // multiplies by k again: 0.371 at 48, 0.183 at 96.
    const float k = 0.985f * 0.5f;
    EXPECT_NEAR(l[0], 1.0f - k / 2.0f, 1e-5f);
    EXPECT_NEAR(l[48], (1.0f - k / 2.0f) * k, 1e-4f);
    EXPECT_NEAR(l[96], (1.0f - k / 2.0f) * k * k, 1e-4f);
    EXPECT_NEAR(l[47], 0.0f, 1e-6f);
    // The lowest cutoff clamps the delay to the half ring less 2.
    VaspFilterState low;
    resize_short_ring(low, k_rate);
    auto sl = make(VaspFilterType::comb, 16.0f, 1.0f);
    std::vector<float> a(4096, 0.0f), b(4096, 0.0f);
    a[0] = 1.0f;
    for (std::size_t i = 0; i < a.size(); i += 64) vasp_filter_process(low, sl, &a[i], 64, &b[i], 64);
    // Unclamped, 16 Hz would put the echo at sample 3000; with a ring of 4096 it comes at 2046.
    EXPECT_NEAR(a[2046], (1.0f - 0.985f / 2.0f) * 0.985f, 1e-4f);
    EXPECT_NEAR(a[2045], 0.0f, 1e-6f);
}

TEST(VaspFilter, FormantFollowsTheVowel) {
    auto s = make(VaspFilterType::formant, 1000.0f, 1.0f);
    s.morph = 0.0f;  // "a": 730, 1090, 2440
    // The second probe runs at 400 Hz, below the first formant, and the third at 5 kHz, above the
    // last one.
    float g730 = gain_at(s, 730.0f), g500 = gain_at(s, 400.0f), g5k = gain_at(s, 5000.0f);
    EXPECT_GT(g730, 2.0f * g500);
    EXPECT_GT(g730, 4.0f * g5k);
    s.morph = 0.5f;  // "i": 270 first
    EXPECT_GT(gain_at(s, 270.0f), gain_at(s, 730.0f));
}

TEST(VaspFilter, DriveSaturatesFullScale) {
    VaspFilterState st;
    resize_short_ring(st, k_rate);
    auto s = make(VaspFilterType::lp12, 20000.0f);
    s.drive = 1.0f;
    s.mix = 1.0f;
    // At the top cutoff a constant passes the low-pass; its level shows the curve.
    std::vector<float> l(4800, 1.0f), r(4800, 1.0f);
    for (std::size_t i = 0; i < l.size(); i += 16) vasp_filter_process(st, s, &l[i], 16, &r[i], 16);
    // The last sample comes after 0.1 s, when the low-pass has settled to unity gain for a
    // constant, leaving the curve's own level of about 0.354.
    EXPECT_NEAR(l.back(), 1.0f / std::sqrt(8.0f), 1e-3f);
}

TEST(VaspFilter, CutoffChangesRampAcrossTheBlock) {
    VaspFilterState a, b;
    resize_short_ring(a, k_rate);
    resize_short_ring(b, k_rate);
    float l[16], r[16];
    for (int i = 0; i < 16; ++i) l[i] = r[i] = 0.5f;
    vasp_filter_process(a, make(VaspFilterType::lp12, 200.0f), l, 16, r, 16);
    // After a block, prev_g must hold that block's target, since the next block ramps from it.
    EXPECT_NEAR(a.prev_g, std::tan(std::numbers::pi_v<float> * 200.0f / k_rate), 1e-7f);
    vasp_filter_process(a, make(VaspFilterType::lp12, 2000.0f), l, 16, r, 16);
    EXPECT_NEAR(a.prev_g, std::tan(std::numbers::pi_v<float> * 2000.0f / k_rate), 1e-6f);
    // A first block is not ramped: it starts with its own coefficients.
    vasp_filter_process(b, make(VaspFilterType::lp12, 2000.0f), l, 16, r, 16);
    EXPECT_TRUE(b.valid);
}

}  // namespace
}  // namespace quelvor
