/*
 * Checks the transforms against direct double-precision sums of the definition, since those share
 * no code with the fast versions. Inputs are generated deterministically, so a failure repeats.
 * The float transforms also run inside a real-time scope, with buffers made beforehand so that
 * only the transforms are measured. Round trips expect a result multiplied by the size, as no
 * transform scales.
 */
#include "services/fft/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/rt_check.h"

namespace quelvor {
namespace {

// The sign picks the direction, -1 for forward and +1 for inverse. Reducing k * i modulo n keeps
// the angle within one turn, which changes nothing mathematically but avoids rounding loss from
// large angles.
std::vector<std::complex<double>> naive_dft(const std::vector<Complex>& x, int sign) {
    std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> acc = 0;
        for (std::size_t i = 0; i < n; ++i)
            acc += std::complex<double>(x[i]) * std::polar(1.0, sign * 2.0 * M_PI * double(k * i % n) / double(n));
        out[k] = acc;
    }
    return out;
}

// A xorshift generator with a fixed seed, which must not be zero or the state would stay zero. The
// remainder 0 to 2000 maps to -1 to 1 in steps of 0.001.
std::vector<Complex> test_signal(std::size_t n) {
    std::vector<Complex> x(n);
    std::uint32_t s = 0x1234567u;
    for (auto& v : x) {
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        float re = float(s % 2001) / 1000.0f - 1.0f;
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        v = {re, float(s % 2001) / 1000.0f - 1.0f};
    }
    return x;
}

class ComplexSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ComplexSizes, MatchesTheDefinitionBothWaysAndInPlace) {
    std::size_t n = GetParam();
    ComplexFft fft(n);
    auto x = test_signal(n);
    auto want_fwd = naive_dft(x, -1);
    auto want_inv = naive_dft(x, +1);
    std::vector<Complex> out(n), inplace = x;
    // The tolerance grows with the size because each bin sums n terms.
    double tol = 1e-4 * double(n);
    {
        testing::RtScope scope;
        fft.forward(x, out);
        fft.forward(inplace, inplace);
        // Passes without a verdict on builds where the real-time check is unavailable.
        EXPECT_TRUE(scope.counts().clean() || !testing::rt_check_available());
    }
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(out[k].real(), want_fwd[k].real(), tol) << k;
        EXPECT_NEAR(out[k].imag(), want_fwd[k].imag(), tol) << k;
        // Exact equality holds because the in-place call runs the same transform on a copy of the
        // same input.
        EXPECT_EQ(inplace[k], out[k]) << k;
    }
    fft.inverse(x, out);
    for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(out[k].real(), want_inv[k].real(), tol) << k;
        EXPECT_NEAR(out[k].imag(), want_inv[k].imag(), tol) << k;
    }
}

// 1 and 2 are the smallest sizes, and 60 = 4 x 3 x 5 mixes radices. All sizes keep to prime
// factors up to 5, where kissfft does not allocate; another factor could fail the real-time check.
INSTANTIATE_TEST_SUITE_P(Fft, ComplexSizes, ::testing::Values(1, 2, 60, 256, 1024));

TEST(RealFft, BinsMatchTheComplexTransformAndRoundTrip) {
    for (std::size_t n : {2u, 64u, 1024u, 1000u}) {
        RealFft rfft(n);
        ASSERT_EQ(rfft.bins(), n / 2 + 1);
        auto c = test_signal(n);
        std::vector<float> x(n);
        std::vector<Complex> xc(n);
        // Only the real parts of the signal are used, and the complex copy has zero imaginary
        // parts, so both transforms see the same input.
        for (std::size_t i = 0; i < n; ++i) x[i] = c[i].real(), xc[i] = {c[i].real(), 0.0f};
        auto want = naive_dft(xc, -1);
        std::vector<Complex> bins(rfft.bins());
        std::vector<float> back(n);
        {
            testing::RtScope scope;
            rfft.forward(x, bins);
            rfft.inverse(bins, back);
            EXPECT_TRUE(scope.counts().clean() || !testing::rt_check_available());
        }
        double tol = 1e-4 * double(n);
        for (std::size_t k = 0; k < rfft.bins(); ++k) {
            EXPECT_NEAR(bins[k].real(), want[k].real(), tol) << n << " bin " << k;
            EXPECT_NEAR(bins[k].imag(), want[k].imag(), tol) << n << " bin " << k;
        }
        // The round trip returns x times n, so the error bound carries a second factor of n to
        // follow that scale.
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i] * float(n), 1e-5 * double(n) * double(n)) << i;
    }
}

TEST(RealFft, OddSizeRoundsUp) {
    RealFft rfft(7);
    EXPECT_EQ(rfft.size(), 8u);
}

// With N = 8, index 2 is a quarter turn and gives 0.5, index 4 is half a turn and gives the peak
// of 1. Indices 1 and 7 mirror each other around that peak.
TEST(Hann, PeriodicWindowValues) {
    std::vector<float> w(8);
    fill_periodic_hann(w);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[2], 0.5f);
    EXPECT_FLOAT_EQ(w[4], 1.0f);
    EXPECT_FLOAT_EQ(w[6], 0.5f);
    EXPECT_NEAR(w[1], w[7], 1e-6);
    // four overlapping windows at a quarter hop sum flat
    for (std::size_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(w[i] + w[i + 2] + w[i + 4] + w[i + 6], 2.0f);
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(Radix2F64, MatchesTheDefinitionAndRoundTrips) {
    for (std::size_t n : {2u, 8u, 64u}) {
        std::vector<std::complex<double>> x(n), X(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = {std::sin(0.7 * i) + 0.1 * i, std::cos(1.3 * i)};
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < n; ++i)
                X[k] += x[i] * std::polar(1.0, -2.0 * M_PI * double(k * i % n) / double(n));
        auto y = x;
        fft_radix2_f64(y, false);
        for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(std::abs(y[k] - X[k]), 0.0, 1e-9) << n << " " << k;
        fft_radix2_f64(y, true);
        // Dividing by n undoes the gain of the unscaled forward and inverse pair.
        for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(std::abs(y[i] / double(n) - x[i]), 0.0, 1e-12);
    }
}

}  // namespace
}  // namespace quelvor
