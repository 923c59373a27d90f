/*
 * Holds the fixed float functions to three standards. Dense sweeps compare them with the
 * double-precision library functions rounded to float, listed inputs compare them bit for bit with
 * known roundings, and special arguments compare them with the library's float functions. Two
 * helpers carry the comparisons: ulps measures a distance and accepts a pair of NaNs, while bits
 * demands the same pattern. The tanh function is not exercised here.
 */
#include "services/math/fixed_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace quelvor {
namespace {

// Distance in units in the last place between two floats (0 for two NaNs).
std::int64_t ulps(float a, float b) {
    // NaN compares unequal to itself, so two NaNs are matched by hand; a single NaN gives the
    // largest distance and fails any limit.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    // Places floats on one integer line where neighbours differ by 1. Negative floats are stored
    // as sign and magnitude, so the magnitude is negated: both zeros land on 0, and the smallest
    // subnormals of either sign on 1 and -1, a distance of 2. Distances can exceed 32 bits between
    // large values of opposite sign, hence the 64-bit result.
    auto line = [](std::int32_t i) { return i < 0 ? -static_cast<std::int64_t>(i & 0x7fffffff) : static_cast<std::int64_t>(i); };
    return std::llabs(line(ia) - line(ib));
}

// Tells -0 from +0, which neither == nor ulps does.
std::uint32_t bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Over each range: the double-precision library function rounded to float
// (itself correctly rounded for nearly every input) for nearly every input,
// and never more than one unit in the last place from it.
TEST(FixedMath, OnTheRoundedDoubleFunctionNearlyEverywhere) {
    // fixed takes and returns float while exact works in double, so the reference is rounded to
    // float just once, in the loop below. The two-argument pow is bound to a constant base or
    // exponent to fit the same shape.
    struct Case {
        const char* name;
        std::function<float(float)> fixed;
        std::function<double(double)> exact;
        float lo, hi;
        bool geometric = false;  // inputs spread evenly in log
    } cases[] = {
        {"sin", sin_fixed, [](double x) { return std::sin(x); }, -7.0f, 7.0f},
        {"sin far", sin_fixed, [](double x) { return std::sin(x); }, -3000.0f, 3000.0f},
        {"sin small", sin_fixed, [](double x) { return std::sin(x); }, 1e-30f, 0.1f, true},
        {"cos", cos_fixed, [](double x) { return std::cos(x); }, -7.0f, 7.0f},
        {"cos far", cos_fixed, [](double x) { return std::cos(x); }, -3000.0f, 3000.0f},
        {"exp", exp_fixed, [](double x) { return std::exp(x); }, -20.0f, 20.0f},
        {"exp wide", exp_fixed, [](double x) { return std::exp(x); }, -104.0f, 89.0f},
        {"exp2", exp2_fixed, [](double x) { return std::exp2(x); }, -30.0f, 30.0f},
        {"exp2 wide", exp2_fixed, [](double x) { return std::exp2(x); }, -150.0f, 128.5f},
        {"log2", log2_fixed, [](double x) { return std::log2(x); }, 1e-6f, 1e6f, true},
        {"log2 near 1", log2_fixed, [](double x) { return std::log2(x); }, 0.9f, 1.1f},
        {"log2 wide", log2_fixed, [](double x) { return std::log2(x); }, 1e-44f, 3e38f, true},
        {"pow 10", [](float y) { return pow_fixed(10.0f, y); }, [](double y) { return std::pow(10.0, y); }, -40.0f, 38.0f},
        {"pow ^-0.75", [](float x) { return pow_fixed(x, -0.75f); }, [](double x) { return std::pow(x, -0.75); }, 1e-3f, 1e4f, true},
        {"pow ^3", [](float x) { return pow_fixed(x, 3.0f); }, [](double x) { return std::pow(x, 3.0); }, -40.0f, 40.0f},
    };
    constexpr int n = 300000;
    for (const Case& c : cases) {
        std::int64_t worst = 0;
        int same = 0;
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            // The ratio is formed in double because hi / lo overflows a float in the widest case,
            // 3e38 / 1e-44. Equal steps of t then multiply x by a constant factor, so small
            // magnitudes get as many points as large ones.
            const float x = c.geometric ? static_cast<float>(c.lo * std::pow(static_cast<double>(c.hi) / c.lo, t))
                                        : static_cast<float>(c.lo + (c.hi - c.lo) * t);
            const std::int64_t d = ulps(c.fixed(x), static_cast<float>(c.exact(x)));
            worst = std::max(worst, d);
            same += d == 0;
        }
        EXPECT_LE(worst, 1) << c.name;
        // The loop includes both ends and visits n + 1 points, so up to four of the 300001 may
        // differ, each by one unit at most.
        EXPECT_GE(same, n - 3) << c.name;
    }
    // Two arguments across a grid.
    std::int64_t worst = 0;
    int same = 0, count = 0;
    // About a thousand bases times a thousand exponents. The results stay between roughly 1e-27
    // and 1e27, so overflow and subnormal results do not enter this sweep.
    for (float x = 0.001f; x < 1000.0f; x *= 1.0137f)
        for (float y = -9.0f; y < 9.0f; y += 0.0173f) {
            const std::int64_t d = ulps(pow_fixed(x, y), static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))));
            worst = std::max(worst, d);
            same += d == 0;
            ++count;
        }
    EXPECT_LE(worst, 1);
    EXPECT_GE(same, count - 3) << count;
}

