#pragma once
// Real-time checks for tests: while an RtScope lives, every allocation, free
// and lock taken by the thread that made it is counted.
//
//   quelvor::testing::RtScope scope;
//   engine.process(...);
//   EXPECT_EQ(scope.counts().allocations, 0u);
//
// [thread-safe] Counting is per thread; other threads are not affected.
#include <cstdint>

namespace quelvor::testing {

struct RtCounts {
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t locks = 0;
    bool clean() const { return allocations == 0 && frees == 0 && locks == 0; }
};

// Whether counting works in this build (sanitizer builds turn it off).
bool rt_check_available();

class RtScope {
public:
    RtScope();
    ~RtScope();
    RtScope(const RtScope&) = delete;
    RtScope& operator=(const RtScope&) = delete;
    RtCounts counts() const;

private:
    RtCounts start_;
    bool outer_;
};

// Process-wide switch for tools: count on every thread that calls begin/end.
void rt_thread_begin();
RtCounts rt_thread_end();

}  // namespace quelvor::testing
