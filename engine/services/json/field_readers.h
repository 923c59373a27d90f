#pragma once
// Readers for the small value shapes that the library files share (kit and
// instrument files): lists of texts, maps of texts, pairs of integers.
// [thread-safe] Plain functions over one reader.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/json/json.h"

namespace quelvor::json {

bool read_string_list(Reader& r, std::vector<std::string>& out);
// A key given twice keeps the later value.
bool read_text_map(Reader& r, std::map<std::string, std::string>& out);
// Exactly two integers: fewer is "invalid length N, expected an array of length 2".
bool read_u8_pair(Reader& r, std::array<std::uint8_t, 2>& out);
bool read_u64_pair(Reader& r, std::array<std::uint64_t, 2>& out);

}  // namespace quelvor::json
