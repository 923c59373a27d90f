/*
 * Turns a parameter map into the numbers the sample loop reads, so milliseconds and decibels are
 * converted once here. The time constants and the key filter are computed from the stored rate, so
 * prepare has to run first.
 */
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/compressor/compressor.h"

namespace quelvor {

void compressor_apply_params(CompressorState& s, const ParamMap& params) noexcept {
    float rate = s.sample_rate;
    s.threshold_db = param_float_or(params, "threshold_db", -18.0f);
    float ratio = param_float_or(params, "ratio", 3.0f);
    // A ratio below 1 would make the slope 1 - 1/ratio negative; 0.5 becomes 1, which reduces
    // nothing.
    s.ratio = ratio > 1.0f ? ratio : 1.0f;
    s.knee_db = param_float_or(params, "knee_db", 6.0f);
    s.attack_coef = ms_coeff(param_float_or(params, "attack_ms", 10.0f), rate);
    s.release_coef = ms_coeff(param_float_or(params, "release_ms", 120.0f), rate);
    s.makeup = gain_of_db(param_float_or(params, "makeup_db", 0.0f));
    s.mix = param_float_or(params, "mix", 1.0f);
    float range = param_float_or(params, "range_db", 60.0f);
    s.range_db = range > 0.0f ? range : 0.0f;
    float hpf = param_float_or(params, "key_hpf_hz", 20.0f);
    s.key_filter_on = hpf > 20.5f;
    // Designed even while off so switching it on needs no redesign.
    BiquadCoefficients c = design_biquad(BiquadKind::HighPass, rate, hpf, 0.707f, 0.0f);
    s.key_filter[0].set(c);
    s.key_filter[1].set(c);
    s.key_listen = param_float_or(params, "key_listen", 0.0f) > 0.5f;
}

}  // namespace quelvor
