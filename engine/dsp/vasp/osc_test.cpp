#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/vasp/osc.h"
#include "dsp/vasp/tables/cache.h"
#include "dsp/vasp/wavetable.h"

namespace quelvor {
namespace {

float pan_of(float l, float r) { return std::atan2(r, l) * 4.0f / std::numbers::pi_v<float> - 1.0f; }

TEST(VaspUnison, SingleCopyIsCentredAtFullGain) {
    float e[16], l[16], r[16];
    unison_gains(1, 0.3f, 2.0f, e, l, r);
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_EQ(l[0], 1.0f);
    EXPECT_EQ(r[0], 1.0f);
}

TEST(VaspUnison, TwoCopiesAreBothCentreCopies) {
    float e[16], l[16], r[16];
    for (float blend : {0.0f, 0.5f, 1.0f}) {
        unison_gains(2, blend, 1.0f, e, l, r);
        EXPECT_EQ(e[0], -1.0f);
        EXPECT_EQ(e[1], 1.0f);
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(std::hypot(l[j], r[j]) / std::sqrt(2.0f), 1.0f / std::sqrt(2.0f), 1e-6f);
        EXPECT_NEAR(pan_of(l[0], r[0]), 1.0f, 1e-5f);   // lower copy hard right
        EXPECT_NEAR(pan_of(l[1], r[1]), -1.0f, 1e-5f);  // upper copy hard left
    }
}

TEST(VaspUnison, FiveCopiesSpreadAndPan) {
    float e[16], l[16], r[16];
    unison_gains(5, 0.8f, 1.0f, e, l, r);
    const float spread[5] = {-1.0f, -0.4876f, 0.0f, 0.5188f, 1.0f};
    const float pans[5] = {-1.0f, 0.6983f, 0.0f, -0.7203f, 1.0f};
    for (int j = 0; j < 5; ++j) {
        EXPECT_NEAR(e[j], spread[j], 1e-4f) << j;
        EXPECT_NEAR(pan_of(l[j], r[j]), pans[j], 1e-3f) << j;
    }
    // Blend 1: every copy 1/sqrt(N); blend 0: only the centre.
    unison_gains(5, 1.0f, 0.0f, e, l, r);
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(l[j], 1.0f / std::sqrt(5.0f), 1e-5f);
    unison_gains(5, 0.0f, 0.0f, e, l, r);
    EXPECT_NEAR(l[2], 1.0f, 1e-6f);
    EXPECT_EQ(l[0], 0.0f);
}

TEST(VaspUnison, WidthTwoPutsEveryCopyHardToASide) {
    float e[16], l[16], r[16];
    unison_gains(7, 0.5f, 2.0f, e, l, r);
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(std::fabs(pan_of(l[j], r[j])), 1.0f, 1e-5f) << j;
    EXPECT_NEAR(pan_of(l[3], r[3]), 1.0f, 1e-5f);  // the centre copy goes right
}

TEST(VaspWarp, PositionsPerMode) {
    struct Case { int mode; float amount, phase, m, position, gain; };
    const Case cases[] = {
        {1, 0.5f, 0.25f, 0, 0.125f * 2048.0f, 1.0f},        // sync: frac(0.25 * 4.5)
        {1, 1.0f, 0.01f, 0, 0.08f * 2048.0f, 0.24f},        // the restart is softened
        {2, 0.4f, 0.5f, 0, 0.25f * 2048.0f, 1.0f},          // bend_plus: p^2
        {3, 0.4f, 0.5f, 0, 0.75f * 2048.0f, 1.0f},          // bend_minus
        {4, 0.5f, 0.3f, 0, 0.3f / 0.54f * 2048.0f, 1.0f},   // pwm squeezes the cycle
        {4, 0.5f, 0.8f, 0, 2048.0f, 1.0f},                  // ... and holds the end
        {5, 1.0f, 0.75f, 0, 0.5f * 2048.0f, 1.0f},          // mirror plays back
        {5, 0.0f, 0.75f, 0, 0.75f * 2048.0f, 1.0f},
        {6, 0.5f, 0.1f, -0.5f, 0.6f * 2048.0f, 1.0f},       // fm wraps negatives up
        {8, 1.0f, 0.01f, 0, 0.25f * 2048.0f, 1.0f},         // phase_dist
        {8, 1.0f, 0.51f, 0, 0.75f * 2048.0f, 1.0f},
        {9, 1.0f, 0.7f, 0, 1024.0f, 1.0f},                  // quantize to two steps
        {9, 0.0f, 0.5f + 1.5f / 256.0f, 0, 129.0f * 8.0f, 1.0f},  // 256 steps
        {0, 0.9f, 0.3f, 0, 0.3f * 2048.0f, 1.0f},
    };
    for (const Case& c : cases) {
        float gain = 0.0f;
        WarpShape w = make_warp(c.mode, c.amount);
        EXPECT_NEAR(warp_position(w, c.phase, c.m, gain), c.position, 0.05f) << c.mode << " " << c.phase;
        EXPECT_NEAR(gain, c.gain, 1e-5f) << c.mode;
    }
}

// The unison copies' steps, two lanes at a time, against the one-frequency
// step: every value alike, at and past the 0.49 limit, at 0, below it, NaN,
// and at every rate the engine runs at.
TEST(VaspOscMath, LaneIncrementsMatchOneAtATime) {
    std::vector<float> freq = {0.0f, -0.0f, -5.0f, 1e-6f, 8.1757989f, 261.62558f, 440.0f, 12543.854f, 23519.9f,
                               23520.0f, 23520.002f, 30000.0f, 1e9f, std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), std::nanf("")};
    // Detuned copies of many pitches, as the oscillator makes them.
    for (int k = 0; k < 400; ++k)
        freq.push_back(440.0f * std::exp2((static_cast<float>(k) * 0.37f - 60.0f) / 12.0f) * (1.0f + 0.0013f * k));
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{5}, freq.size()}) {
            for (std::size_t first = 0; first + count <= freq.size(); first += count) {
                std::vector<std::uint32_t> got(count);
                phase_increments(freq.data() + first, count, rate, got.data());
                for (std::size_t j = 0; j < count; ++j)
                    ASSERT_EQ(got[j], phase_increment(freq[first + j], rate)) << freq[first + j] << " at " << rate;
            }
        }
    }
}

