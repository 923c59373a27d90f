/*
 * Converts decibels and milliseconds into the linear gains, per-sample coefficients and frame
 * count that gate_process uses. The default hold of 60 ms is 2880 frames at 48 kHz.
 */
#include <cstdint>

#include "dsp/common/dynamics_util.h"
#include "dsp/gate/gate.h"

namespace quelvor {

void gate_apply_params(GateState& s, const ParamMap& params) noexcept {
    s.threshold = gain_of_db(param_float_or(params, "threshold_db", -45.0f));
    s.range = gain_of_db(param_float_or(params, "range_db", -40.0f));
    s.attack_coef = ms_coeff(param_float_or(params, "attack_ms", 1.0f), s.sample_rate);
    s.release_coef = ms_coeff(param_float_or(params, "release_ms", 120.0f), s.sample_rate);
    float hold = s.sample_rate * param_float_or(params, "hold_ms", 60.0f) * 0.001f;
    // The negated test also sends NaN to 0. The upper limit lies just below 2^64, beyond which the
    // conversion to an integer would be undefined.
    if (!(hold > 0.0f))
        s.hold_frames = 0;
    else if (hold >= 1.8e19f)
        s.hold_frames = UINT64_MAX;
    else
        s.hold_frames = static_cast<std::uint64_t>(hold);
}

}  // namespace quelvor
