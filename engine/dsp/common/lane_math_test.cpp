// The 8-lane tanh below is always inlined into its AVX2 caller: no 256-bit
// value crosses a call, so the calling-convention warning does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "dsp/common/lane_math.h"

#include "services/math/vector_isa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace quelvor {
namespace {

// Distance in units in the last place between two finite floats of one sign.
std::int64_t ulps(float a, float b) {
    std::int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    if ((ia < 0) != (ib < 0)) return a == b ? 0 : INT64_MAX;
    return std::llabs(static_cast<std::int64_t>(ia) - ib);
}

// Each lane function over a range: the same bits as the double-precision
// library function rounded to float for nearly every input, never more than
// one unit in the last place from it nor from the library's float function
// (two for tanh).
TEST(LaneMath, MatchesTheLibraryToTheLastPlace) {
    struct Case {
        const char* name;
        lanes4 (*lanes)(lanes4);
        std::function<float(float)> scalar;
        std::function<double(double)> exact;
        float lo, hi;
        // tanh follows the classic single-precision algorithm, within two
        // units of the exact value and on it for most inputs (fewer near 0).
        std::int64_t most_ulps = 1;
        double same_share = 0.9999;
    } cases[] = {
        {"sin", sin_lanes, [](float x) { return std::sin(x); }, [](double x) { return std::sin(x); }, -1.6f, 4.8f},
        {"sin far", sin_lanes, [](float x) { return std::sin(x); }, [](double x) { return std::sin(x); }, -400.0f, 400.0f},
        {"tan", tan_lanes, [](float x) { return std::tan(x); }, [](double x) { return std::tan(x); }, 1e-4f, 1.414f},
        {"tan negative", tan_lanes, [](float x) { return std::tan(x); }, [](double x) { return std::tan(x); }, -1.5f, -1e-4f},
        {"exp2", exp2_lanes, [](float x) { return std::exp2(x); }, [](double x) { return std::exp2(x); }, -2.5f, 2.5f},
        {"tanh", tanh_lanes, [](float x) { return std::tanh(x); }, [](double x) { return std::tanh(x); }, -5.0f, 5.0f, 2, 0.85},
        {"tanh small", tanh_lanes, [](float x) { return std::tanh(x); }, [](double x) { return std::tanh(x); }, -0.4f, 0.4f, 2, 0.6},
        {"tanh wide", tanh_lanes, [](float x) { return std::tanh(x); }, [](double x) { return std::tanh(x); }, -30.0f, 30.0f, 2, 0.85},
        {"exp2 wide", exp2_lanes, [](float x) { return std::exp2(x); }, [](double x) { return std::exp2(x); }, -120.0f, 120.0f},
        // The bus compressor's gains: down to -740 dB, and the make-up's few decibels up.
        {"exp10 gains", exp10_lanes, [](float x) { return std::pow(10.0f, x); }, [](double x) { return std::pow(10.0, x); }, -37.0f, 1.0f},
        {"exp10 wide", exp10_lanes, [](float x) { return std::pow(10.0f, x); }, [](double x) { return std::pow(10.0, x); }, -37.0f, 38.0f},
    };
    constexpr int n = 200000;
    for (const Case& c : cases) {
        std::int64_t worst = 0, worst_libm = 0;
        int same = 0;
        for (int i = 0; i < n; i += 4) {
            lanes4 x;
            for (int k = 0; k < 4; ++k) x[k] = c.lo + (c.hi - c.lo) * static_cast<float>(i + k) / n;
            const lanes4 y = c.lanes(x);
            for (int k = 0; k < 4; ++k) {
                const std::int64_t d = ulps(y[k], static_cast<float>(c.exact(x[k])));
                worst = std::max(worst, d);
                worst_libm = std::max(worst_libm, ulps(y[k], c.scalar(x[k])));
                same += d == 0;
            }
        }
        EXPECT_LE(worst, c.most_ulps) << c.name;
        EXPECT_LE(worst_libm, c.most_ulps) << c.name;
        EXPECT_GT(same, c.same_share * n) << c.name;
    }
}

TEST(LaneMath, ExactPointsAndClamps) {
    const lanes4 e = exp2_lanes(lanes4{0.0f, 1.0f, -3.0f, 10.0f});
    EXPECT_EQ(e[0], 1.0f);
    EXPECT_EQ(e[1], 2.0f);
    EXPECT_EQ(e[2], 0.125f);
    EXPECT_EQ(e[3], 1024.0f);
    const lanes4 big = exp2_lanes(lanes4{-1000.0f, 1000.0f, 0.0f, 0.0f});
    EXPECT_EQ(big[0], std::exp2(-126.0f));
    EXPECT_EQ(big[1], std::exp2(127.0f));
    const lanes4 ten = exp10_lanes(lanes4{0.0f, 1.0f, -1.0f, 2.0f});
    EXPECT_EQ(ten[0], 1.0f);
    EXPECT_EQ(ten[1], 10.0f);
    EXPECT_EQ(ten[2], 0.1f);
    EXPECT_EQ(ten[3], 100.0f);
    const lanes4 s = sin_lanes(lanes4{0.0f, -0.0f, 1e-30f, 0.0f});
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[2], 1e-30f);
    const lanes4 t = tanh_lanes(lanes4{-0.0f, 1e-30f, 1e30f, -__builtin_inff()});
    EXPECT_TRUE(t[0] == 0.0f && std::signbit(t[0]));
    EXPECT_EQ(t[1], 1e-30f);
    EXPECT_EQ(t[2], 1.0f);
    EXPECT_EQ(t[3], -1.0f);
    EXPECT_TRUE(std::isnan(tanh_lanes(lanes4{} + __builtin_nanf(""))[0]));
    // Odd: tanh(-x) = -tanh(x) bit for bit.
    for (float x = 0.001f; x < 25.0f; x *= 1.37f) {
        const lanes4 p = tanh_lanes(lanes4{x, -x, 0.5f * x, -0.5f * x});
        EXPECT_EQ(p[1], -p[0]) << x;
        EXPECT_EQ(p[3], -p[2]) << x;
    }
}

