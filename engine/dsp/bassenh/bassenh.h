#pragma once
// Psychoacoustic bass: a fourth-order crossover, harmonics of the mono low
// band added back band-limited to the crossover .. six times it.
#include <span>

#include "builtin/builtin.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct BassEnhancerState {
    MeterTaps taps;
    SmoothedParam crossover, harmonics, bass_gain, output_gain;
    BiquadSection left_low[2], left_high[2], right_low[2], right_high[2];
    BiquadSection harm_hp[2], harm_lp[2];
    float sample_rate = 48000.0f;
    float envelope = 0.0f;
    float release = 0.999f;
    float designed;  // NaN until the crossover is designed
};

BassEnhancerState new_bassenh_state();  // [main-thread]
void bassenh_prepare(BassEnhancerState& s, float sample_rate) noexcept;
void bassenh_apply_params(BassEnhancerState& s, const ParamMap& params) noexcept;  // [audio-thread]
void bassenh_process(BassEnhancerState& s, std::span<float> left, std::span<float> right) noexcept;
void bassenh_reset(BassEnhancerState& s) noexcept;
void bassenh_design(BassEnhancerState& s, float crossover_hz) noexcept;
// The weighted second, third and fourth harmonics of a low-band sample at
// the band's level.
float bassenh_harmonics(float e, float envelope) noexcept;

BuiltinPtr new_bassenh();

}  // namespace quelvor
