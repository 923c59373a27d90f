#pragma once
// 24-bit FLAC files for the samples of instruments and kits.
//
// [thread-safe] Blocking; call from background threads, never the audio thread.
#include <cstdint>
#include <filesystem>

#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor {

// Writes the first two channels (one channel when none are given) in blocks
// of 4096 frames, with the frame count and the audio's MD5 in STREAMINFO.
// Creates missing parent folders; replaces an existing file only once the
// new one is complete. Errors: the system's text when a folder cannot be
// made, "cannot write <path>: <system text>", "FLAC encoding failed: <text>".
Status write_flac(const std::filesystem::path& path, const AudioChannels& channels, std::uint32_t sample_rate);

// One sample as a 24-bit FLAC value: clamped to ±1, × 8388608, truncated,
// clamped to −8388608..8388607; NaN gives 0.
std::int32_t flac_sample_24(float x);

}  // namespace quelvor
