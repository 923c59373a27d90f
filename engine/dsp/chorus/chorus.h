#pragma once
// The stereo chorus / doubler ("chorus"): one modulated delay line per side,
// a free sine LFO whose right side leads by a quarter cycle, feedback. The
// wet signal is added on top of the dry one (the dry falls to half at mix 1).
// [main-thread] chorus_prepare; the rest [audio-thread].
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"

namespace quelvor {

struct ChorusState {
    std::vector<float> line_left, line_right;
    MeterTaps taps = new_meter_taps(0, 0);  // value slots only
    std::size_t write_pos = 0;
    float sample_rate = 48000.0f;
    float phase = 0.0f;
    float rate_hz = 0.8f, depth_ms = 3.0f, delay_ms = 12.0f, feedback = 0.0f, mix = 0.4f;
};

ChorusState new_chorus_state();
void chorus_prepare(ChorusState& s, float sample_rate);
void chorus_apply_params(ChorusState& s, const ParamMap& map) noexcept;
// The context is not used.
void chorus_process(ChorusState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
// Clears the lines; the write position and LFO phase run on.
void chorus_reset(ChorusState& s) noexcept;

// The "chorus" built-in.
BuiltinPtr new_chorus();

}  // namespace quelvor
