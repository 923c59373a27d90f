#pragma once
// The block-wise LFO law of the modulation effects: a free rate in hertz, or
// a cycle of `sync_beats` locked to the song that follows the transport and
// runs on at the host tempo while it is stopped.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "builtin/builtin.h"

namespace quelvor {

struct LfoState {
    double phase = 0.0;              // at the end of the last block, [0, 1)
    double free_beats = 0.0;         // synced beat counter while stopped
    double segment_phase = 0.0;      // phase where the free-running segment began
    std::uint64_t segment_count = 0; // samples since then
    double segment_increment = 0.0;  // 0 = no segment
};

struct LfoBlock {
    double start_phase;  // phase of the block's first sample; sample j adds j * increment
    double increment;
    float rate;          // hertz
};

// [audio-thread] advances the LFO by `frames`
LfoBlock lfo_block_start(LfoState& lfo, const ProcessContext& ctx, float sample_rate, float rate_hz, float sync_beats,
                         std::size_t frames) noexcept;

// x - floor(x)
inline float frac(float x) noexcept { return x - std::floor(x); }

}  // namespace quelvor
