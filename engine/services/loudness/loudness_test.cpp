/*
 * Checks the weighting filters, the loudness figures and the peak estimate against values that can
 * be worked out by hand. Most loudness tests feed 997 Hz sines, where the weighting adds about
 * 0.43 dB, so the expected figure follows from the amplitude alone. The clip lengths are chosen to
 * reach the separate paths of measure_loudness: shorter than a block, shorter than the short-term
 * window, and long enough for one or several windows.
 */
#include "services/loudness/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace quelvor {
namespace {

std::vector<float> sine(double hz, double amplitude, double seconds, float rate) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return out;
}

// Evaluates both transfer functions at z^-1 = e^(-2 pi i f / rate) and multiplies them, since
// sections in series multiply their responses. The float coefficients are widened first, so the
// figure reflects the coefficients and not float arithmetic in the test.
double gain_db(const std::array<BiquadSection, 2>& sections, double f, double rate) {
    std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate), z2 = z1 * z1;
    std::complex<double> h = 1.0;
    for (const BiquadSection& s : sections)
        h *= (double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) / (1.0 + double(s.a1) * z1 + double(s.a2) * z2);
    return 20.0 * std::log10(std::abs(h));
}

TEST(KWeighting, GainAtTheReferenceFrequency) {
    for (float rate : {44100.0f, 48000.0f}) {
        auto sections = k_weighting_filters(rate);
        EXPECT_NEAR(gain_db(sections, 997.0, rate), 0.43, 0.02) << rate;
        EXPECT_EQ(sections[0].z1, 0.0f);
        EXPECT_EQ(sections[1].z2, 0.0f);
        // the shelf lifts the top by 4 dB, the high-pass removes the bottom
        EXPECT_NEAR(gain_db(sections, 15000.0, rate), 4.0, 0.1) << rate;
        EXPECT_LT(gain_db(sections, 10.0, rate), -10.0) << rate;
    }
}

TEST(KWeighting, ChannelRunsBothSectionsInOrder) {
    std::vector<float> x = sine(440.0, 0.5, 0.05, 48000.0f);
    auto y = k_weight_channel(x, 48000.0f);
    ASSERT_EQ(y.size(), x.size());
    // The sections keep state between samples, so the comparison needs a fresh pair. Exact
    // equality is fair because both sides do the same float operations in the same order.
    auto sections = k_weighting_filters(48000.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], sections[1].process(sections[0].process(x[i]))) << i;
}

TEST(Loudness, FullScaleSineFigures) {
    for (float rate : {44100.0f, 48000.0f}) {
        auto s = sine(997.0, 1.0, 5.0, rate);
        std::vector<float> silent(s.size(), 0.0f);
        LoudnessMeasurement both = measure_loudness(s, s, rate);
        // A full-scale sine has mean square 0.5, so two channels sum to 1, which is 0 dB; -0.691 +
        // 0.43 gives -0.26. With one channel silent the energy halves, 3.01 dB less, which gives
        // -3.27.
        EXPECT_NEAR(both.integrated_lufs, -0.26, 0.03) << rate;
        LoudnessMeasurement one = measure_loudness(s, silent, rate);
        EXPECT_NEAR(one.integrated_lufs, -3.27, 0.03) << rate;
        EXPECT_NEAR(one.loudness_range_lu, 0.0, 0.01);
        EXPECT_GE(one.short_term_max_lufs, one.integrated_lufs);
        EXPECT_NEAR(one.short_term_max_lufs, one.integrated_lufs, 0.02);
    }
}

TEST(Loudness, ShortAndSilentClips) {
    const float rate = 48000.0f;
    struct Case { const char* name; std::vector<float> left; double integrated; double range; double short_max; double tol; };
    std::vector<float> silence(4 * 48000, 0.0f);
    // Both channels together have the squared amplitude as their energy, -75 dB, so the tone reads
    // -75.26, under the -70 gate.
    std::vector<float> quiet = sine(997.0, std::pow(10.0, -75.0 / 20.0), 4.0, rate);
    std::vector<Case> cases = {
        {"silence", silence, -120.0, 0.0, -120.0, 0.0},
        // short-term values are not gated, so their maximum still shows the tone
        {"below the absolute gate", quiet, -120.0, 0.0, -75.26, 0.03},
    };
    for (const Case& c : cases) {
        LoudnessMeasurement m = measure_loudness(c.left, c.left, rate);
        EXPECT_EQ(m.integrated_lufs, c.integrated) << c.name;
        EXPECT_EQ(m.loudness_range_lu, c.range) << c.name;
        EXPECT_NEAR(m.short_term_max_lufs, c.short_max, c.tol) << c.name;
    }
    // With no frames the short-clip path runs instead: it divides a zero sum by 1 and returns the
    // floor of lufs_of_energy, not the -120 of a fully gated clip.
    LoudnessMeasurement empty = measure_loudness({}, {}, rate);
    EXPECT_EQ(empty.integrated_lufs, -120.691);
    EXPECT_EQ(empty.short_term_max_lufs, -120.691);
}

