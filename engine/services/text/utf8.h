#pragma once
// UTF-8 decoding by the standard's rules: shortest forms only, no surrogates,
// nothing above U+10FFFF.
//
// [thread-safe] Pure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf8.h"  // append_utf8

namespace quelvor {

struct Utf8Char {
    std::uint32_t code_point;
    std::size_t length;  // bytes
};

// The character that starts at byte `at`, or none when the bytes there are
// not valid UTF-8.
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);


}  // namespace quelvor
