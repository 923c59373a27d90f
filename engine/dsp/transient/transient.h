#pragma once
// The level-independent transient shaper: envelope followers of different
// speeds compared in dB, so the gain follows the sound's shape, not its
// level. The drum kit's pads embed a TransientState and drive it with the
// functions below.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"

namespace quelvor {

struct TransientState {
    // History rings: 0 input peak, 1 shaped peak, 2 gain (dB, latest value).
    // Value slot 0: gain (dB).
    MeterTaps taps;
    float sample_rate = 48000.0f;
    float attack_db = 0.0f;
    float sustain_db = 0.0f;
    float fast_env = 0.0f;
    float slow_env = 0.0f;
    float hold_env = 0.0f;
    float shaper_gain_db = 0.0f;
};

TransientState new_transient_state();                                        // [main-thread]
void transient_prepare(TransientState& s, float sample_rate) noexcept;       // [main-thread]
void transient_apply_params(TransientState& s, const ParamMap& params) noexcept;
void transient_process(TransientState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void transient_reset(TransientState& s) noexcept;                            // [audio-thread]

BuiltinPtr new_transient();

}  // namespace quelvor
