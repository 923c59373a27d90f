#pragma once
// Tremolo / auto-pan ("tremolo"): level modulation by a free or song-locked
// LFO with four shapes; the right side's phase offset makes it an auto-pan.
// [main-thread] tremolo_prepare; the rest [audio-thread], no allocation.
#include <cstdint>
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/lfo.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

struct TremoloState {
    MeterTaps taps = new_meter_taps(2, 0);
    SmoothedParam depth{0.0f, 0.0f, 0.002f, false};
    SmoothedParam phase_offset{0.0f, 0.0f, 0.002f, false};  // cycles
    SmoothedParam mix{0.0f, 0.0f, 0.002f, false};
    std::uint32_t shape = 0;  // 0 sine, 1 triangle, 2 square, 3 saw
    float gain_left = 1.0f, gain_right = 1.0f;
    LfoState lfo;
    float sample_rate = 48000.0f;
    float rate_hz = 4.0f;
    float sync = 0.0f;
    float smooth_coefficient = 0.01f;
};

// The shape's value at phase p in [0, 1): -1 is the dip.
float tremolo_shape(std::uint32_t shape, float p) noexcept;

TremoloState new_tremolo_state();
void tremolo_prepare(TremoloState& s, float sample_rate);
void tremolo_apply_params(TremoloState& s, const ParamMap& map) noexcept;
void tremolo_process(TremoloState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void tremolo_reset(TremoloState& s) noexcept;

// The "tremolo" built-in.
BuiltinPtr new_tremolo();

}  // namespace quelvor
