/*
 * Creates, prepares and resets the compressor's state and wraps it as a built-in. Preparing
 * recomputes only the fixed envelope coefficients; attack and release keep the old rate's values
 * until buscomp_apply_params runs, so apply parameters after every prepare.
 */
#include "dsp/buscomp/buscomp.h"

#include "dsp/common/dynamics_util.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

namespace {

void set_fixed_coefficients(BusCompState& s) noexcept {
    s.fast_release_coef = decay_factor(0.1f, s.sample_rate);
    s.slow_release_coef = decay_factor(1.2f, s.sample_rate);
    s.slow_attack_coef = decay_factor(0.4f, s.sample_rate);
}

}  // namespace

BusCompState new_buscomp_state() {
    BusCompState s;
    s.taps = new_meter_taps(4, 0);
    s.attack_coef = ms_coeff(10.0f, s.sample_rate);
    s.release_coef = ms_coeff(600.0f, s.sample_rate);
    set_fixed_coefficients(s);
    return s;
}

void buscomp_prepare(BusCompState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    float c = one_pole_coeff(0.02f, sample_rate);
    for (SteppedSmoother* p : {&s.threshold_db, &s.slope, &s.makeup, &s.mix}) p->coeff = c;
    s.taps.set_rate(sample_rate);
    // Makes the next parameters jump the smoothers to their targets instead of gliding.
    s.primed = false;
    set_fixed_coefficients(s);
    s.hpf_hz = 0.0f;  // forces the key filter design at the next parameters
}

// Clears only the envelopes and key filter memory; coefficients, smoothers and meters carry on.
void buscomp_reset(BusCompState& s) noexcept {
    s.fast_env = 0.0f;
    s.slow_env = 0.0f;
    s.key_filter[0].clear();
    s.key_filter[1].clear();
}

BuiltinPtr new_buscomp() {
    return box_state<BusCompState, buscomp_prepare, buscomp_apply_params, buscomp_process, buscomp_reset>(
        new_buscomp_state());
}

}  // namespace quelvor
