#pragma once
// Reading a zip archive held in memory: the end record, the central
// directory and the local headers, stored and deflated entries only.
//
// Archives come from the network, so every field is checked against the
// archive's bounds and every size before a buffer is made; inflate never
// writes past the declared size and each entry's CRC-32 is compared.
// [thread-safe] Pure function of its input.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/result.h"

namespace quelvor {

struct ZipEntry {
    std::string name;  // UTF-8 (invalid sequences replaced), "\" turned into "/"
    std::vector<std::uint8_t> data;
};

inline constexpr std::uint64_t k_zip_entry_limit = std::uint64_t{1} << 30;   // 1 GiB per entry
inline constexpr std::uint64_t k_zip_total_limit = std::uint64_t{1} << 32;   // 4 GiB in all
inline constexpr std::uint64_t k_zip_ratio_limit = 100;                       // times the archive

// The archive's files in central-directory order; folders give no entry.
Result<std::vector<ZipEntry>> read_zip(std::span<const std::uint8_t> archive);

}  // namespace quelvor
