#pragma once
// Oversampled saturation with nine curve characters, emphasis filters around
// the curve, low cut, tilt and high cut on the wet signal, automatic
// loudness compensation and a parallel mix.
#include <cstdint>
#include <span>

#include "builtin/builtin.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct SaturatorChannel {
    Oversampler os;
    BiquadSection tilt_low, tilt_high, pre, post, bump, low_cut_filter, tone_filter, dc_block;
};

struct SaturatorState {
    MeterTaps taps;
    SmoothedParam drive, auto_gain, mix, output;  // per sample
    SmoothedParam tilt, low_cut, tone;            // per 32-frame step
    std::uint32_t factor = 2;
    SaturatorChannel channels[2];
    float sample_rate = 48000.0f;
    float fade = 0.0f;
    float fade_step = 0.01f;
    float designed_tilt, designed_low_cut, designed_tone;  // NaN: not designed
    bool low_cut_on = false;
    bool configured = false;
    std::uint8_t mode = 0;
    std::uint8_t previous_mode = 0;
};

SaturatorState new_saturator_state();  // [main-thread]
void saturator_prepare(SaturatorState& s, float sample_rate) noexcept;
void saturator_apply_params(SaturatorState& s, const ParamMap& params) noexcept;  // [audio-thread]
void saturator_process(SaturatorState& s, std::span<float> left, std::span<float> right) noexcept;
void saturator_reset(SaturatorState& s) noexcept;

// The wet gain that keeps a sine about as loud through the curve as it went
// in; 1/sqrt(drive) when disabled. [thread-safe]
float saturator_auto_gain(std::uint8_t mode, float drive, bool enabled) noexcept;

void saturator_design_character(SaturatorState& s) noexcept;
void saturator_tone_update(SaturatorState& s, bool forced) noexcept;

BuiltinPtr new_saturator();

}  // namespace quelvor