// Inputs where a C library's float function is an ulp off: the correctly
// rounded value (worked out to 200 bits) all the same.
TEST(FixedMath, HardCasesRoundAsTheExactValue) {
    // y is read only for pow; the other rows leave it 0. Hexadecimal literals give every input and
    // result exactly, with no decimal rounding in between.
    struct Case {
        const char* name;
        float x, y, rounded;
    } cases[] = {
        {"sin", 0x1.e15ad4p+1f, 0, -0x1.2911d8p-1f},     {"sin", 0x1.e2af44p-3f, 0, 0x1.de3a74p-3f},
        {"sin", 0x1.4b0b54p+1f, 0, 0x1.0dedfcp-1f},      {"cos", 0x1.1923aep+2f, 0, -0x1.41b6c6p-2f},
        {"cos", 0x1.d58b34p-1f, 0, 0x1.375e76p-1f},      {"cos", 0x1.25bad2p+1f, 0, -0x1.532124p-1f},
        {"exp", -0x1.ef3fcep+3f, 0, 0x1.97e69ap-23f},    {"exp", 0x1.9ca276p+3f, 0, 0x1.84ea24p+18f},
        {"exp2", -0x1.2afec2p+2f, 0, 0x1.4164f6p-5f},    {"exp2", 0x1.2316ep+4f, 0, 0x1.24a91cp+18f},
        {"log2", 0x1.1206bap+0f, 0, 0x1.921b26p-4f},     {"log2", 0x1.f9254ap-1f, 0, -0x1.3e938ap-6f},
        {"pow", 0x1.1eb5f4p+0f, -0x1.32ff96p+0f, 0x1.bef48p-1f},
        {"pow", 0x1.248e42p+4f, -0x1.6a4b6ep+1f, 0x1.18c512p-12f},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // Any name not matched earlier falls through to pow, so a new function needs its own
        // branch here.
        const float got = name == "sin"    ? sin_fixed(c.x)
                          : name == "cos"  ? cos_fixed(c.x)
                          : name == "exp"  ? exp_fixed(c.x)
                          : name == "exp2" ? exp2_fixed(c.x)
                          : name == "log2" ? log2_fixed(c.x)
                                           : pow_fixed(c.x, c.y);
        EXPECT_EQ(bits(got), bits(c.rounded)) << c.name << " " << c.x << " " << c.y;
    }
}

// The values the C standard fixes exactly: zeros, infinities, NaNs, exact
// powers, the edges of overflow and underflow, every sign case of pow.
TEST(FixedMath, ExactValuesAreTheStandardOnes) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // The exponents bracket the limits of float: 2^128 overflows to infinity, 2^-149 is the
    // smallest subnormal, and 2^-150 lies halfway between that and zero and rounds to zero.
    // Arguments of 1000 and -1000 also reach the clamps in exp2_fixed and exp_fixed.
    const float one_arg[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 0.5f, 3.0f, -3.0f, 10.0f, 127.0f, 128.0f, -126.0f,
                             -149.0f, -150.0f, -151.0f, 1000.0f, -1000.0f, 88.72f, 88.73f, -103.97f, -104.0f,
                             tiny, 0x1p-126f, 0x1p100f, inf, -inf, nan};
    for (float x : one_arg) {
        EXPECT_EQ(ulps(exp2_fixed(x), std::exp2(x)), 0) << "exp2 " << x;
        // exp is compared only where the result is exact, special or far out of range, plus e^1.
        // Elsewhere the library's float function may itself be a unit off, and a distance of 0
        // would be too strict.
        if (x == 0.0f || std::isinf(x) || std::isnan(x) || x == 1.0f || std::fabs(x) >= 150.0f) {
            EXPECT_EQ(ulps(exp_fixed(x), std::exp(x)), 0) << "exp " << x;
        }
        // Powers of two have whole logarithms, such as -149 for the smallest subnormal, and
        // negative inputs must give NaN on both sides.
        if (x == 0.0f || x < 0.0f || std::isinf(x) || std::isnan(x) || x == 1.0f || x == 2.0f || x == 0.5f ||
            x == tiny || x == 0x1p-126f || x == 0x1p100f) {
            EXPECT_EQ(ulps(log2_fixed(x), std::log2(x)), 0) << "log2 " << x;
        }
        if (x == 0.0f) {
            // Compared as bits because sin must return -0 for -0, and == would accept +0.
            EXPECT_EQ(bits(sin_fixed(x)), bits(x));
            EXPECT_EQ(cos_fixed(x), 1.0f);
        }
    }
    // All 361 pairs are tried. 3 is an odd power, 2 an even one and 2.5 not whole, so a negative
    // base meets each sign rule; 0x1p25 and 1e30 lie beyond 2^24, where every float is even and
    // the sign must drop.
    const float args[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 3.0f, -3.0f, 2.5f, -2.5f,
                          1e30f, -1e30f, 0x1p25f, -0x1p25f, inf, -inf, nan};
    for (float x : args)
        for (float y : args)
            EXPECT_EQ(ulps(pow_fixed(x, y), std::pow(x, y)), 0) << "pow " << x << " " << y;
}

}  // namespace
}  // namespace quelvor
