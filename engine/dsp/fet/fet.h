#pragma once
// The fast FET-style compressor: a fixed threshold driven by the input gain,
// stepped ratios, an "all ratios" mode and colour that follows the reduction.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/dc_blocker.h"
#include "dsp/common/stepped_smoother.h"

namespace quelvor {

struct FetState {
    // History rings: 0 driven input peak, 1 output peak, 2 reduction.
    // Value slots: 0 reduction, 1 colour amount, 2 the smoothed "all" value.
    MeterTaps taps;
    DcBlocker dc[2];
    float sample_rate = 48000.0f;
    SteppedSmoother input_gain = stepped_smoother_at(1.9952624f);
    SteppedSmoother output_gain = stepped_smoother_at(1.0f);
    SteppedSmoother mix = stepped_smoother_at(1.0f);
    SteppedSmoother slope = stepped_smoother_at(0.75f);
    SteppedSmoother knee_db = stepped_smoother_at(6.0f);
    SteppedSmoother all = stepped_smoother_at(0.0f);
    float attack_us = 200.0f;
    float release_ms = 250.0f;
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    float all_attack_coef = 0.0f;
    float all_release_coef = 0.0f;
    float envelope = 0.0f;  // dB of reduction
    bool primed = false;
};

FetState new_fet_state();                                          // [main-thread]
void fet_prepare(FetState& s, float sample_rate) noexcept;         // [main-thread]
void fet_apply_params(FetState& s, const ParamMap& params) noexcept;
void fet_process(FetState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void fet_reset(FetState& s) noexcept;                              // [audio-thread]
// Recomputes the four time coefficients from attack_us and release_ms.
void fet_update_times(FetState& s) noexcept;

BuiltinPtr new_fet();

}  // namespace quelvor
