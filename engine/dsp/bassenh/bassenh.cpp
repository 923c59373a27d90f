/*
 * Builds, prepares and clears the bass enhancer's state, and boxes it with its callbacks as a
 * built-in.
 */
#include "dsp/bassenh/bassenh.h"

#include <cmath>
#include <limits>

#include "dsp/common/state_builtin.h"

namespace quelvor {

BassEnhancerState new_bassenh_state() {
    BassEnhancerState s;
    s.taps = new_meter_taps(0, 3);
    s.designed = std::numeric_limits<float>::quiet_NaN();
    return s;
}

void bassenh_prepare(BassEnhancerState& s, float r) noexcept {
    s.sample_rate = r;
    // Processing steps the crossover once per 32 frames, so its 30 ms constant is counted in
    // chunks: 45 of them at 48 kHz.
    s.crossover.coeff = 1.0f - std::exp(-1.0f / (0.03f * r / 32.0f));
    const float per_frame = 1.0f - std::exp(-1.0f / (0.02f * r));
    s.harmonics.coeff = s.bass_gain.coeff = s.output_gain.coeff = per_frame;
    // Stays NaN past the design below, so the first processed chunk designs again at its own
    // glided value.
    s.designed = std::numeric_limits<float>::quiet_NaN();
    bassenh_design(s, s.crossover.value > 0.0f ? s.crossover.value : 100.0f);
    s.taps.set_rate(r);
}

void bassenh_reset(BassEnhancerState& s) noexcept {
    for (BiquadSection* group : {s.left_low, s.left_high, s.right_low, s.right_high, s.harm_hp, s.harm_lp}) {
        group[0].clear();
        group[1].clear();
    }
    s.envelope = 0.0f;
}

BuiltinPtr new_bassenh() {
    return box_state<BassEnhancerState, bassenh_prepare, bassenh_apply_params, bassenh_process, bassenh_reset>(
        new_bassenh_state());
}

}  // namespace quelvor
