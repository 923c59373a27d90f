/*
 * Checks the unpadded encoder and decoder by round trips, known strings and damaged input, under
 * both settings for unused bits.
 */
#include "services/text/base64.h"

#include <gtest/gtest.h>

namespace quelvor::text {
namespace {

TEST(Base64Unpadded, RoundTripsEveryTailLengthWithAndWithoutPadding) {
    std::vector<std::uint8_t> bytes;
    // Lengths 0 to 9 reach each remainder modulo 3, and so each shape of last group, several
    // times.
    for (int n = 0; n < 10; ++n) {
        std::string enc = encode_base64_unpadded(bytes.data(), bytes.size());
        EXPECT_EQ(enc.find('='), std::string::npos);
        auto dec = decode_base64_unpadded(enc);
        ASSERT_TRUE(dec) << n;
        EXPECT_EQ(*dec, bytes);
        // The outer modulo turns 4 into 0, so a text of whole groups gets no padding.
        std::string padded = enc + std::string((4 - enc.size() % 4) % 4, '=');
        auto dec2 = decode_base64_unpadded(padded);
        ASSERT_TRUE(dec2) << padded;
        EXPECT_EQ(*dec2, bytes);
        // The cast wraps modulo 256, giving 200, 237, 18 and so on, which mixes in bytes above
        // 127.
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 200));
    }
    EXPECT_EQ(encode_base64_unpadded(reinterpret_cast<const std::uint8_t*>("Man"), 3), "TWFu");
    EXPECT_EQ(encode_base64_unpadded(reinterpret_cast<const std::uint8_t*>("Ma"), 2), "TWE");
}

TEST(Base64Unpadded, RefusesDamagedText) {
    // "TWF" fails on its spare bits, since F is 5, binary 000101, and the low two must be zero.
    // The adjacent literals join into "TQ==x", whose "=" signs are no longer trailing.
    for (const char* bad : {"TWF", "TWFuT", "TW#u", "TWF=u", "TWF ", "TWF\n", "TWG", "TQ=="  "x", "TR"}) {
        EXPECT_FALSE(decode_base64_unpadded(bad)) << bad;
    }
    // "TQ" is 'M' with zero spare bits; "TR" sets a spare bit.
    ASSERT_TRUE(decode_base64_unpadded("TQ"));
    EXPECT_EQ(decode_base64_unpadded("TQ")->size(), 1u);
    // Told to ignore them, set spare bits read as the same byte; every other fault still refuses.
    auto lenient = decode_base64_unpadded("TR", UnusedBits::ignored);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(*lenient, std::vector<std::uint8_t>{'M'});
    // Trailing "=" signs are stripped without being counted, so two are accepted where one would
    // complete the group.
    auto two = decode_base64_unpadded("TWG==", UnusedBits::ignored);
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<std::uint8_t>{'M', 'a'}));
    for (const char* bad : {"TWFuT", "TW#u", "TWF=u", "TWF "}) EXPECT_FALSE(decode_base64_unpadded(bad, UnusedBits::ignored)) << bad;
    EXPECT_EQ(encode_base64_unpadded(std::string_view("Ma")), "TWE");
}

}  // namespace
}  // namespace quelvor::text
