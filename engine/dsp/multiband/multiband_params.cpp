/*
 * Turns the parameter map into crossover designs, band settings and smoothing coefficients, with a
 * default for each missing key. Everything tied to time or frequency uses the stored sample rate,
 * so this must run after multiband_prepare.
 */
#include "dsp/common/dynamics_util.h"
#include "dsp/multiband/multiband.h"

namespace quelvor {

void multiband_apply_params(MultibandState& s, const ParamMap& params) noexcept {
    const float rate = s.sample_rate;
    float lo = param_float_or(params, "low_freq", 150.0f);
    float hi = param_float_or(params, "high_freq", 3000.0f);
    // With low_freq 1000 and high_freq 1200 the floor is 1500, so the upper crossover moves to
    // 1500 Hz.
    float floor = 1.5f * lo;
    if (floor > hi) hi = floor;  // the upper crossover stays at least 1.5 times the lower
    for (int ch = 0; ch < 2; ++ch) {
        crossover_design(s.split_low[ch], rate, lo);
        crossover_design(s.key_low[ch], rate, lo);
        crossover_design(s.split_high[ch], rate, hi);
        crossover_design(s.allpass_low[ch], rate, hi);
        crossover_design(s.key_high[ch], rate, hi);
    }
    static constexpr std::string_view keys[3][3] = {
        {"low_threshold_db", "low_ratio", "low_gain_db"},
        {"mid_threshold_db", "mid_ratio", "mid_gain_db"},
        {"high_threshold_db", "high_ratio", "high_gain_db"},
    };
    for (int b = 0; b < 3; ++b) {
        MultibandBand& band = s.band[b];
        band.threshold_db = param_float_or(params, keys[b][0], -20.0f);
        float ratio = param_float_or(params, keys[b][1], 2.0f);
        // A ratio below 1 would make the reduction negative, a boost: 0.5 gives a factor of 1 -
        // 1/0.5 = -1.
        band.ratio = ratio > 1.0f ? ratio : 1.0f;
        band.gain = gain_of_db(param_float_or(params, keys[b][2], 0.0f));
    }
    s.attack_coef = ms_coeff(param_float_or(params, "attack_ms", 15.0f), rate);
    s.release_coef = ms_coeff(param_float_or(params, "release_ms", 150.0f), rate);
}

}  // namespace quelvor
