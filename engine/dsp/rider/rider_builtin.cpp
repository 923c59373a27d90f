/*
 * Builds the rider's state, works out its filter coefficients for the sample rate and clears its
 * running values. Prepare stores the rate before the coefficients are computed from it, then
 * resets. The state is finally boxed behind the common built-in interface.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/smoothed_param.h"
#include "dsp/common/state_builtin.h"
#include "dsp/rider/rider.h"

namespace quelvor {

RiderState new_rider_state() {
    RiderState s;
    s.taps = new_meter_taps(3, 0);
    s.taps.set_latest(2);
    s.taps.set_rate(48000.0f);
    return s;
}

void rider_update_coefficients(RiderState& s) noexcept {
    const float rate = s.sample_rate;
    s.ride_coef = one_pole_coeff(std::max(1.0f, s.speed_ms) * 0.001f, rate);
    s.slow_coef = one_pole_coeff(0.030f, rate);
    s.fast_coef = one_pole_coeff(0.008f, rate);
    s.release_coef = one_pole_coeff(0.040f, rate);
    // The corner is kept below half the sample rate.
    s.highpass.set(design_biquad(BiquadKind::HighPass, rate, std::min(80.0f, 0.49f * rate), 0.707f, 0.0f));
}

void rider_prepare(RiderState& s, float rate) {
    s.sample_rate = rate;
    s.taps.set_rate(rate);
    rider_update_coefficients(s);
    rider_reset(s);
}

void rider_reset(RiderState& s) noexcept {
    s.gain_db = 0.0f;
    s.highpass.clear();
    s.ms_slow = s.ms_fast = 0.0f;
    s.gated = true;
    // Start at the output gain, so a reset causes no fade.
    s.gain_now = s.out_gain;
}

BuiltinPtr new_rider() { return box_state<RiderState, rider_prepare, rider_apply_params, rider_process, rider_reset>(new_rider_state()); }

}  // namespace quelvor
