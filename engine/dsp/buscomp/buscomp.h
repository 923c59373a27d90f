#pragma once
// The VCA-style mix-bus compressor: stepped ratio, attack and release, a
// program-dependent auto release, a detector high-pass and a sidechain key.
// The drum kit's bus embeds a BusCompState and drives it with the functions
// below.
//
// Threads: new_buscomp_state and buscomp_prepare on the main thread;
// buscomp_apply_params on either; buscomp_process and buscomp_reset on the
// audio thread, never allocating or locking.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/stepped_smoother.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct BusCompState {
    // History rings: 0 input peak, 1 output peak, 2 reduction, 3 key level.
    // Value slots: 0 reduction, 1 key in use, 2 slow envelope (auto release).
    MeterTaps taps;
    BiquadSection key_filter[2];  // left, right
    float sample_rate = 48000.0f;
    SteppedSmoother threshold_db = stepped_smoother_at(-10.0f);
    SteppedSmoother slope = stepped_smoother_at(0.75f);
    SteppedSmoother makeup = stepped_smoother_at(1.0f);
    SteppedSmoother mix = stepped_smoother_at(1.0f);
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    float fast_release_coef = 0.0f;
    float slow_release_coef = 0.0f;
    float slow_attack_coef = 0.0f;
    float hpf_hz = 20.0f;  // what the key filters were designed for
    float fast_env = 0.0f;
    float slow_env = 0.0f;
    bool auto_release = true;
    bool hpf_on = false;
    bool primed = false;
};

// [main-thread]
BusCompState new_buscomp_state();
// [main-thread]
void buscomp_prepare(BusCompState& s, float sample_rate) noexcept;
// [main-thread, audio-thread] absent keys take the built-in's defaults
void buscomp_apply_params(BusCompState& s, const ParamMap& params) noexcept;
// [audio-thread] in place; the frame count is left.size()
void buscomp_process(BusCompState& s, std::span<float> left, std::span<float> right,
                     const ProcessContext& ctx) noexcept;
// [audio-thread]
void buscomp_reset(BusCompState& s) noexcept;

BuiltinPtr new_buscomp();

}  // namespace quelvor
