/*
 * Turns a parameter map into the echo's settings and loop filters. Call it after echo_prepare,
 * since the cuts are designed for the stored sample rate; the tone filter is left to echo_process.
 */
#include "dsp/common/param_read.h"
#include "dsp/echo/echo.h"

namespace quelvor {

void echo_apply_params(EchoState& s, const ParamMap& map) noexcept {
    s.time_ms = param_float_or(map, "time_ms", 350.0);
    s.sync = param_float_or(map, "sync", 0.0);
    s.feedback.set(param_float_or(map, "feedback", 0.35));
    s.ping_pong = param_switch(param_or(map, "ping_pong", 0.0));
    s.mix.set(param_float_or(map, "mix", 0.25));
    s.style = static_cast<std::uint64_t>(param_choice(param_float_or(map, "style", 0.0), 0, 4));
    // Percent to fraction: 20 puts the two taps at 1.2 and 0.8 times the delay.
    s.feel.set(param_float_or(map, "feel", 0.0) / 100.0f);
    s.saturation.set(param_float_or(map, "saturation", 0.0));
    s.wobble.set(param_float_or(map, "wobble", 0.0));
    s.duck.set(param_float_or(map, "duck", 0.0));
    s.width.set(param_float_or(map, "width", 1.0));
    // Indexes the seven entries of k_heads unchecked, so it has to stay within 0 to 6.
    s.heads = static_cast<std::uint64_t>(param_choice(param_float_or(map, "heads", 6.0), 0, 6));
    // alpha = sin(w) / 1.414, that is Q 0.707.
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, s.sample_rate, param_float_or(map, "low_cut", 150.0), 0.707f, 0.0f);
    BiquadCoefficients lp = design_biquad(BiquadKind::LowPass, s.sample_rate, param_float_or(map, "high_cut", 7000.0), 0.707f, 0.0f);
    for (int i = 0; i < 4; ++i) {
        s.high_pass[i].set(hp);
        s.low_pass[i].set(lp);
    }
}

}  // namespace quelvor
