#pragma once
// Cutting a mono recording into the slicer's cuts: by sung notes, by
// transients or on a beat grid, each cut starting on a rising zero crossing
// and carrying the pitch sung in it.
//
// [thread-safe] Pure functions of their inputs; they allocate and take
// seconds on long inputs, so they run on a command's thread, never on audio.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/pelk/pelk_state.h"

namespace quelvor {

struct CutMethod {
    enum Kind : std::uint8_t { notes = 0, transients = 1, grid = 2 };
    Kind kind = notes;
    double grid_beats = 0.5;  // grid only
    double bpm = 120.0;       // grid only
};

inline constexpr std::uint32_t k_cut_hop = 256;  // samples per pitch frame

// The fundamental of every 256-sample frame in Hz (0 = none), median-smoothed
// over three frames.
std::vector<float> cut_pitch_track(std::span<const float> x, float sample_rate);

// The cuts in time order; empty when nothing was found. A cap of 0 counts as 1.
std::vector<Slice> find_cuts(std::span<const float> x, float sample_rate, const CutMethod& method, std::size_t cap);

}  // namespace quelvor
