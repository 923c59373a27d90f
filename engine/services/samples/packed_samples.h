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
    double source_rate = 0.0;  // the decoded file's own rate (0 when not from a file)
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

// [audio-thread] The same read, with the frames well inside the sample done
// inline: voices call it once per mic and frame.
inline float read_pcm_cubic_fast(const PackedSamples& store, std::uint64_t channel, double position) {
    const std::uint64_t frames = store.frames;
    if (position >= 1.0 && position + 3.0 < static_cast<double>(frames) && channel < store.channels) {
        const auto i = static_cast<std::uint64_t>(position);
        const std::int16_t* v = store.samples.data() + channel * frames + i - 1;
        const float* scale = store.scales.data() + channel * store.blocks_per_channel;
        const float p0 = static_cast<float>(v[0]) * scale[(i - 1) / k_pack_block];
        const float p1 = static_cast<float>(v[1]) * scale[i / k_pack_block];
        const float p2 = static_cast<float>(v[2]) * scale[(i + 1) / k_pack_block];
        const float p3 = static_cast<float>(v[3]) * scale[(i + 2) / k_pack_block];
        const auto t = static_cast<float>(position - static_cast<double>(i));
        const float c1 = 0.5f * (p2 - p0);
        const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
        const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
        return ((c3 * t + c2) * t + c1) * t + p1;
    }
    return read_pcm_cubic(store, channel, position);
}

}  // namespace quelvor
