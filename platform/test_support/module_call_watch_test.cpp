/*
 * Checks that a watch reports a module's calls by kind and that they go unreported once it is
 * gone. The test program watches itself: each case runs between switching the counting on and off,
 * and the sink's three counters are compared with the expected numbers. Where there is no import
 * table to redirect, only the trivial answers are checked and the test then skips.
 */
#include "test_support/module_call_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "test_support/thread_word.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace quelvor::platform::testing {
namespace {

// What the sink was told on this thread while `t_on` was set.
ThreadWord t_on;
// Indexed by WatchedCall: 0 allocations, 1 frees, 2 locks and waits.
std::atomic<int> g_told[3];

void tell(WatchedCall call) noexcept {
    if (t_on.get() != 0) g_told[static_cast<int>(call)].fetch_add(1);
}

struct Told {
    int allocations, frees, locks;
    bool operator==(const Told&) const = default;
};

// Zeroes the counters, then counts only while `action` runs, so that the test framework's own
// allocations stay out of the result.
template <class F>
Told told_during(F&& action) {
    for (auto& t : g_told) t.store(0);
    t_on.set(1);
    action();
    t_on.set(0);
    return {g_told[0].load(), g_told[1].load(), g_told[2].load()};
}

void* volatile g_keep = nullptr;  // so that the compiler keeps the allocations

#ifdef _WIN32
// `expected` lists allocations, frees and locks in that order; calloc followed by realloc and free
// is {2, 1, 0}.
struct Case {
    const char* what;
    void (*action)();
    Told expected;
};

// Calls this program makes through its own import table, as a plug-in's DLL
// makes them through its.
const Case k_cases[] = {
    {"malloc and free", [] { g_keep = std::malloc(24); std::free(g_keep); }, {1, 1, 0}},
    {"free of null", [] { g_keep = nullptr; std::free(g_keep); }, {0, 0, 0}},
    {"calloc and realloc", [] { g_keep = std::calloc(4, 8); g_keep = std::realloc(g_keep, 512); std::free(g_keep); }, {2, 1, 0}},
    {"heap", [] { g_keep = HeapAlloc(GetProcessHeap(), 0, 64); HeapFree(GetProcessHeap(), 0, g_keep); }, {1, 1, 0}},
    {"virtual memory", [] { g_keep = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); VirtualFree(g_keep, 0, MEM_RELEASE); }, {1, 1, 0}},
    {"critical section",
     [] {
         // Two are expected: the enter and the try. Initializing, leaving and deleting are not
         // watched.
         CRITICAL_SECTION cs;
         InitializeCriticalSection(&cs);
         EnterCriticalSection(&cs);
         LeaveCriticalSection(&cs);
         if (TryEnterCriticalSection(&cs)) LeaveCriticalSection(&cs);
         DeleteCriticalSection(&cs);
     },
     {0, 0, 2}},
    {"slim lock",
     [] {
         SRWLOCK l = SRWLOCK_INIT;
         AcquireSRWLockExclusive(&l);
         ReleaseSRWLockExclusive(&l);
         AcquireSRWLockShared(&l);
         ReleaseSRWLockShared(&l);
     },
     {0, 0, 2}},
    {"waits",
     [] {
         // Manual-reset and already signalled, so both waits return at once; with Sleep they make
         // three.
         HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
         WaitForSingleObject(e, 0);
         WaitForMultipleObjects(1, &e, TRUE, 0);
         CloseHandle(e);
         Sleep(0);
     },
     {0, 0, 3}},
};
#endif

TEST(ModuleCallWatch, TellsTheCallsOfAModuleAndPutsItsTableBack) {
#ifndef _WIN32
    // A loaded module's calls reach the program's own stand-ins already.
    ModuleCallWatch watch(reinterpret_cast<const void*>(&tell), &tell);
    EXPECT_TRUE(watch.watching());
    EXPECT_TRUE(watch.redirected().empty());
    GTEST_SKIP() << "import tables are a Windows matter";
#else
    {
        // The address of a function in this program selects the program's own module.
        ModuleCallWatch watch(reinterpret_cast<const void*>(&tell), &tell);
        ASSERT_TRUE(watch.watching());
        for (const char* name : {"malloc", "free", "HeapAlloc", "EnterCriticalSection", "WaitForSingleObject"})
            EXPECT_TRUE(std::any_of(watch.redirected().begin(), watch.redirected().end(),
                                    [&](const char* n) { return std::string_view(n) == name; }))
                << name;
        for (const Case& c : k_cases) EXPECT_EQ(told_during(c.action), c.expected) << c.what;
    }
    // The watch is gone: the calls go straight to the runtime again.
    for (const Case& c : k_cases) EXPECT_EQ(told_during(c.action), (Told{0, 0, 0})) << c.what;
    // With no address there is no module to find, so the watch must report that it sees nothing.
    EXPECT_FALSE(ModuleCallWatch(nullptr, &tell).watching());
#endif
}

}  // namespace
}  // namespace quelvor::platform::testing
