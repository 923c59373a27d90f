#pragma once
// Vocal Rider ("rider"): an automatic fader ride toward a target RMS level,
// moving only while the level is steady and never boosting under the gate.
// [main-thread] rider_prepare; the rest [audio-thread], allocation-free.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct RiderState {
    MeterTaps taps;
    float sample_rate = 48000.0f;
    float target_db = -18.0f, range_db = 6.0f, speed_ms = 250.0f;
    float ride_coef = 8.3327e-5f, slow_coef = 6.942e-4f;
    float gate_db = -50.0f;
    float out_gain = 1.0f, gain_now = 1.0f;
    BiquadSection highpass{0.99262f, -1.98524f, 0.99262f, -1.98519f, 0.98530f, 0.0f, 0.0f};
    float ms_slow = 0.0f, ms_fast = 0.0f;
    float fast_coef = 0.0026008f, release_coef = 5.2071e-4f;
    float gain_db = 0.0f;
    bool voice_only = true, gated = true;
};

RiderState new_rider_state();
void rider_update_coefficients(RiderState& s) noexcept;
void rider_prepare(RiderState& s, float rate);
void rider_apply_params(RiderState& s, const ParamMap& map) noexcept;
void rider_process(RiderState& s, std::span<float> left, std::span<float> right) noexcept;
void rider_reset(RiderState& s) noexcept;

// The "rider" built-in.
BuiltinPtr new_rider();

}  // namespace quelvor
