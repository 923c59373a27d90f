// The single-producer single-consumer ring.
#include <gtest/gtest.h>

#include <memory>

#include "services/threads/spsc_ring.h"

namespace quelvor {
namespace {

// Fills a ring of eight to the brim, has a ninth push refused and drains it in order, three times
// over, so that full and empty are both met on either side of the position wrap.
TEST(SpscRing, FillsWrapsAndEmpties) {
    auto [tx, rx] = SpscRing<int>::create(8);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(tx.push(round * 10 + i));
        int refused = 99;
        EXPECT_FALSE(tx.push(refused));
        EXPECT_EQ(refused, 99);  // handed back
        EXPECT_TRUE(tx.full());
        for (int i = 0; i < 8; ++i) {
            int v = -1;
            ASSERT_TRUE(rx.pop(v));
            EXPECT_EQ(v, round * 10 + i);
        }
        int v;
        EXPECT_FALSE(rx.pop(v));
        // Positions run 0..15 and wrap: 8, 0, 8 after each round.
        EXPECT_EQ(tx.tail(), round % 2 == 0 ? 8u : 0u);
        // Equal positions are what an empty ring looks like.
        EXPECT_EQ(rx.head(), tx.tail());
    }
    // Both ends stand at 8 after the third round, so seven pushes reach 15, the last position, and
    // the eighth wraps to 0.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(tx.push(i));
    EXPECT_EQ(tx.tail(), 15u);
    EXPECT_TRUE(tx.push(7));
    EXPECT_EQ(tx.tail(), 0u);
}

// The shared counter holds the number of Tracked objects alive, which shows who still owns what
// after a refused push, a pop and the end of the ring.
TEST(SpscRing, RefusedItemStaysWithCallerAndLeftoversAreFreedWithTheRing) {
    auto alive = std::make_shared<int>(0);
    struct Tracked {
        std::shared_ptr<int> count;
        explicit Tracked(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
        ~Tracked() { --*count; }
    };
    {
        auto [tx, rx] = SpscRing<std::unique_ptr<Tracked>>::create(2);
        auto a = std::make_unique<Tracked>(alive);
        auto b = std::make_unique<Tracked>(alive);
        auto c = std::make_unique<Tracked>(alive);
        EXPECT_TRUE(tx.push(a));
        EXPECT_TRUE(tx.push(b));
        EXPECT_FALSE(tx.push(c));
        EXPECT_EQ(a, nullptr);
        EXPECT_NE(c, nullptr);
        std::unique_ptr<Tracked> out;
        EXPECT_TRUE(rx.pop(out));
        out.reset();
        EXPECT_EQ(*alive, 2);  // b in the ring, c with the caller
    }
    // Leaving the scope destroyed c with its own pointer and b with the ring's shared block.
    EXPECT_EQ(*alive, 0);
}

}  // namespace
}  // namespace quelvor
