#pragma once
// Base64 of the standard alphabet, in the two forms the system's files use.
//
// Unpadded (rig documents and capture files hold weights so): trailing "="
// are dropped before decoding, and a character outside the alphabet, a lone
// character in the last group or (unless told to ignore them) non-zero unused
// bits in the last character make the text undecodable.
// Padded (user wavetables): groups of four with "=" padding at the end only.
//
// [thread-safe] Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::text {

// Capture files refuse set unused bits in the last character; learned-amp
// weights in rig documents have always been read without looking at them.
enum class UnusedBits : std::uint8_t { must_be_zero, ignored };
std::optional<std::vector<std::uint8_t>> decode_base64_unpadded(std::string_view text,
                                                                UnusedBits unused = UnusedBits::must_be_zero);
// Standard alphabet, no "=" padding.
std::string encode_base64_unpadded(const std::uint8_t* data, std::size_t size);
std::string encode_base64_unpadded(std::string_view bytes);

// None for a length that is not a multiple of four, a character outside the
// alphabet or data after the padding.
std::optional<std::string> decode_base64_padded(std::string_view text);
std::string encode_base64_padded(std::string_view bytes);

}  // namespace quelvor::text
