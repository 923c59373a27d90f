/*
 * Creates the synth state and boxes it with its prepare, parameter, process and reset functions as
 * one builtin.
 */
#include "dsp/synth/synth.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

BasicSynthState new_synth_state() {
    BasicSynthState s;
    s.taps = new_meter_taps(0, 1);
    return s;
}

void synth_prepare(BasicSynthState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

// Clearing stage and envelope is enough to silence a voice: idle voices are not rendered, and
// note_on restarts phase and filter.
void synth_reset(BasicSynthState& s) noexcept {
    for (SynthVoice& v : s.voices) {
        v.stage = k_stage_idle;
        v.env = 0.0f;
    }
}

BuiltinPtr new_synth() {
    return box_state<BasicSynthState, synth_prepare, synth_apply_params, synth_process, synth_reset>(new_synth_state());
}

}  // namespace quelvor
