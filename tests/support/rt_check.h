#pragma once
// Real-time checks for tests: while an RtScope lives, every allocation, free
// and lock taken by the thread that made it is counted (on Windows a loaded
// module's waits count as locks too).
//
//   quelvor::testing::RtScope scope;
//   engine.process(...);
//   EXPECT_EQ(scope.counts().allocations, 0u);
//
// [thread-safe] Counting is per thread; other threads are not affected.
#include <cstdint>
#include <memory>

namespace quelvor::platform::testing {
class ModuleCallWatch;
}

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

// Makes the calls of a loaded module (a plug-in) count while the object
// lives: `address` is one of its functions. Where modules call this
// program's stand-ins already (ELF systems) there is nothing to do; on
// Windows the module's import table is pointed at counting stand-ins.
class RtModuleWatch {
public:
    explicit RtModuleWatch(const void* address);
    ~RtModuleWatch();
    RtModuleWatch(const RtModuleWatch&) = delete;
    RtModuleWatch& operator=(const RtModuleWatch&) = delete;
    // Whether the module's allocations, frees and locks are counted.
    bool counting() const;

private:
    std::unique_ptr<platform::testing::ModuleCallWatch> watch_;
};

// Process-wide switch for tools: count on every thread that calls begin/end.
void rt_thread_begin();
RtCounts rt_thread_end();

}  // namespace quelvor::testing
