#pragma once
// Base64 of the standard alphabet, in the two forms the system's files use.
//
// Unpadded (rig documents and capture files hold weights so): trailing "="
// are dropped before decoding, and a character outside the alphabet, a lone
// character in the last group or non-zero unused bits in the last character
// make the text undecodable.
// Padded (user wavetables): groups of four with "=" padding at the end only.
//
// [thread-safe] Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::text {

std::optional<std::vector<std::uint8_t>> decode_base64_unpadded(std::string_view text);
// Standard alphabet, no "=" padding.
std::string encode_base64_unpadded(const std::uint8_t* data, std::size_t size);

// None for a length that is not a multiple of four, a character outside the
// alphabet or data after the padding.
std::optional<std::string> decode_base64_padded(std::string_view text);
std::string encode_base64_padded(std::string_view bytes);

}  // namespace quelvor::text
