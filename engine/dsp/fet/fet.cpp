/*
 * Creates, prepares and resets the compressor state and binds it to the processing functions as a
 * builtin. A new state is usable at its default rate; fet_prepare then adapts everything that
 * depends on the sample rate, and the next parameter update jumps straight to its targets.
 */
#include "dsp/fet/fet.h"

#include "dsp/common/dynamics_util.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

void fet_update_times(FetState& s) noexcept {
    // Microseconds to milliseconds: 200 becomes 0.2. The "all" attack is then 2.5 * 0.2 + 0.15 =
    // 0.65 ms.
    float a = s.attack_us * 0.001f;
    float r = s.release_ms;
    s.attack_coef = ms_coeff(a, s.sample_rate);
    s.release_coef = ms_coeff(r, s.sample_rate);
    s.all_attack_coef = ms_coeff(2.5f * a + 0.15f, s.sample_rate);
    s.all_release_coef = ms_coeff(0.55f * r, s.sample_rate);
}

FetState new_fet_state() {
    FetState s;
    s.taps = new_meter_taps(3, 0);
    s.dc[0].design(s.sample_rate);
    s.dc[1].design(s.sample_rate);
    fet_update_times(s);
    return s;
}

void fet_prepare(FetState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    float c = one_pole_coeff(0.02f, sample_rate);
    for (SteppedSmoother* p : {&s.input_gain, &s.output_gain, &s.mix, &s.slope, &s.knee_db, &s.all}) p->coeff = c;
    s.taps.set_rate(sample_rate);
    // Makes the next fet_apply_params snap the smoothers instead of gliding.
    s.primed = false;
    for (DcBlocker& d : s.dc) {
        d.design(sample_rate);
        d.clear();
    }
    fet_update_times(s);
}

// Clears only the signal history; smoothers and time coefficients stay.
void fet_reset(FetState& s) noexcept {
    s.envelope = 0.0f;
    s.dc[0].clear();
    s.dc[1].clear();
}

BuiltinPtr new_fet() {
    return box_state<FetState, fet_prepare, fet_apply_params, fet_process, fet_reset>(new_fet_state());
}

}  // namespace quelvor
