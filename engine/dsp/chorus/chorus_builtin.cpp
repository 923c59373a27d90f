/*
 * Builds, sizes and clears the chorus state, and boxes it with its functions as the built-in.
 */
#include <cmath>

#include "dsp/chorus/chorus.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

ChorusState new_chorus_state() { return ChorusState{}; }

void chorus_prepare(ChorusState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    // A tenth of a second: 4800 samples at 48 kHz. Length 0 leaves the lines empty, and
    // chorus_process then returns without touching the audio.
    double n = std::floor(0.1 * static_cast<double>(sample_rate));
    std::size_t len = n > 0.0 ? static_cast<std::size_t>(n) : 0;
    s.line_left.assign(len, 0.0f);
    s.line_right.assign(len, 0.0f);
    s.write_pos = 0;
    s.taps.set_rate(sample_rate);
}

void chorus_reset(ChorusState& s) noexcept {
    for (float& v : s.line_left) v = 0.0f;
    for (float& v : s.line_right) v = 0.0f;
}

BuiltinPtr new_chorus() { return box_state<ChorusState, chorus_prepare, chorus_apply_params, chorus_process, chorus_reset>(new_chorus_state()); }

}  // namespace quelvor
