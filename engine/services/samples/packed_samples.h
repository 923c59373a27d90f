#pragma once
// The samplers' in-memory form of decoded audio: signed 16-bit values with
// one float scale per 256-frame block of each channel, each block scaled to
// its own peak. Two identical channels are stored once.
//
// Immutable once packed and shared by std::shared_ptr between voices, kits,
// instrument loaders and the sample cache.
// [thread-safe] Read from any thread, the audio thread included, without locks.
#include <cstdint>
#include <memory>
#include <vector>

#include "services/audio/decoded_audio.h"

namespace quelvor {

inline constexpr std::uint64_t k_pack_block = 256;

struct PackedSamples {
    std::vector<std::int16_t> samples;  // planar: frames of channel 0, then of channel 1
    std::vector<float> scales;          // planar: blocks of channel 0, then of channel 1
    std::uint64_t frames = 0;
    std::uint64_t channels = 0;            // stored channels: 0, 1 or 2
    std::uint64_t blocks_per_channel = 1;  // max(1, ceil(frames / 256))
    float sample_rate = 0.0f;
    bool stereo_source = false;  // the input had two or more channels
};

using PackedSamplesPtr = std::shared_ptr<const PackedSamples>;

// [any thread] Packs the first two channels (one when they differ nowhere by
// more than 1e-7). The second channel, when stored, must be at least as long
// as the first.
PackedSamples pack_pcm(const AudioChannels& channels, float sample_rate);

// [thread-safe] Frame `frame` of stored channel `channel` by the block rule;
// both must be in range.
inline float packed_frame(const PackedSamples& s, std::uint64_t channel, std::uint64_t frame) {
    return static_cast<float>(s.samples[channel * s.frames + frame]) *
           s.scales[channel * s.blocks_per_channel + frame / k_pack_block];
}

// [audio-thread] Catmull-Rom read at a fractional frame position; silence
// outside the frames, the last stored channel for a channel beyond them.
float read_pcm_cubic(const PackedSamples& store, std::uint64_t channel, double position);

}  // namespace quelvor
