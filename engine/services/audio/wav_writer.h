#pragma once
// 24-bit WAV files (WAVE_FORMAT_EXTENSIBLE, PCM) for stems, slices and takes.
//
// [thread-safe] Blocking; call from background threads, never the audio thread.
#include <filesystem>

#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor {

// Writes every channel given, interleaved, at the rate converted to a whole
// number of hertz. Creates missing parent folders; replaces an existing file
// only once the new one is complete. Errors are the system's texts.
Status write_wav_file(const std::filesystem::path& path, const AudioChannels& channels, double sample_rate);

// One sample as a 24-bit WAV value: clamped to ±1, × 8388607, rounded half
// away from zero; NaN gives 0.
std::int32_t wav_sample_24(float x);

}  // namespace quelvor
