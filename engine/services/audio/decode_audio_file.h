#pragma once
// Reads a whole audio file of any supported container and codec into memory.
//
// [thread-safe] Any number of threads may decode at once, each its own file.
#include <cstdint>
#include <filesystem>

#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor {

// The first two channels of the file's audio track as 32-bit floats. Errors:
// "cannot open <path>: <system text>", "unsupported audio file: <text>",
// "no audio track in file", "no decoder: <text>", "file decoded to zero
// samples". A read or decode failure after some audio keeps what was decoded.
//
// Decoded audio is bounded: a file longer than `max_frames` per channel, by
// its declared length or by what it decodes to, is refused with "the audio
// is longer than {max_frames} frames per channel, the most a file may decode
// to", and no more than that is ever held.
inline constexpr std::uint64_t k_decode_frame_limit = std::uint64_t{1} << 27;  // 46.6 min at 48 kHz, 2 x 512 MiB
// A positive `max_seconds` lowers the limit to that many seconds at the
// file's own rate.
Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path,
                                       std::uint64_t max_frames = k_decode_frame_limit, double max_seconds = 0.0);

// The file's first `seconds` (all of it when shorter or when `seconds` is not
// positive), decoding no further: a long file is cut, not refused.
Result<DecodedAudio> decode_audio_head(const std::filesystem::path& path, double seconds);

}  // namespace quelvor
