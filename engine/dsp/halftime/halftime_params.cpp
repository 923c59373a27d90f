/*
 * Turns the parameter map into settings within fixed ranges. The recording, window and crossfade
 * are not touched, so playback carries on through a change.
 */
#include <algorithm>

#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/halftime/halftime.h"

namespace quelvor {

namespace {

// The negated test also catches NaN, which fails every comparison and so becomes lo.
double clamp_double(double v, double lo, double hi) { return !(v >= lo) ? lo : std::min(v, hi); }

}  // namespace

void halftime_apply_params(HalftimeState& s, const ParamMap& map) noexcept {
    s.mode = static_cast<std::uint8_t>(param_choice(param_or(map, "mode", 0.0), 0, 3));
    // The lower bound matters: halftime_process and halftime_replay both divide by length_beats.
    s.length_beats = clamp_double(param_or(map, "length_beats", 4.0), 0.25, 8.0);
    s.slice_beats = clamp_double(param_or(map, "slice_beats", 0.25), 0.0625, 2.0);
    s.active = param_switch(param_or(map, "active", 1.0));
    s.pattern = static_cast<std::uint32_t>(param_choice(param_or(map, "pattern", 255.0), 0, 255));
    s.mix = clamp_param(param_float_or(map, "mix", 1.0), 0.0f, 1.0f);
    s.smooth_ms = clamp_param(param_float_or(map, "smooth_ms", 4.0), 1.0f, 20.0f);
}

}  // namespace quelvor
