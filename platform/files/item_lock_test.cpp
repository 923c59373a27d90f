#include "files/item_lock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "files/utf8_path.h"
#include "support/temp_folder.h"

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

TEST(ItemLock, OneHolderAtATimeAndTheFileGoesWithIt) {
    testing::TempFolder root;
    const fs::path file = root / path_from_utf8(".Ünï ✓.lock");
    {
        const ItemLock first(file);
        ASSERT_TRUE(first.locked()) << first.error();
        EXPECT_TRUE(fs::exists(file));
        // Another holder, in this thread or another one, finds it held.
        const ItemLock second(file);
        EXPECT_FALSE(second.locked());
        EXPECT_TRUE(second.busy());
        std::optional<bool> busy_there;
        std::thread([&] { busy_there = ItemLock(file).busy(); }).join();
        EXPECT_EQ(busy_there, true);
    }
    EXPECT_FALSE(fs::exists(file));
    // A lock file left by a holder that was killed holds nothing.
    std::ofstream(file, std::ios::binary) << "";
    {
        const ItemLock again(file);
        EXPECT_TRUE(again.locked());
        EXPECT_FALSE(again.busy());
    }
    EXPECT_FALSE(fs::exists(file));
    // A folder that is not there gives the reason, not "held".
    const ItemLock nowhere(root / "missing" / ".x.lock");
    EXPECT_FALSE(nowhere.locked());
    EXPECT_FALSE(nowhere.busy());
    EXPECT_NE(nowhere.error(), 0);
}

}  // namespace
}  // namespace quelvor::platform
