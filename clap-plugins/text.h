#pragma once
// Small UTF-8 helpers for texts that cross the host boundary.
// [thread-safe] Pure functions.
#include <cstddef>
#include <string>
#include <string_view>

namespace quelvor::clap {

bool is_valid_utf8(std::string_view text) noexcept;

// Invalid sequences become U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// The longest prefix of at most `max_bytes` bytes that ends on a whole character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept;

// Copies `text` cut to capacity - 1 bytes (whole characters) and a zero byte.
// Nothing is written when capacity is 0.
void copy_c_text(char* out, std::size_t capacity, std::string_view text) noexcept;

// Unicode white space removed at both ends (valid UTF-8 expected).
std::string_view trim_unicode(std::string_view text) noexcept;

// The word with its first character in upper case (Unicode simple mapping).
std::string upper_first(std::string_view word);

// Whether a NUL-terminated text matches `want` exactly; null never matches.
bool c_text_equals(const char* text, std::string_view want) noexcept;

}  // namespace quelvor::clap