TEST(Loudness, ClipShorterThanOneBlockUsesItsPlainEnergy) {
    const float rate = 48000.0f;
    // 0.3 s is 14400 frames, under the 19200 of one block, so no gate applies and the three
    // figures come from a single mean.
    auto left = sine(500.0, 0.3, 0.3, rate);
    auto right = sine(700.0, 0.2, 0.35, rate);  // longer right: only the left's length counts
    auto kl = k_weight_channel(left, rate);
    auto kr = k_weight_channel(std::span<const float>(right).first(left.size()), rate);
    double e = 0.0;
    for (std::size_t i = 0; i < kl.size(); ++i) e += double(kl[i]) * kl[i] + double(kr[i]) * kr[i];
    double want = 10.0 * std::log10(e / double(kl.size())) - 0.691;
    LoudnessMeasurement m = measure_loudness(left, right, rate);
    EXPECT_NEAR(m.integrated_lufs, want, 1e-9);
    EXPECT_EQ(m.short_term_max_lufs, m.integrated_lufs);
    EXPECT_EQ(m.loudness_range_lu, 0.0);
}

TEST(Loudness, ClipBetweenOneBlockAndThreeSeconds) {
    // Two seconds hold several 0.4 s blocks but no 3 s window, so the short-term maximum falls
    // back to the integrated value. Half amplitude accounts for the -6.02 dB.
    auto s = sine(997.0, 0.5, 2.0, 44100.0f);
    LoudnessMeasurement m = measure_loudness(s, s, 44100.0f);
    EXPECT_NEAR(m.integrated_lufs, -0.26 - 6.02, 0.05);
    EXPECT_EQ(m.loudness_range_lu, 0.0);
    EXPECT_EQ(m.short_term_max_lufs, m.integrated_lufs);
}

TEST(Loudness, RelativeGateLeavesQuietPassagesOut) {
    const float rate = 48000.0f;
    auto loud = sine(997.0, 0.5, 5.0, rate);
    // 40 dB under the loud part, the quiet tone reads about -46: it passes the -70 gate, and only
    // the relative gate can drop it. Three blocks straddle the join and still pass, which lowers
    // the result slightly and explains the 0.3 tolerance.
    auto quiet = sine(997.0, 0.005, 5.0, rate);
    std::vector<float> both = loud;
    both.insert(both.end(), quiet.begin(), quiet.end());
    double loud_alone = measure_loudness(loud, loud, rate).integrated_lufs;
    LoudnessMeasurement m = measure_loudness(both, both, rate);
    // ungated, the mean energy would be about 3 dB lower
    EXPECT_NEAR(m.integrated_lufs, loud_alone, 0.3);
    EXPECT_NEAR(m.short_term_max_lufs, loud_alone, 0.05);
}

TEST(Loudness, TwoShortTermValuesGiveTheirDifference) {
    // 4 s: windows [0, 3) and [1, 4) seconds; the first second is 6 dB louder
    const float rate = 48000.0f;
    auto a = sine(997.0, 0.5, 1.0, rate);
    auto b = sine(997.0, 0.25, 3.0, rate);
    // keep the phase continuous across the join
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 997.0 * double(i + a.size()) / rate));
    std::vector<float> x = a;
    x.insert(x.end(), b.begin(), b.end());
    LoudnessMeasurement m = measure_loudness(x, x, rate);
    // Mean squares are proportional to squared amplitudes, 0.25 and 0.0625, and the common factors
    // cancel in the ratio: 0.375 / 0.1875 = 2, or 3.01 dB. With two kept values the ranks are 1
    // and 0, so the range is their plain difference.
    double want = 10.0 * std::log10((0.25 + 2 * 0.0625) / (3 * 0.0625));
    EXPECT_NEAR(m.loudness_range_lu, want, 0.05);
}

TEST(TruePeak, Table) {
    const float nan = std::nanf("");
    struct Case { std::vector<float> x; float want; };
    // For 0, 1, 1, 0 the cubic is 1 + 0.5 u - 0.5 u^2, which gives 1.125 at u = 0.5. For 0, 0, 0,
    // 5 the largest magnitude comes at u = 0.75, where the last sample has weight -0.0703125.
    const Case cases[] = {
        {{0, 1, 1, 0}, 1.125f},
        {{0, 1, 1}, 0.0f},
        {{}, 0.0f},
        {{0, 0, 0, 5}, 0.3515625f},     // the last samples count only as neighbours
        {{0, nan, 0.5f, 0.5f, 0}, 0.5f},  // NaN samples are passed over
        {{0, -0.5f, -0.5f, 0}, 0.5625f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(true_peak(c.x), c.want) << c.x.size();
}

}  // namespace
}  // namespace quelvor
