/*
 * Checks the resampler on synthetic signals: which inputs come back untouched, output lengths,
 * level and purity of tones, rejection of what the lower rate cannot carry, the delay, and
 * continuity across chunks. sine makes the test tones and tone_at measures them in the output.
 * Measurements skip the ends, where the signal starts or stops abruptly.
 */
#include "services/audio/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace quelvor {
namespace {

std::vector<float> sine(std::size_t frames, double hz, double rate, double amp = 0.5) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return x;
}

// Amplitude and phase of one frequency over a stretch, by correlation.
struct Tone {
    double amplitude;
    double phase;
};
// Covers from up to but not including to, and is exact only over whole cycles. A sine of amplitude
// A correlates to A·n/2, hence the factor 2/n. With re before im in atan2, the phase is that of a
// sine, 0 for sin(a).
Tone tone_at(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(a);
        im += x[i] * std::sin(a);
    }
    const double n = static_cast<double>(to - from);
    return {2.0 * std::hypot(re, im) / n, std::atan2(re, im)};
}

TEST(ResampleToRate, NearlyEqualRatesAndBadRatiosGiveTheInputBack) {
    struct Case {
        double from, to;
    };
    for (const auto& c : {Case{44100, 44100.3}, Case{48000, -48000}, Case{48000, 0}}) {
        AudioChannels in{sine(100, 1000, 44100)};
        // Taken before the move: the same address afterwards shows that the samples were passed
        // through, not copied.
        const float* data = in[0].data();
        auto out = resample_to_rate(std::move(in), c.from, c.to);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].data(), data) << c.from << " -> " << c.to;
    }
}

TEST(ResampleToRate, LengthsAreTheRoundedRatio) {
    struct Case {
        std::size_t frames;
        double from, to;
        std::size_t expected;
    };
    // 10 frames to 96000 Hz give 21.77, so 22; 100000 down to 22050 Hz give 22968.75, so 22969.
    // The 4096-frame case ends exactly on a chunk border.
    const Case cases[] = {
        {44100, 44100, 48000, 48000}, {48000, 48000, 44100, 44100}, {10, 44100, 96000, 22},
        {0, 44100, 48000, 0},         {4096, 48000, 96000, 8192},   {100000, 96000, 22050, 22969},
    };
    for (const auto& c : cases) {
        auto out = resample_to_rate({std::vector<float>(c.frames, 0.25f), std::vector<float>(c.frames, -0.25f)}, c.from, c.to);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].size(), c.expected) << c.frames << " at " << c.from << " -> " << c.to;
        EXPECT_EQ(out[1].size(), c.expected);
    }
}

TEST(ResampleToRate, SineKeepsItsFrequencyAndLevel) {
    struct Case {
        double from, to, hz;
    };
    // All three tones lie below the cutoff; the highest, 15000 Hz, compares with 0.95 × 24000 =
    // 22800 Hz.
    for (const auto& c : {Case{44100, 48000, 1000}, Case{48000, 44100, 3000}, Case{96000, 48000, 15000}}) {
        auto out = resample_to_rate({sine(static_cast<std::size_t>(c.from), c.hz, c.from)}, c.from, c.to);
        const auto& y = out[0];
        const auto n = static_cast<std::size_t>(c.to);
        ASSERT_EQ(y.size(), n);
        // Well inside the signal, a pure tone at the same frequency and level.
        const Tone t = tone_at(y, n / 4, n / 4 * 3, c.hz, c.to);
        EXPECT_NEAR(t.amplitude, 0.5, 0.005) << c.hz;
        double residual = 0;
        for (std::size_t i = n / 4; i < n / 4 * 3; ++i) {
            const double a = 2.0 * std::numbers::pi * c.hz * static_cast<double>(i) / c.to;
            // Subtracting the tone with its measured phase keeps the converter's delay from
            // counting as an error; what remains is distortion, images and noise.
            residual = std::max(residual, std::fabs(y[i] - t.amplitude * std::sin(a + t.phase)));
        }
        EXPECT_LT(residual, 1e-3) << c.hz;
    }
}

TEST(ResampleToRate, RemovesWhatTheLowerRateCannotHold) {
    // 30000 Hz is above the new limit of 22050 Hz and would fold down to 14100 Hz if the filter
    // let it through.
    auto out = resample_to_rate({sine(96000, 30000, 96000)}, 96000, 44100);
    double peak = 0;
    for (std::size_t i = 1000; i < out[0].size() - 1000; ++i) peak = std::max(peak, std::fabs(static_cast<double>(out[0][i])));
    // Against the input's amplitude of 0.5, this asks for about 74 dB of suppression.
    EXPECT_LT(peak, 1e-4);
}

TEST(ResampleToRate, AnImpulseComesOutLateByTheConverterDelay) {
    std::vector<float> x(8000, 0.0f);
    x[1000] = 1.0f;
    auto out = resample_to_rate({x}, 44100, 48000);
    const auto peak = std::max_element(out[0].begin(), out[0].end()) - out[0].begin();
    // 64 input frames of delay, kept as it is.
    EXPECT_NEAR(static_cast<double>(peak), (1000 + 64) * 48000.0 / 44100.0, 1.0);
}

TEST(ResampleToRate, ChunkBordersLeaveNoSeams) {
    // A slow ramp crosses several 4096-frame chunks; a seam would show as a step.
    std::vector<float> x(20000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.001));
    auto out = resample_to_rate({x}, 44100, 48000);
    // The input rises by at most 0.001 a frame, so the output by about 0.00092; the limit leaves
    // room for ripple but not for a jump. The first 200 frames cover the delay and the kernel's
    // run-in, about 140 output frames.
    for (std::size_t i = 200; i + 200 < out[0].size(); ++i) ASSERT_LT(std::fabs(out[0][i] - out[0][i - 1]), 0.0015) << i;
}

}  // namespace
}  // namespace quelvor
