#pragma once
// The identity of a mic: kits list their mics by it and the sampler keys its
// per-mic settings by it, so both sides must use this one function.
//
// [thread-safe] Pure.
#include <cstdint>
#include <string_view>

namespace quelvor {

// SipHash-1-3 (zero key) of the Unicode-lowercased name's UTF-8 bytes
// followed by one byte 0xFF.
std::uint64_t lowercase_name_hash(std::string_view name);

}  // namespace quelvor
