/*
 * Converts the parameter map into the ten smoothed targets. Stepped frequencies are looked up in
 * tables and stored as log2, drive and width are clamped, and the output level becomes a linear
 * factor.
 */
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/tubeeq/tubeeq.h"

namespace quelvor {

namespace {

constexpr float k_low_steps[4] = {20, 30, 60, 100};
constexpr float k_high_steps[7] = {3000, 4000, 5000, 8000, 10000, 12000, 16000};
constexpr float k_cut_steps[3] = {5000, 10000, 20000};

// In log2 a frequency glide covers equal musical intervals per equal change. The index is limited
// to the table: low_freq 2 selects 60 Hz, stored as about 5.907, and tubeeq_design_step undoes it
// with exp2.
float step_log2(const ParamMap& params, std::string_view key, double absent, std::span<const float> steps) {
    int i = param_choice(param_or(params, key, absent), 0, static_cast<int>(steps.size()) - 1);
    return std::log2(steps[static_cast<std::size_t>(i)]);
}

}  // namespace

void tubeeq_apply_params(TubeEqState& s, const ParamMap& params) noexcept {
    float t[10];
    t[k_tube_low_freq] = step_log2(params, "low_freq", 2.0, k_low_steps);
    t[k_tube_low_boost] = param_float_or(params, "low_boost_db", 3.0);
    t[k_tube_low_cut] = param_float_or(params, "low_atten_db", 2.0);
    t[k_tube_high_freq] = step_log2(params, "high_freq", 4.0, k_high_steps);
    t[k_tube_high_boost] = param_float_or(params, "high_boost_db", 2.0);
    t[k_tube_high_width] = clamp_param(param_float_or(params, "high_bw", 0.6), 0.0f, 1.0f);
    t[k_tube_high_cut_freq] = step_log2(params, "high_atten_freq", 2.0, k_cut_steps);
    t[k_tube_high_cut] = param_float_or(params, "high_atten_db", 0.0);
    t[k_tube_drive] = clamp_param(param_float_or(params, "drive", 0.25), 0.0f, 1.0f);
    // Decibels to amplitude: -6 dB gives about 0.501.
    t[k_tube_output] = std::pow(10.0f, param_float_or(params, "output_db", 0.0) / 20.0f);
    for (int i = 0; i < 10; ++i) s.values[i].set(t[i]);
    // True only before the first tubeeq_design_step. Prepare runs one too, so this serves
    // parameters that arrive ahead of it.
    if (std::isnan(s.designed[0])) {
        // A unit never designed starts on its settings without a glide.
        for (int i = 0; i < 8; ++i) s.values[i].jump(t[i]);
        tubeeq_design_step(s, true);
    }
}

}  // namespace quelvor
