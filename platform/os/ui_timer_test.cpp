#include "os/ui_timer.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>

namespace quelvor::platform {
namespace {

#if defined(_WIN32)
// Pumps the thread's messages for `ms` milliseconds, as a host's GUI thread does.
void pump_for(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
}

TEST(UiTimer, TicksWhileTheThreadPumpsItsMessagesAndNeverAfterStop) {
    int a = 0, b = 0;
    UiTimer first, second;
    ASSERT_TRUE(first.start(16, [](void* n) { ++*static_cast<int*>(n); }, &a));
    ASSERT_TRUE(second.start(16, [](void* n) { ++*static_cast<int*>(n); }, &b));
    EXPECT_TRUE(first.running());
    pump_for(300);
    EXPECT_GE(a, 3);  // every 16 ms, however coarse the system's timer is
    EXPECT_GE(b, 3);
    first.stop();
    EXPECT_FALSE(first.running());
    const int stopped_at = a, b_before = b;
    pump_for(200);
    EXPECT_EQ(a, stopped_at);
    EXPECT_GT(b, b_before);  // the other timer goes on
    // A timer that stops itself from its own tick.
    struct Self {
        UiTimer timer;
        int ticks = 0;
    } self;
    ASSERT_TRUE(self.timer.start(10, [](void* p) {
        auto* s = static_cast<Self*>(p);
        if (++s->ticks == 2) s->timer.stop();
    }, &self));
    pump_for(300);
    EXPECT_EQ(self.ticks, 2);
}
#else
TEST(UiTimer, ThereIsNoMessageLoopToTickOn) {
    UiTimer t;
    int n = 0;
    EXPECT_FALSE(t.start(16, [](void* p) { ++*static_cast<int*>(p); }, &n));
    EXPECT_FALSE(t.running());
}
#endif

}  // namespace
}  // namespace quelvor::platform
