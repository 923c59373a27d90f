/*
 * Turns a parameter map into smoother targets, envelope coefficients and the key filter design,
 * snapping ratio, attack and release to the nearest entry of their tables.
 */
#include <algorithm>
#include <cmath>

#include "dsp/buscomp/buscomp.h"
#include "dsp/common/dynamics_util.h"
#include "dsp/common/snap_stepped_param.h"

namespace quelvor {

void buscomp_apply_params(BusCompState& s, const ParamMap& params) noexcept {
    const float rate = s.sample_rate;
    s.threshold_db.target = param_float_or(params, "threshold_db", -10.0f);
    auto ratio = static_cast<float>(k_buscomp_ratios[nearest_step_index(k_buscomp_ratios, param_float_or(params, "ratio", 4.0f))]);
    // Reduction per decibel over the threshold: ratio 4 gives 0.75, ratio 10 gives 0.9.
    s.slope.target = 1.0f - 1.0f / ratio;
    s.makeup.target = gain_of_db(param_float_or(params, "makeup_db", 0.0f));
    s.mix.target = std::clamp(param_float_or(params, "mix", 1.0f), 0.0f, 1.0f);
    auto attack_ms = static_cast<float>(
        k_buscomp_attacks_ms[nearest_step_index(k_buscomp_attacks_ms, param_float_or(params, "attack_ms", 10.0f))]);
    s.attack_coef = ms_coeff(attack_ms, rate);
    auto release_s = static_cast<float>(
        k_buscomp_releases_s[nearest_step_index(k_buscomp_releases_s, param_float_or(params, "release_s", 0.6f))]);
    s.release_coef = ms_coeff(release_s * 1000.0f, rate);
    bool auto_release = param_float_or(params, "auto_release", 1.0f) > 0.5f;
    // Without auto release only fast_env sets the reduction, so it takes over the larger envelope:
    // fast 2 and slow 5 continue from 5 instead of dropping to 2. Must run before the flag is
    // overwritten.
    if (s.auto_release && !auto_release) s.fast_env = std::max(s.fast_env, s.slow_env);
    s.auto_release = auto_release;
    float hpf = param_float_or(params, "sc_hpf_hz", 20.0f);
    if (std::fabs(hpf - s.hpf_hz) > 0.001f) {
        s.hpf_hz = hpf;
        // The default 20 Hz stays under this limit, so the detector then reads the unfiltered key.
        s.hpf_on = hpf > 20.5f;
        BiquadCoefficients c = design_biquad(BiquadKind::HighPass, rate, hpf, 0.707f, 0.0f);
        s.key_filter[0].set(c);
        s.key_filter[1].set(c);
    }
    if (!s.primed) {
        for (SteppedSmoother* p : {&s.threshold_db, &s.slope, &s.makeup, &s.mix}) p->prime();
        s.primed = true;
    }
}

}  // namespace quelvor
