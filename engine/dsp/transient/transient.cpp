/*
 * Creates the transient shaper's state with its meters and boxes it with its functions as a
 * builtin.
 */
#include "dsp/transient/transient.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

TransientState new_transient_state() {
    TransientState s;
    s.taps = new_meter_taps(3, 0);
    s.taps.set_latest(2);
    return s;
}

void transient_prepare(TransientState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

// Only signal memory is cleared; the sample rate and the attack and sustain amounts survive, so
// processing can go on at once.
void transient_reset(TransientState& s) noexcept {
    s.fast_env = s.slow_env = s.hold_env = 0.0f;
    s.shaper_gain_db = 0.0f;
}

BuiltinPtr new_transient() {
    return box_state<TransientState, transient_prepare, transient_apply_params, transient_process, transient_reset>(
        new_transient_state());
}

}  // namespace quelvor
