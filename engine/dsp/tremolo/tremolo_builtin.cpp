/*
 * Builds, prepares and resets the tremolo state, and boxes those functions with the parameter and
 * process ones into the built-in.
 */
#include "dsp/common/state_builtin.h"
#include "dsp/tremolo/tremolo.h"

namespace quelvor {

namespace {

// Drops every glide in progress: gains return to one, the LFO starts afresh and the smoothers land
// on their targets.
void settle(TremoloState& s) {
    s.gain_left = s.gain_right = 1.0f;
    s.lfo = LfoState{};
    for (SmoothedParam* p : {&s.depth, &s.phase_offset, &s.mix}) p->value = p->target;
}

}  // namespace

TremoloState new_tremolo_state() { return TremoloState{}; }

void tremolo_prepare(TremoloState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    float c = one_pole_coeff(0.015f, sample_rate);
    for (SmoothedParam* p : {&s.depth, &s.phase_offset, &s.mix}) p->coeff = c;
    s.taps.set_rate(sample_rate);
    settle(s);
}

void tremolo_reset(TremoloState& s) noexcept { settle(s); }

BuiltinPtr new_tremolo() { return box_state<TremoloState, tremolo_prepare, tremolo_apply_params, tremolo_process, tremolo_reset>(new_tremolo_state()); }

}  // namespace quelvor
