#include <algorithm>
#include <cmath>

#include "dsp/common/state_builtin.h"
#include "dsp/halftime/halftime.h"

namespace quelvor {

namespace {

void restart(HalftimeState& s) {
    s.write_count = s.record_start = 2 * (s.ring_mask + 1);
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
    double wanted = 6.0 * static_cast<double>(sample_rate);
    std::uint64_t n = wanted > 1.0 ? static_cast<std::uint64_t>(wanted) : 1;
    std::uint64_t len = 1;
    while (len < n) len <<= 1;
    s.ring_left.assign(len, 0.0f);
    s.ring_right.assign(len, 0.0f);
    s.ring_mask = len - 1;
    s.taps.set_rate(sample_rate);
    s.wet_coef = 1.0f - std::exp(-1.0f / std::max(0.005f * sample_rate, 1.0f));
    restart(s);
}

void halftime_reset(HalftimeState& s) noexcept {
    for (float& v : s.ring_left) v = 0.0f;
    for (float& v : s.ring_right) v = 0.0f;
    restart(s);
}

BuiltinPtr new_halftime() { return box_state<HalftimeState, halftime_set_sample_rate, halftime_apply_params, halftime_process, halftime_reset>(
        new_halftime_state()); }

}  // namespace quelvor
