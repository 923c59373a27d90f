#pragma once
// Audio operations of a build from a recording: moving a recorded note to
// another key and level with a tone correction, comparing two notes by a
// log-mel distance, finding and smoothing a sustain loop, and the empty key
// zones the build fills.
//
// All at 48000 Hz. [thread-safe] Stateless; plans are made per call.
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/recording/build_records.h"
#include "services/audio/decoded_audio.h"

namespace quelvor {

struct LoopFind {
    bool found = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    float correlation = 0.0f;
};

// Consumes the channels. Louder targets get brighter upper harmonics
// (plan.dynamics), notes moved up get darker ones (plan.across_keys).
AudioChannels reshape_to_note(const FoundNote& note, AudioChannels channels, std::int32_t target_note,
                              float target_level_db, const ShapePlan& plan);

AudioChannels truncate_channels(const AudioChannels& channels, float seconds);

std::vector<std::vector<float>> log_mel_frames(std::span<const float> mono, std::size_t fft_size, std::size_t bands);

// Mean absolute log-mel difference over three resolutions; 0 under 4096 samples.
float mel_distance(std::span<const float> a, std::span<const float> b);

// `pitch` is a fractional MIDI note.
LoopFind find_loop(std::span<const float> mono, float pitch);

// The last samples before the loop end fade into a copy of those before its start.
AudioChannels crossfade_loop(const AudioChannels& channels, std::uint64_t start, std::uint64_t end);

// Percentile 98 minus 2 of the level envelope over mono[from .. to).
float level_range_db(std::span<const float> mono, std::uint64_t from, std::uint64_t to);

std::vector<Zone> zone_skeletons(const std::vector<KeyRange>& ranges,
                                 const std::vector<std::pair<std::uint8_t, std::uint8_t>>& velocities);

}  // namespace quelvor
