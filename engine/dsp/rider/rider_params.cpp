/*
 * Reads the rider's settings, keeping range at 0 dB or more and speed at 1 ms or more.
 * Coefficients are recomputed only when the speed changes.
 */
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/rider/rider.h"

namespace quelvor {

void rider_apply_params(RiderState& s, const ParamMap& map) noexcept {
    s.target_db = param_float_or(map, "target_db", -18.0);
    const float range = param_float_or(map, "range_db", 6.0);
    s.range_db = range >= 0.0f ? range : 0.0f;  // a non-number reads as 0
    const float speed_in = param_float_or(map, "speed_ms", 250.0);
    // Written so that a NaN fails the test and becomes 1 ms.
    const float speed = speed_in >= 1.0f ? speed_in : 1.0f;
    s.gate_db = param_float_or(map, "gate_db", -50.0);
    s.out_gain = std::pow(10.0f, param_float_or(map, "output_db", 0.0) / 20.0f);
    s.voice_only = param_float_or(map, "voice_only", 1.0) > 0.5f;
    if (std::fabs(speed - s.speed_ms) > 1e-6f) {
        s.speed_ms = speed;
        rider_update_coefficients(s);
    }
}

}  // namespace quelvor
