/*
 * Builds, prepares and resets the opto leveller's state and boxes it with its functions.
 * Coefficients are derived from the stored sample rate, both at construction and on each prepare.
 */
#include "dsp/opto/opto.h"

#include "dsp/common/smoothed_param.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

namespace {

void set_coefficients(OptoState& s) noexcept {
    float rate = s.sample_rate;
    s.det_attack = decay_factor(0.0005f, rate);
    s.det_release = decay_factor(0.015f, rate);
    s.fast_attack = decay_factor(0.01f, rate);
    s.fast_release = decay_factor(0.06f, rate);
    s.slow_attack = decay_factor(0.8f, rate);
    s.memory_rise = decay_factor(3.0f, rate);
    s.memory_fall = decay_factor(8.0f, rate);
    s.dc[0].design(rate);
    s.dc[1].design(rate);
}

}  // namespace

OptoState new_opto_state() {
    OptoState s;
    s.taps = new_meter_taps(3, 0);
    // Uses the default 48000 Hz, so the coefficients are set even before the first prepare.
    set_coefficients(s);
    return s;
}

void opto_prepare(OptoState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    float c = one_pole_coeff(0.025f, sample_rate);
    for (SteppedSmoother* p : {&s.threshold_db, &s.makeup, &s.mix, &s.warmth, &s.limit}) p->coeff = c;
    s.taps.set_rate(sample_rate);
    s.primed = false;
    // Must follow the assignment of sample_rate, which set_coefficients reads from the state.
    set_coefficients(s);
    s.dc[0].clear();
    s.dc[1].clear();
}

// Clears only the running signal state; the coefficients and parameter smoothers are not touched.
void opto_reset(OptoState& s) noexcept {
    s.dc[0].clear();
    s.dc[1].clear();
    s.detector = s.fast_env = s.slow_env = s.memory = s.reduction = 0.0f;
}

BuiltinPtr new_opto() {
    return box_state<OptoState, opto_prepare, opto_apply_params, opto_process, opto_reset>(new_opto_state());
}

}  // namespace quelvor
