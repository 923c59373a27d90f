/*
 * Turns the parameter map into smoother targets and time coefficients. Missing values fall back to
 * defaults, and the mix and times are clamped. The audio loop then glides to the targets, except
 * after a prepare, when they apply at once.
 */
#include <algorithm>

#include "dsp/common/dynamics_util.h"
#include "dsp/common/snap_stepped_param.h"
#include "dsp/fet/fet.h"

namespace quelvor {

void fet_apply_params(FetState& s, const ParamMap& params) noexcept {
    static constexpr float knees[] = {6.0f, 4.0f, 3.0f, 2.0f};
    s.input_gain.target = gain_of_db(param_float_or(params, "input_db", 6.0f));
    s.output_gain.target = gain_of_db(param_float_or(params, "output_db", 0.0f));
    s.mix.target = std::clamp(param_float_or(params, "mix", 1.0f), 0.0f, 1.0f);
    // One step picks both slope and knee, so knees needs an entry for every ratio. Ratio 4 gives a
    // slope of 0.75.
    std::size_t step = nearest_step_index(k_fet_ratios, param_float_or(params, "ratio", 4.0f));
    s.slope.target = 1.0f - 1.0f / static_cast<float>(k_fet_ratios[step]);
    s.knee_db.target = knees[step];
    s.all.target = param_float_or(params, "all", 0.0f) > 0.5f ? 1.0f : 0.0f;
    s.attack_us = std::clamp(param_float_or(params, "attack_us", 200.0f), 20.0f, 800.0f);
    s.release_ms = std::clamp(param_float_or(params, "release_ms", 250.0f), 50.0f, 1100.0f);
    fet_update_times(s);
    if (!s.primed) {
        for (SteppedSmoother* p : {&s.input_gain, &s.output_gain, &s.mix, &s.slope, &s.knee_db, &s.all}) p->prime();
        s.primed = true;
    }
}

}  // namespace quelvor
