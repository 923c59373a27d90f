#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/buscomp/buscomp.h"
#include "dsp/common/dynamics_util.h"

namespace quelvor {

namespace {

inline void follow(float& env, float target, float up, float down) noexcept {
    float c = target > env ? up : down;
    env = (env - target) * c + target;
    if (env < 1e-6f) env = 0.0f;
}

}  // namespace

void buscomp_process(BusCompState& s, std::span<float> left, std::span<float> right,
                     const ProcessContext& ctx) noexcept {
    const std::size_t frames = left.size();
    const bool keyed = sidechain_covers(ctx, frames);
    MeterTaps& taps = s.taps;
    const float* key_l = keyed ? ctx.sidechain->first.data() : left.data();
    const float* key_r = keyed ? ctx.sidechain->second.data() : right.data();
    float reduction = s.auto_release ? std::max(s.fast_env, s.slow_env) : s.fast_env;
    // A key level under this one lies more than the knee's half (1.5 dB, and
    // 0.01 dB to spare for the logarithm's rounding) below the threshold: its
    // target is 0 whatever its decibels, so they are not worked out.
    float quiet_for = std::numeric_limits<float>::quiet_NaN(), quiet_below = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        float threshold = s.threshold_db.step();
        float slope = s.slope.step();
        float makeup = s.makeup.step();
        float mix = s.mix.step();
        float xl = left[i], xr = right[i];
        taps.feed(0, peak_of(xl, xr));
        float kl = key_l[i], kr = key_r[i];
        float fl = s.key_filter[0].process(kl);
        float fr = s.key_filter[1].process(kr);
        float d = s.hpf_on ? peak_of(fl, fr) : peak_of(kl, kr);
        taps.feed(3, keyed ? d : 0.0f);
        if (threshold != quiet_for) {
            quiet_for = threshold;
            quiet_below = static_cast<float>(std::pow(10.0, (static_cast<double>(threshold) - 1.51) / 20.0));
        }
        float target = 0.0f;
        if (!((d > 1e-9f ? d : 1e-9f) < quiet_below)) {
            float over = db_of(d) - threshold;
            if (std::fabs(over) <= 1.5f)
                target = slope * (over + 1.5f) * (over + 1.5f) / 6.0f;
            else
                target = over > 0.0f ? slope * over : 0.0f;
        }
        if (s.auto_release) {
            follow(s.fast_env, target, s.attack_coef, s.fast_release_coef);
            follow(s.slow_env, target, s.slow_attack_coef, s.slow_release_coef);
            reduction = std::max(s.fast_env, s.slow_env);
        } else {
            follow(s.fast_env, target, s.attack_coef, s.release_coef);
            s.slow_env = std::min(s.slow_env, s.fast_env);
            reduction = s.fast_env;
        }
        float g = gain_of_db(-reduction) * makeup;
        float yl = xl + (xl * g - xl) * mix;
        float yr = xr + (xr * g - xr) * mix;
        left[i] = yl;
        right[i] = yr;
        taps.feed(1, peak_of(yl, yr));
        taps.feed(2, reduction);
    }
    flush_biquad_state(s.key_filter[0]);
    flush_biquad_state(s.key_filter[1]);
    taps.set_readout(0, reduction);
    taps.set_readout(1, keyed ? 1.0f : 0.0f);
    taps.set_readout(2, s.auto_release ? s.slow_env : 0.0f);
}

}  // namespace quelvor
