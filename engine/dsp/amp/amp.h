#pragma once
// Guitar and bass amp: three voicings of one to three soft-clipping stages,
// a four-band tone section and a fixed cabinet filter, no oversampling.
#include <cstdint>
#include <span>

#include "builtin/builtin.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct AmpChannel {
    BiquadSection cab[6];
    BiquadSection input_hp, push, couple_hp, stage_lp, stage2_hp;
    BiquadSection bass_shelf, mid_peak, treble_shelf, presence_peak;
};

struct AmpState {
    MeterTaps taps;
    AmpChannel channels[2];
    float sample_rate = 48000.0f;
    float drive = 15.848932f;
    float level = 0.5011872f;
    bool cab_on = true;
    std::uint8_t model = 1;
};

AmpState new_amp_state();  // [main-thread]
void amp_prepare(AmpState& s, float sample_rate) noexcept;
void amp_apply_params(AmpState& s, const ParamMap& params) noexcept;                    // [audio-thread]
void amp_process(AmpState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void amp_reset(AmpState& s) noexcept;

BuiltinPtr new_amp();

}  // namespace quelvor
