#include "os/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace quelvor::platform {
namespace {

TEST(ThreadName, LongNamesAreCutTo15Bytes) {
    EXPECT_EQ(system_thread_name("quelvor-panel"), "quelvor-panel");
    EXPECT_EQ(system_thread_name("gurnick-pack-install"), "gurnick-pack-in");
    EXPECT_EQ(system_thread_name("exactly-15-byte"), "exactly-15-byte");
    // A character is never split: here "é" would take bytes 15 and 16.
    EXPECT_EQ(system_thread_name("abcdefghijklmn\xC3\xA9z"), "abcdefghijklmn");
    EXPECT_EQ(system_thread_name("abcdefghijklm\xC3\xA9z"), "abcdefghijklm\xC3\xA9");
    std::string seen;
    std::thread t([&] {
        EXPECT_TRUE(set_current_thread_name("gurnick-pack-install"));
        seen = current_thread_name();
    });
    t.join();
#ifdef _WIN32
    EXPECT_EQ(seen, "gurnick-pack-install");  // Windows keeps whole names
#else
    EXPECT_EQ(seen, "gurnick-pack-in");
#endif
}

}  // namespace
}  // namespace quelvor::platform
