/*
 * Feeds the hasher one text whole and in pieces, and compares short inputs with fixed digests. The
 * first check shows that buffering across calls changes nothing, and the second ties the result to
 * SHA-256 itself.
 */
#include "services/hash/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace quelvor {
namespace {

// High four bits first, so byte 0x9f prints as "9f".
std::string hex(const std::array<std::uint8_t, 32>& d) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : d) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Pieces of every size across the 64-byte blocks give the digest of the whole.
TEST(Sha256, PiecesDigestAsTheWhole) {
    std::string text;
    // 7 and 26 share no factor, so the letters run through the whole alphabet (a, h, o, v, c, ...)
    // before repeating.
    for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i * 7 % 26));
    Sha256 whole;
    whole.update(text.data(), text.size());
    const std::string want = hex(whole.finish());
    // A fresh hasher per piece size; the last piece is cut to what remains.
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 1000u}) {
        Sha256 parts;
        for (std::size_t at = 0; at < text.size(); at += piece)
            parts.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(hex(parts.finish()), want) << piece;
    }
    // Lengths around the padding boundary (55, 56 and 64 bytes).
    const struct {
        // Padding adds one marker byte and an eight-byte length: 55 + 9 = 64 fits one block, while
        // 56 needs a second.
        std::size_t length;
        const char* digest;
    } cases[] = {
        {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& c : cases) {
        Sha256 s;
        const std::string a(c.length, 'a');
        s.update(a.data(), a.size());
        EXPECT_EQ(hex(s.finish()), c.digest) << c.length;
    }
}

}  // namespace
}  // namespace quelvor
