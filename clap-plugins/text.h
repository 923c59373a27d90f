#pragma once
// Small text helpers for what crosses the host boundary; the general UTF-8
// and Unicode helpers live in services/text.
// [thread-safe] Pure functions.
#include <cstddef>
#include <string>
#include <string_view>

#include "services/text/unicode_text.h"

namespace quelvor::clap {

// The longest prefix of at most `max_bytes` bytes that ends on a whole character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept;

// Copies `text` cut to capacity - 1 bytes (whole characters) and a zero byte.
// Nothing is written when capacity is 0.
void copy_c_text(char* out, std::size_t capacity, std::string_view text) noexcept;

// The word with its first character in upper case (Unicode simple mapping).
std::string upper_first(std::string_view word);

}  // namespace quelvor::clap