// tanh in eight lanes, built for AVX2 as the drum bus's drive runs it.
QUELVOR_TARGET_BEGIN("avx2")
typedef float lanes8 __attribute__((vector_size(32)));
typedef std::int32_t int_lanes8 __attribute__((vector_size(32)));
typedef std::uint32_t uint_lanes8 __attribute__((vector_size(32)));
void tanh_eight(const float* x, float* y) {
    lanes8 v;
    std::memcpy(&v, x, sizeof v);
    const lanes8 t = tanh_lanes_of<lanes8, int_lanes8, uint_lanes8>(v);
    std::memcpy(y, &t, sizeof t);
}
QUELVOR_TARGET_END

// Floats across the whole range (every 1021st bit pattern, both signs, the
// infinities and NaNs among them), four and eight lanes at a time and one by
// one: glibc's tanhf bit for bit, a NaN for a NaN. Other C libraries round
// their own way (that is why the curve is ours), so there the lanes agree
// with each other and come within 2 ulps of the library.
TEST(LaneMath, TanhIsTheLibrarysAcrossTheFloats) {
#if defined(__GLIBC__)
    constexpr std::int64_t library_ulps = 0;
#else
    constexpr std::int64_t library_ulps = 2;
#endif
    const bool eight = widest_vector_isa() != VectorIsa::baseline;
    std::uint64_t checked = 0, differ = 0, apart = 0;
    float x[8], four[8], wide[8];
    std::uint64_t bits = 0;
    auto ordered = [](float v) {  // the float's place on a line of integers
        std::int32_t i;
        std::memcpy(&i, &v, sizeof i);
        return i < 0 ? -static_cast<std::int64_t>(i & 0x7fffffff) : static_cast<std::int64_t>(i);
    };
    while (bits < (1ull << 32)) {
        for (float& v : x) {
            const auto b = static_cast<std::uint32_t>(bits);
            std::memcpy(&v, &b, sizeof v);
            bits += 1021;
        }
        for (int h = 0; h < 2; ++h) {
            lanes4 v;
            std::memcpy(&v, x + 4 * h, sizeof v);
            const lanes4 t = tanh_lanes(v);
            std::memcpy(four + 4 * h, &t, sizeof t);
        }
        if (eight) tanh_eight(x, wide);
        for (int k = 0; k < 8; ++k) {
            const float want = std::tanh(x[k]);
            auto same = [](float got, float as) {
                return std::isnan(as) ? std::isnan(got) : std::memcmp(&got, &as, sizeof got) == 0;
            };
            ++checked;
            const float one = tanh_fixed(x[k]);
            if (!same(one, four[k]) || (eight && !same(wide[k], four[k]))) ++differ;
            const bool near = std::isnan(want) ? std::isnan(four[k])
                                               : !std::isnan(four[k]) && std::llabs(ordered(four[k]) - ordered(want)) <= library_ulps;
            if (!near) ++apart;
        }
    }
    EXPECT_GT(checked, 4000000u);
    EXPECT_EQ(differ, 0u) << "one, four and eight lanes give the same bits";
    EXPECT_EQ(apart, 0u) << "further than " << library_ulps << " ulps from the library";
}

}  // namespace
}  // namespace quelvor
