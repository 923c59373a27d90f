/*
 * Sets the phaser's smoothing and clears its running state, and boxes its functions as a built-in.
 * Prepare and reset both end in settle, which keeps the stage counts and parameter targets.
 */
#include "dsp/common/state_builtin.h"
#include "dsp/phaser/phaser.h"

namespace quelvor {

namespace {

void settle(PhaserState& s) {
    s.crossfade = 0.0f;
    s.lfo = LfoState{};
    for (auto& st : s.stages_left) st = AllpassStage{};
    for (auto& st : s.stages_right) st = AllpassStage{};
    s.feedback_left = s.feedback_right = 0.0f;
    // Smoothed values jump to their targets, so the next block starts at the current settings
    // instead of finishing an old glide.
    for (SmoothedParam* p : {&s.depth, &s.feedback, &s.center_hz, &s.spread, &s.mix}) p->value = p->target;
}

}  // namespace

void phaser_prepare(PhaserState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    float c = one_pole_coeff(0.02f, sample_rate);
    for (SmoothedParam* p : {&s.depth, &s.feedback, &s.center_hz, &s.spread, &s.mix}) p->coeff = c;
    s.taps.set_rate(sample_rate);
    settle(s);
}

void phaser_reset(PhaserState& s) noexcept { settle(s); }

BuiltinPtr new_phaser() { return box_state<PhaserState, phaser_prepare, phaser_apply_params, phaser_process, phaser_reset>(PhaserState{}); }

}  // namespace quelvor
