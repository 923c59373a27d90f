/*
 * Sizes the delay lines for a sample rate and returns the echo to silence. echo_prepare has to run
 * first, as echo_process does nothing while the lines are empty; echo_reset then works in place
 * and keeps their length.
 */
#include <cmath>
#include <limits>

#include "dsp/echo/echo.h"

namespace quelvor {

namespace {

std::size_t line_length(float sample_rate) {
    double n = 4.5 * static_cast<double>(sample_rate);
    // The negated test also catches NaN, whose cast, like that of an oversized value, is
    // undefined. 48 kHz gives 216000 samples.
    if (!(n > 0.0)) return 0;
    if (n >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(n);
}

template <class F>
void each_smoother(EchoState& s, F f) {
    for (SmoothedParam* p : {&s.feedback, &s.mix, &s.feel, &s.saturation, &s.wobble, &s.duck, &s.width}) f(*p);
}

}  // namespace

void echo_prepare(EchoState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    std::size_t len = line_length(sample_rate);
    for (auto* line : {&s.line_a_left, &s.line_b_left, &s.line_a_right, &s.line_b_right}) line->assign(len, 0.0f);
    s.write_pos = 0;
    s.glide = 1.0f - std::exp(-1.0f / (2000.0f * sample_rate / 48000.0f));
    s.fade_step = 1.0f / (0.05f * sample_rate);
    s.fade = 1.0f;
    s.ducking.prepare(sample_rate);
    // Makes echo_process clear and redesign the tone filter for the new rate, if the style has
    // one.
    s.tone_hz = 0.0f;
    float c = one_pole_coeff(0.03f, sample_rate);
    each_smoother(s, [c](SmoothedParam& p) { p.coeff = c; });
    s.taps.set_rate(sample_rate);
}

void echo_reset(EchoState& s) noexcept {
    for (auto* line : {&s.line_a_left, &s.line_b_left, &s.line_a_right, &s.line_b_right})
        for (float& v : *line) v = 0.0f;
    for (int i = 0; i < 4; ++i) {
        s.high_pass[i].clear();
        s.low_pass[i].clear();
        s.tone[i].clear();
    }
    s.ducking.clear();
    // Zero makes the next block start at its target delay instead of gliding there.
    s.delay = 0.0;
    s.fade = 1.0f;
    s.write_pos = 0;
    s.wow_phase = s.flutter_phase = 0.0f;
    each_smoother(s, [](SmoothedParam& p) { p.value = p.target; });
}

}  // namespace quelvor
