/*
 * Turns a parameter map into smoothing targets, plain settings and output filter coefficients.
 * Sizes and levels glide to their targets in space_process, which also fades over to a changed
 * pending_algo.
 */
#include "dsp/common/param_read.h"
#include "dsp/space/reverb.h"

namespace quelvor {

void space_apply_params(ReverbState& s, const ParamMap& map) noexcept {
    // An absent algo is classic: callers that build their own maps rely on it.
    s.pending_algo = static_cast<std::uint64_t>(param_choice(param_float_or(map, "algo", 0.0), 0, 5));
    // Before the first processed block there is no tail to fade out, so the algorithm switches at
    // once.
    if (!s.started) s.algo = s.pending_algo;
    s.size.set(param_float_or(map, "size", 0.6));
    s.damping = param_float_or(map, "damping", 0.4);
    float decay = param_float_or(map, "decay_s", 1.8);
    // network_targets divides by decay_s; the floor keeps it above zero, and NaN fails the
    // comparison and becomes 0.05 too.
    s.decay_s = decay > 0.05f ? decay : 0.05f;
    s.predelay_ms = param_float_or(map, "predelay_ms", 20.0);
    s.predelay_sync = param_float_or(map, "predelay_sync", 0.0);
    s.width.set(param_float_or(map, "width", 1.0));
    s.mix.set(param_float_or(map, "mix", 0.2));
    s.mod_depth.set(param_float_or(map, "mod_depth", 0.3));
    s.mod_rate = param_float_or(map, "mod_rate", 0.6);
    s.early.set(param_float_or(map, "early", 0.5));
    s.duck.set(param_float_or(map, "duck", 0.0));
    float high_cut = param_float_or(map, "high_cut", 20000.0);
    s.low_pass_on = high_cut < 19990.0f;
    // alpha = sin(w) / 1.414, that is Q 0.707.
    BiquadCoefficients lp = design_biquad(BiquadKind::LowPass, s.sample_rate, high_cut, 0.707f, 0.0f);
    // Both designs use s.sample_rate, so set the rate before applying parameters.
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, s.sample_rate, param_float_or(map, "low_cut", 200.0), 0.707f, 0.0f);
    for (int i = 0; i < 2; ++i) {
        s.low_pass[i].set(lp);
        s.high_pass[i].set(hp);
    }
}

}  // namespace quelvor
