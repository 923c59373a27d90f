/*
 * Ties the 2-4 variant to published vectors, then checks how streams combine: splitting raw writes
 * changes nothing, while ending a text does.
 */
#include "services/hash/siphash.h"

#include <vector>

#include <gtest/gtest.h>

namespace quelvor {
namespace {

// The reference vectors use key 00 01 .. 0f and messages 00 01 .. (n-1).
TEST(SipHash, MatchesReferenceVectors) {
    // The key bytes are read little-endian, so byte 00 is the lowest of k0.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    struct Case {
        std::size_t length;
        std::uint64_t expected;
    };
    // Covers an empty message, a lone tail byte, and 15 bytes: one full eight-byte word plus the
    // longest tail, seven.
    const Case cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {15, 0xa129ca6149be45e5ULL}};
    for (const auto& c : cases) {
        SipHasher24 h(k0, k1);
        for (std::size_t i = 0; i < c.length; ++i) h.write_u8(static_cast<std::uint8_t>(i));
        EXPECT_EQ(h.finish(), c.expected) << c.length;
    }
}

TEST(SipHash, StreamSplitDoesNotMatterButTextEndsDo) {
    SipHasher13 a, b, c, d;
    a.write(std::string_view("abcdefghijk"));
    b.write(std::string_view("abc"));
    b.write(std::string_view("defghijk"));
    EXPECT_EQ(a.finish(), b.finish());
    // Without the end byte both streams would be "abc" and hash alike.
    c.write_text("ab");
    c.write_text("c");
    d.write_text("a");
    d.write_text("bc");
    EXPECT_NE(c.finish(), d.finish());
    EXPECT_NE(SipHasher13().finish(), SipHasher24().finish());
}

}  // namespace
}  // namespace quelvor
