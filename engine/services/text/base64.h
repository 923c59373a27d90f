#pragma once
// Strict base64 without padding (standard alphabet), as rig documents and
// capture files hold weights: trailing "=" are dropped before decoding, and a
// character outside the alphabet, a lone character in the last group or
// non-zero unused bits in the last character make the text undecodable.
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

}  // namespace quelvor::text
