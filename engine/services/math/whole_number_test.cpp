/*
 * Checks rounding into an integer range on small numbers first, then at the ends of the 64-bit and
 * unsigned 32-bit types, and last through the velocity conversion built on it.
 */
#include "services/math/whole_number.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quelvor {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(WholeNumber, EveryRealNumberGivesAnIntegerInItsRange) {
    struct Case {
        double v;
        int want;
    };
    // Range -5..90, 7 for NaN.
    const Case cases[] = {
        {nan, 7},   {-nan, 7}, {inf, 90},    {-inf, -5},   {1e300, 90}, {-1e300, -5},
        {2.5, 3},   {-2.5, -3}, {2.4999, 2}, {0.49999999999999994, 0}, {89.5, 90}, {-4.5, -5},
        {-5.6, -5}, {90.4, 90}, {0.0, 0},    {-0.0, 0},
    };
    // Rounding comes before the range: -5.6 becomes -6 and is then held at -5.
    for (const Case& c : cases) EXPECT_EQ(rounded_within(c.v, -5, 90, 7), c.want) << c.v;

    // The widest types: their ends are not doubles, and nothing converts past them.
    using i64 = std::int64_t;
    constexpr i64 most = std::numeric_limits<i64>::max(), least = std::numeric_limits<i64>::min();
    EXPECT_EQ(rounded_within<i64>(9.3e18, least, most, 0), most);
    EXPECT_EQ(rounded_within<i64>(-9.3e18, least, most, 0), least);
    EXPECT_EQ(rounded_within<i64>(inf, least, most, 0), most);
    EXPECT_EQ(rounded_within<i64>(nan, least, most, -1), -1);
    // This is 2^62, which a double holds exactly, so it comes through unchanged.
    EXPECT_EQ(rounded_within<i64>(4611686018427387904.0, least, most, 0), i64{1} << 62);
    EXPECT_EQ(rounded_within<std::uint32_t>(-1.0, 0u, 0xffffffffu, 0u), 0u);
    EXPECT_EQ(rounded_within<std::uint32_t>(4294967296.0, 0u, 0xffffffffu, 0u), 0xffffffffu);
    // Rounds up to 4294967295, the upper end itself, which a double also holds exactly.
    EXPECT_EQ(rounded_within<std::uint32_t>(4294967294.6, 0u, 0xffffffffu, 0u), 0xffffffffu);
}

TEST(WholeNumber, LevelsBecomeVelocities) {
    const double levels[] = {nan, -inf, -0.2, 0.0, 0.5, 1.0, 3.0, inf};
    // 0.5 scales to 63.5, a half that goes away from zero to 64; 3.0 scales to 381 and is held at
    // 127.
    const int want[] = {0, 0, 0, 0, 64, 127, 127, 127};
    for (std::size_t i = 0; i < std::size(levels); ++i) EXPECT_EQ(velocity_of_level(levels[i]), want[i]) << levels[i];
}

}  // namespace
}  // namespace quelvor
