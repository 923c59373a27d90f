/*
 * Creates, prepares and resets the tube equaliser state and boxes it as a built-in. Prepare sets
 * the glide speeds and the fixed high-pass, then forces a first design of the four sections.
 */
#include "dsp/tubeeq/tubeeq.h"

#include <cmath>
#include <limits>

#include "dsp/common/state_builtin.h"

namespace quelvor {

TubeEqState new_tubeeq_state() {
    TubeEqState s;
    s.taps = new_meter_taps(0, 2);
    // NaN marks a state whose sections were never designed; tubeeq_apply_params tests for it.
    for (float& d : s.designed) d = std::numeric_limits<float>::quiet_NaN();
    return s;
}

void tubeeq_prepare(TubeEqState& s, float r) noexcept {
    s.sample_rate = r;
    // The equaliser values step once per 32 frames, so their 25 ms constant is counted in steps:
    // 37.5 of them at 48 kHz.
    const float step_coeff = 1.0f - std::exp(-1.0f / (0.025f * r / 32.0f));
    for (int i = 0; i < 8; ++i) s.values[i].coeff = step_coeff;
    // Drive and output step on every frame, hence no division by 32.
    s.values[k_tube_drive].coeff = s.values[k_tube_output].coeff = 1.0f - std::exp(-1.0f / (0.02f * r));
    const float w = 2.0f * 3.14159265358979323846f * 10.0f / r;
    const float alpha = std::sin(w) / 1.414f, c = std::cos(w), a0 = 1.0f + alpha;
    BiquadCoefficients hp{(1.0f + c) / 2.0f / a0, -(1.0f + c) / a0, (1.0f + c) / 2.0f / a0, -2.0f * c / a0,
                          (1.0f - alpha) / a0};
    s.left.dc_hp.set(hp);
    s.right.dc_hp.set(hp);
    s.taps.set_rate(r);
    tubeeq_design_step(s, true);
}

// Clears the filters only; the smoothed values and the designed record stay.
void tubeeq_reset(TubeEqState& s) noexcept {
    for (TubeEqChannel* c : {&s.left, &s.right})
        for (BiquadSection* b : {&c->low_boost, &c->low_cut, &c->high_boost, &c->high_cut, &c->dc_hp}) b->clear();
}

BuiltinPtr new_tubeeq() {
    return box_state<TubeEqState, tubeeq_prepare, tubeeq_apply_params, tubeeq_process, tubeeq_reset>(
        new_tubeeq_state());
}

}  // namespace quelvor
