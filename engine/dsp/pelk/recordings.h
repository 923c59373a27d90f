#pragma once
// The recordings the slicer plays and the process-wide cache that decodes
// each of them once for every engine, panel and command that uses it.
//
// Threads: every function here may block (decoding, files) and runs on the
// main thread, a command's thread or the slicer's loader thread, never on the
// audio thread. The cache's one lock is held only around a lookup or an
// append, never while decoding. Entries never change once made, so holders
// read them without a lock.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "services/audio/decoded_audio.h"
#include "services/json/json.h"
#include "services/result.h"
#include "services/samples/packed_samples.h"

namespace quelvor {

struct CachedAudio {
    std::string path;  // the cache key, compared byte for byte
    PackedSamples audio;  // at the file's own rate
};

using CachedAudioPtr = std::shared_ptr<const CachedAudio>;

inline constexpr std::size_t k_audio_cache_entries = 12;

// [any thread but audio] The entry for `path`, decoding and adding it on a miss.
Result<CachedAudioPtr> load_audio_cached(std::string_view path);
// [any thread but audio] The entry for `path` when the cache holds it; never decodes.
CachedAudioPtr find_audio_cached(std::string_view path);
// How many entries the cache holds now (tests and diagnostics).
std::size_t audio_cache_size();

struct AudioRange {
    AudioChannels channels;  // the first two channels at most
    double sample_rate = 0.0;
    std::string name;  // the file's name without its extension
};

// A time range of a file, "start" and "end" in seconds from the argument
// object, at most 120 seconds long; the file is decoded no further than the range.
Result<AudioRange> read_audio_range(std::string_view path, const json::Value& args);

// The first two channels averaged; one channel copied; none gives nothing.
std::vector<float> mix_pair_to_mono(const AudioChannels& channels);

// $QUELVOR_PELKS_DIR when set and not empty, else Music (or the temporary
// folder) / "Quelvor" / "Pelks".
std::filesystem::path pelks_dir();

// Writes the channels, normalised to a 0.89 peak, as a 24-bit WAV named after
// `name` in the slicer folder, loads it into the cache and gives its path.
// A long name's part is cut at a character boundary so that the file and the
// temporary name it is written under fit the systems' 255 bytes.
Result<std::string> save_pelk_recording(const AudioChannels& channels, double sample_rate, std::string_view name);

// The file-name part of save_pelk_recording's name: letters, digits and "-"
// kept, everything else "_", no "_" at either end.
std::string pelk_file_stem(std::string_view name);

}  // namespace quelvor
