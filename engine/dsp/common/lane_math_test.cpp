#include "dsp/common/lane_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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
// one unit in the last place from it nor from the library's float function.
TEST(LaneMath, MatchesTheLibraryToTheLastPlace) {
    struct Case {
        const char* name;
        lanes4 (*lanes)(lanes4);
        std::function<float(float)> scalar;
        std::function<double(double)> exact;
        float lo, hi;
    } cases[] = {
        {"sin", sin_lanes, [](float x) { return std::sin(x); }, [](double x) { return std::sin(x); }, -1.6f, 4.8f},
        {"sin far", sin_lanes, [](float x) { return std::sin(x); }, [](double x) { return std::sin(x); }, -400.0f, 400.0f},
        {"tan", tan_lanes, [](float x) { return std::tan(x); }, [](double x) { return std::tan(x); }, 1e-4f, 1.414f},
        {"tan negative", tan_lanes, [](float x) { return std::tan(x); }, [](double x) { return std::tan(x); }, -1.5f, -1e-4f},
        {"exp2", exp2_lanes, [](float x) { return std::exp2(x); }, [](double x) { return std::exp2(x); }, -2.5f, 2.5f},
        {"exp2 wide", exp2_lanes, [](float x) { return std::exp2(x); }, [](double x) { return std::exp2(x); }, -120.0f, 120.0f},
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
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_LE(worst_libm, 1) << c.name;
        EXPECT_GT(same, n - n / 10000) << c.name;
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
    const lanes4 s = sin_lanes(lanes4{0.0f, -0.0f, 1e-30f, 0.0f});
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(s[2], 1e-30f);
}

}  // namespace
}  // namespace quelvor
