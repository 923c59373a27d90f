#pragma once
// Reads a whole audio file of any supported container and codec into memory.
//
// [thread-safe] Any number of threads may decode at once, each its own file.
#include <filesystem>

#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor {

// The first two channels of the file's audio track as 32-bit floats. Errors:
// "cannot open <path>: <system text>", "unsupported audio file: <text>",
// "no audio track in file", "no decoder: <text>", "file decoded to zero
// samples". A read or decode failure after some audio keeps what was decoded.
Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path);

}  // namespace quelvor
