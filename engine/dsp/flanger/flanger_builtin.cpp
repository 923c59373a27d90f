/*
 * Creates, sizes and clears the flanger's state and boxes it as a built-in. Preparing allocates
 * the delay lines, while a reset only zeroes them in place; both end in settle, so playback starts
 * from the same point.
 */
#include <cmath>

#include "dsp/common/state_builtin.h"
#include "dsp/flanger/flanger.h"

namespace quelvor {

namespace {

// Leaves the lines alone, so callers zero them first. Smoothers jump to their targets rather than
// glide after a restart.
void settle(FlangerState& s) {
    s.write_pos = 0;
    s.feedback_left = s.feedback_right = 0.0f;
    s.lfo = LfoState{};
    for (SmoothedParam* p : {&s.through_zero, &s.delay_ms, &s.depth, &s.feedback, &s.spread, &s.mix}) p->value = p->target;
}

}  // namespace

FlangerState new_flanger() { return FlangerState{}; }

void flanger_prepare(FlangerState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    double n = std::floor(0.03 * static_cast<double>(sample_rate));
    // At 48 kHz this is 1440 + 4 = 1444 samples. The 4 also keeps the line non-empty when the rate
    // is zero, negative or NaN.
    std::size_t len = (n > 0.0 ? static_cast<std::size_t>(n) : 0) + 4;
    s.line_left.assign(len, 0.0f);
    s.line_right.assign(len, 0.0f);
    float c = one_pole_coeff(0.025f, sample_rate);
    for (SmoothedParam* p : {&s.through_zero, &s.delay_ms, &s.depth, &s.feedback, &s.spread, &s.mix}) p->coeff = c;
    s.taps.set_rate(sample_rate);
    settle(s);
}

void flanger_reset(FlangerState& s) noexcept {
    for (float& v : s.line_left) v = 0.0f;
    for (float& v : s.line_right) v = 0.0f;
    settle(s);
}

std::uint32_t flanger_latency(const FlangerState& s) noexcept {
    // Reads the switch, not its smoother, so the figure changes at once while the sound still
    // glides.
    if (!s.through_zero_on) return 0;
    return static_cast<std::uint32_t>(std::lround(0.01f * s.sample_rate));
}

BuiltinPtr box_flanger(FlangerState state) { return box_state<FlangerState, flanger_prepare, flanger_apply_params, flanger_process, flanger_reset, flanger_latency>(
        std::move(state)); }

}  // namespace quelvor
