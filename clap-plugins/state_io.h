#pragma once
// Stream helpers of the state extension. [main-thread]
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "clap/clap_ext.h"

namespace quelvor::clap {

inline constexpr std::size_t k_state_size_limit = 268'435'456;  // 256 MiB

// The whole stream read in pieces of 16384 bytes; none on a read error, a
// missing stream or more than `limit` bytes.
std::optional<std::string> read_stream_limited(const clap_istream_t* stream, std::size_t limit);
// Writes until everything is written; false when a write answers 0 or less.
bool write_stream_all(const clap_ostream_t* stream, std::string_view bytes);

}  // namespace quelvor::clap
