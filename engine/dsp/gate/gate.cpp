/*
 * Creates, prepares and resets the gate and boxes it as a built-in. gate_apply_params uses the
 * stored sample rate, so parameters must be applied again after a prepare.
 */
#include "dsp/gate/gate.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

GateState new_gate_state() {
    GateState s;
    s.taps = new_meter_taps(3, 0);
    return s;
}

void gate_prepare(GateState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

// Starts fully open with no hold, so a quiet first frame begins to close at once.
void gate_reset(GateState& s) noexcept {
    s.gain = 1.0f;
    s.hold_left = 0;
}

BuiltinPtr new_gate() {
    return box_state<GateState, gate_prepare, gate_apply_params, gate_process, gate_reset>(new_gate_state());
}

}  // namespace quelvor
