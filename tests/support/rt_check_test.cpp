/*
 * Checks that an RtScope starts at zero and counts what its own thread allocates, frees and locks.
 */
#include "rt_check.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace quelvor::testing {
namespace {

TEST(RtCheck, CountsAllocationsAndLocksOfThisThread) {
    if (!rt_check_available()) GTEST_SKIP() << "sanitizer build";
    std::mutex m;
    RtScope scope;
    EXPECT_TRUE(scope.counts().clean());
    {
        std::vector<int> v(100);
        v[0] = 1;
    }
    { std::lock_guard<std::mutex> g(m); }
    // Read once before the EXPECTs, so nothing they allocate can enter the numbers compared.
    RtCounts c = scope.counts();
    EXPECT_EQ(c.allocations, 1u);
    EXPECT_EQ(c.frees, 1u);
    EXPECT_EQ(c.locks, 1u);
}

}  // namespace
}  // namespace quelvor::testing
