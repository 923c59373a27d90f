#pragma once
// SHA-256 (FIPS 180-4), our own so every platform digests alike without a
// TLS library's crypto.
// [thread-safe] Each object belongs to one thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quelvor {

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    std::array<std::uint8_t, 32> finish();

private:
    void block(const std::uint8_t* p);
    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace quelvor
