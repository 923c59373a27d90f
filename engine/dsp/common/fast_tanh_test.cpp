/*
 * Sweeps fast_tanh against the double-precision library tanh, then pins results at zero, a tiny
 * value, saturation, infinity and NaN.
 */
#include "dsp/common/fast_tanh.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quelvor {
namespace {

TEST(FastTanh, MatchesTheLibraryAcrossTheRange) {
    double worst = 0;
    for (float x = -12.0f; x <= 12.0f; x += 0.000731f) {
        double ref = std::tanh(static_cast<double>(x));
        // The 1e-30 floor keeps the division defined should x land on zero, where the reference is
        // 0.
        double err = std::fabs(fast_tanh(x) - ref) / std::max(std::fabs(ref), 1e-30);
        worst = std::max(worst, err);
    }
    EXPECT_LT(worst, 3e-6);
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
    EXPECT_EQ(fast_tanh(1e-30f), 1e-30f);
    EXPECT_EQ(fast_tanh(100.0f), 1.0f);
    EXPECT_EQ(fast_tanh(-std::numeric_limits<float>::infinity()), -1.0f);
    EXPECT_TRUE(std::isnan(fast_tanh(std::nanf(""))));
}

}  // namespace
}  // namespace quelvor
