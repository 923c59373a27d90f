/*
 * Converts the decibel and millisecond settings into linear gains and a release coefficient for
 * the state's sample rate, which must already be set.
 */
#include "dsp/common/dynamics_util.h"
#include "dsp/limiter/limiter.h"

namespace quelvor {

void limiter_apply_params(LimiterState& s, const ParamMap& params) noexcept {
    s.input_gain = gain_of_db(param_float_or(params, "gain_db", 0.0f));
    s.ceiling = gain_of_db(param_float_or(params, "ceiling_db", -1.0f));
    s.release_coef = ms_coeff(param_float_or(params, "release_ms", 120.0f), s.sample_rate);
}

}  // namespace quelvor
