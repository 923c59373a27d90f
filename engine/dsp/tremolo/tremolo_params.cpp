/*
 * Turns the parameter map into tremolo state; a key that is absent falls back to its default
 * instead of keeping the earlier value.
 */
#include "dsp/common/param_read.h"
#include "dsp/tremolo/tremolo.h"

namespace quelvor {

void tremolo_apply_params(TremoloState& s, const ParamMap& map) noexcept {
    s.rate_hz = param_float_or(map, "rate_hz", 4.0);
    s.sync = param_float_or(map, "sync", 0.0);
    s.shape = static_cast<std::uint32_t>(param_choice(param_float_or(map, "shape", 0.0), 0, 3));
    s.depth.set(param_float_or(map, "depth", 0.6));
    // Degrees become cycles: 90 gives 0.25.
    s.phase_offset.set(param_float_or(map, "phase", 0.0) / 360.0f);
    s.mix.set(param_float_or(map, "mix", 1.0));
    // Even 0 ms rounds the square's corners a little.
    float ms = param_float_or(map, "smooth_ms", 2.0);
    // Depends on the sample rate, so tremolo_prepare has to run first.
    s.smooth_coefficient = one_pole_coeff((ms > 0.05f ? ms : 0.05f) * 0.001f, s.sample_rate);
}

}  // namespace quelvor