// The table level as it was chosen through frexp, against the one read from
// the number's bits: every level's edges, both sides of them, and values out
// of range.
std::size_t table_level_through_frexp(double cycles) {
    const double z = std::max(cycles, 1e-9) * 2046.0;
    int e = 0;
    const double m = std::frexp(z, &e);
    double l;
    if (m - 0.5 < 1e-9 || std::fabs(m - 0.70710678118654752) < 1e-9 || !(z < 1e300))
        l = std::ceil(2.0 * std::log2(z));
    else
        l = m < 0.70710678118654752 ? 2.0 * e - 1.0 : 2.0 * e;
    if (!(l > 0.0)) return 0;
    return l > 20.0 ? 20 : static_cast<std::size_t>(l);
}

TEST(VaspOscMath, TableLevelMatchesTheFrexpSplit) {
    std::vector<double> at = {0.0, -1.0, 1e-12, 1e-9, 0.49, 1.0, 16.0 * 0.49, 1e299, 1e300, 1e308,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (int half = -60; half <= 4; ++half) {
        const double edge = std::exp2(0.5 * half) / 2046.0;
        for (double d : {-1e-9, -1e-12, -1e-15, 0.0, 1e-15, 1e-12, 1e-9})
            at.push_back(edge * (1.0 + d));
        at.push_back(std::nextafter(edge, 0.0));
        at.push_back(std::nextafter(edge, 1.0));
    }
    for (int k = 0; k < 2000; ++k) at.push_back(std::exp2(-0.011 * k) * 0.49);
    for (double c : at) EXPECT_EQ(table_level(c), table_level_through_frexp(c)) << c;
}

TEST(VaspOscMath, IncrementsAndLevels) {
    EXPECT_EQ(phase_increment(480.0f, 48000.0f), static_cast<std::uint32_t>(0.01 * 4294967296.0));
    EXPECT_EQ(phase_increment(30000.0f, 48000.0f), static_cast<std::uint32_t>(0.49 * 4294967296.0));
    EXPECT_EQ(phase_increment(-5.0f, 48000.0f), 0u);
    EXPECT_EQ(table_level(1e-12), 0u);
    EXPECT_EQ(table_level(0.49), 20u);
    // The chosen level's top harmonic stays below half the rate.
    for (double x : {0.0005, 0.003, 0.01, 0.05}) {
        std::size_t l = table_level(x);
        EXPECT_LT(wavetable_harmonics(l) * x, 0.5) << x;
        if (l > 0 && wavetable_harmonics(l - 1) > 1) {
            EXPECT_GE(wavetable_harmonics(l - 1) * x, 0.45) << x;
        }
    }
}

// The level comes from the exponent and one comparison; it must be the
// ceiling of the logarithm everywhere, the steps included.
TEST(VaspOscMath, TableLevelIsTheCeilingOfTheLogarithm) {
    auto by_log = [](double x) -> std::size_t {
        double l = std::ceil(2.0 * std::log2(std::max(x, 1e-9) * 2046.0));
        if (!(l > 0.0)) return 0;
        return l > 20.0 ? 20 : static_cast<std::size_t>(l);
    };
    std::vector<double> xs = {0.0, -1.0, 1e-12, 1e-9, 0.49, 1.0, 1e300, std::nan("")};
    for (int k = -2; k <= 44; ++k) {
        // Every step: 2^(k/2) / 2046 and the doubles around it.
        const double at = std::exp2(0.5 * k) / 2046.0;
        double lo = at, hi = at;
        for (int j = 0; j < 40; ++j) {
            xs.push_back(lo);
            xs.push_back(hi);
            lo = std::nextafter(lo, 0.0);
            hi = std::nextafter(hi, 1.0);
        }
    }
    std::uint32_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        xs.push_back(std::exp2(-24.0 + 24.0 * (seed >> 8) / 16777216.0));
    }
    for (double x : xs) EXPECT_EQ(table_level(x), by_log(x)) << x;
}

