#pragma once
// Passive-style program EQ: stepped low and high sections on four fixed-form
// biquads, a gentle tube stage, a 10 Hz high-pass and an output level.
#include <span>

#include "builtin/builtin.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

// Order of the smoothed values; the first eight glide in 32-frame steps.
enum TubeEqValue : int {
    k_tube_low_freq = 0,
    k_tube_low_boost,
    k_tube_low_cut,
    k_tube_high_freq,
    k_tube_high_boost,
    k_tube_high_width,
    k_tube_high_cut_freq,
    k_tube_high_cut,
    k_tube_drive,
    k_tube_output,
};

struct TubeEqChannel {
    BiquadSection low_boost, low_cut, high_boost, high_cut, dc_hp;
};

struct TubeEqState {
    MeterTaps taps;
    SmoothedParam values[10];
    TubeEqChannel left, right;
    float designed[8];
    float sample_rate = 48000.0f;
};

TubeEqState new_tubeeq_state();  // [main-thread]
void tubeeq_prepare(TubeEqState& s, float sample_rate) noexcept;
void tubeeq_apply_params(TubeEqState& s, const ParamMap& params) noexcept;                    // [audio-thread]
void tubeeq_process(TubeEqState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void tubeeq_reset(TubeEqState& s) noexcept;
// One glide step of the eight equaliser values and, when they moved (or
// forced), the redesign of the four sections.
void tubeeq_design_step(TubeEqState& s, bool forced) noexcept;

BuiltinPtr new_tubeeq();

}  // namespace quelvor
