#pragma once
// SipHash with a 128-bit key, fed as one byte stream. The engine's keys and
// fingerprints use the 1-3 variant with the all-zero key; a text is fed as
// its UTF-8 bytes followed by one byte 0xFF.
//
// [thread-safe] Plain values.
#include <cstdint>
#include <span>
#include <string_view>

namespace quelvor {

template <int C, int D>
class SipHasher {
public:
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    void write(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) write_u8(b);
    }
    void write(std::string_view bytes) {
        for (char c : bytes) write_u8(static_cast<std::uint8_t>(c));
    }
    void write_u8(std::uint8_t b) {
        tail_ |= static_cast<std::uint64_t>(b) << (8 * (length_ & 7));
        ++length_;
        if ((length_ & 7) == 0) {
            compress(tail_);
            tail_ = 0;
        }
    }
    // Little-endian, eight bytes.
    void write_u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) write_u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A text: its bytes, then 0xFF, so that ("ab", "c") and ("a", "bc") differ.
    void write_text(std::string_view text) {
        write(text);
        write_u8(0xFF);
    }

    std::uint64_t finish() const {
        SipHasher h = *this;
        const std::uint64_t b = (static_cast<std::uint64_t>(h.length_ & 0xFF) << 56) | h.tail_;
        h.compress(b);
        h.v2_ ^= 0xFF;
        for (int i = 0; i < D; ++i) h.round();
        return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        for (int i = 0; i < C; ++i) round();
        v0_ ^= m;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

}  // namespace quelvor
