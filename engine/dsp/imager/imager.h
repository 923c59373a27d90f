#pragma once
// Mid/side width with an optional mono low end, plus correlation and width
// meters.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct ImagerState {
    // Raw rings: 0 output left, 1 output right. Value slots: 0 correlation,
    // 1 side-to-mid power (dB), 2 and 3 the block's left and right peaks.
    MeterTaps taps;
    BiquadSection side_filter[2];  // two high-passes in series
    float sample_rate = 48000.0f;
    float width = 1.0f;
    float output_gain = 1.0f;
    float avg_lr = 0.0f;
    float avg_ll = 0.0f;
    float avg_rr = 0.0f;
    float avg_mid2 = 0.0f;
    float avg_side2 = 0.0f;
    bool mono_low = false;
};

ImagerState new_imager_state();                                        // [main-thread]
void imager_prepare(ImagerState& s, float sample_rate) noexcept;       // [main-thread]
void imager_apply_params(ImagerState& s, const ParamMap& params) noexcept;
void imager_process(ImagerState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void imager_reset(ImagerState& s) noexcept;                            // [audio-thread]

BuiltinPtr new_imager();

}  // namespace quelvor