TEST(VaspWavetable, BuildsBandLimitedLevels) {
    std::vector<FrameSpectrum> one(1);
    one[0].bins[1] = {0.0f, -1.0f};
    one[0].bins[0] = {5.0f, 0.0f};  // never read
    Wavetable t = build_wavetable(one);
    ASSERT_EQ(t.frames, 1u);
    for (std::size_t level : {0u, 9u, 20u}) {
        const float* c = t.cycle(level, 0);
        for (std::size_t s = 0; s < 2048; s += 97)
            EXPECT_NEAR(c[s], std::sin(2.0 * std::numbers::pi * static_cast<double>(s) / 2048.0), 1e-5) << level;
        EXPECT_EQ(c[2048], c[0]);
    }
    EXPECT_EQ(wavetable_harmonics(2), 511u);
    EXPECT_EQ(wavetable_harmonics(10), 31u);
    EXPECT_EQ(wavetable_harmonics(18), 1u);
    EXPECT_EQ(build_wavetable({}).frames, 1u);
    std::vector<FrameSpectrum> many(300);
    EXPECT_EQ(build_wavetable(many).frames, 256u);
}

TEST(VaspWavetable, FallbackIsTheFourBasicShapes) {
    WavetablePtr t = basic_shapes_wavetable();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->frames, 4u);
    for (std::size_t f = 0; f < 4; ++f) {
        float peak = 0.0f;
        const float* c = t->cycle(0, f);
        for (std::size_t s = 0; s < 2048; ++s) peak = std::max(peak, std::fabs(c[s]));
        EXPECT_NEAR(peak, 1.0f, 1e-4f) << f;
    }
    // Frame 0 is a sine; the top levels of every frame keep only the fundamental.
    EXPECT_NEAR(t->cycle(0, 0)[512], 1.0f, 1e-4f);
    for (std::size_t f = 1; f < 4; ++f)
        for (std::size_t s = 0; s < 2048; s += 101) EXPECT_NEAR(t->cycle(18, f)[s], t->cycle(20, f)[s], 1e-6f);
}

TEST(VaspWavetable, AnInstalledSourceAnswersItsTables) {
    static WavetablePtr custom = std::make_shared<const Wavetable>(build_wavetable({}));
    set_builtin_wavetable_source([](std::size_t i) -> WavetablePtr { return i == 5 ? custom : nullptr; });
    EXPECT_EQ(builtin_wavetable(5), custom);
    EXPECT_EQ(builtin_wavetable(6), basic_shapes_wavetable());
    set_builtin_wavetable_source(nullptr);
    EXPECT_EQ(builtin_wavetable(5), cached_builtin_wavetable(5));
}

}  // namespace
}  // namespace quelvor
