/*
 * Builds the halftime state and returns it to a blank start, then boxes it with its callbacks for
 * the host. A rate change and a reset both end in restart, which forgets the recording, window and
 * fade but leaves the parameters alone.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/state_builtin.h"
#include "dsp/halftime/halftime.h"

namespace quelvor {

namespace {

void restart(HalftimeState& s) {
    // Equal counts mean nothing is recorded yet. Starting well above zero keeps the unsigned
    // subtraction in read_ring from wrapping.
    s.write_count = s.record_start = 2 * s.ring.length();
    s.window_index = HalftimeState::no_window;
    s.running = false;
    s.xfade_left = 0;
    s.expected_pos = HalftimeState::no_position;
    s.free_beats = 0.0;
}

}  // namespace

HalftimeState new_halftime_state() {
    HalftimeState s;
    halftime_set_sample_rate(s, 48000.0f);
    return s;
}

void halftime_set_sample_rate(HalftimeState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    resize_stereo_ring(s.ring, samples_for(6.0, sample_rate));
    s.taps.set_rate(sample_rate);
    s.wet_coef = 1.0f - std::exp(-1.0f / std::max(0.005f * sample_rate, 1.0f));
    // Has to follow the resize, because restart derives its counts from the ring length.
    restart(s);
}

void halftime_reset(HalftimeState& s) noexcept {
    s.ring.clear();
    restart(s);
}

BuiltinPtr new_halftime() { return box_state<HalftimeState, halftime_set_sample_rate, halftime_apply_params, halftime_process, halftime_reset>(
        new_halftime_state()); }

}  // namespace quelvor
