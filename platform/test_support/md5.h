#pragma once
// For tests: the MD5 digest of a byte string (to hold a file's own checksum,
// e.g. FLAC's stream info, against the bytes it stands for).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quelvor::platform::testing {

// None when the system's digest failed.
std::optional<std::array<std::uint8_t, 16>> md5_digest(const void* data, std::size_t size);

}  // namespace quelvor::platform::testing
