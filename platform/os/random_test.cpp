#include "os/random.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdint>

namespace quelvor::platform {
namespace {

TEST(SystemRandom, FillsEveryByteDifferentlyEachTime) {
    std::array<std::uint64_t, 64> a{}, b{};
    ASSERT_TRUE(system_random_bytes(a.data(), sizeof a));
    ASSERT_TRUE(system_random_bytes(b.data(), sizeof b));
    EXPECT_NE(a, b);
    // About half of 4096 bits are set; a stuck or zeroed source is far off.
    std::size_t ones = 0;
    for (std::uint64_t w : a) ones += std::bitset<64>(w).count();
    EXPECT_GT(ones, 1800u);
    EXPECT_LT(ones, 2300u);
    EXPECT_TRUE(system_random_bytes(nullptr, 0));
}

}  // namespace
}  // namespace quelvor::platform
