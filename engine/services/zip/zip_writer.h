#pragma once
// Writing a zip archive into memory: stored or deflated entries, one
// central directory, no zip64. The offline pack maker and the tests use it.
// [thread-safe] Pure function of its input.
#include <cstdint>
#include <string>
#include <vector>

namespace quelvor {

struct ZipWriteEntry {
    std::string name;
    std::vector<std::uint8_t> data;
    bool deflate = true;
};

std::vector<std::uint8_t> write_zip(const std::vector<ZipWriteEntry>& entries);

}  // namespace quelvor
