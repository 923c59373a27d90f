/*
 * Turns a parameter map into smoother targets and plain LFO settings. A key absent from the map
 * goes back to its default, so callers pass the full set each time.
 */
#include "dsp/common/param_read.h"
#include "dsp/flanger/flanger.h"

namespace quelvor {

void flanger_apply_params(FlangerState& s, const ParamMap& map) noexcept {
    s.rate_hz = param_float_or(map, "rate_hz", 0.25);
    s.sync = param_float_or(map, "sync", 0.0);
    s.through_zero_on = param_switch(param_or(map, "through_zero", 0.0));
    s.through_zero.set(s.through_zero_on ? 1.0f : 0.0f);
    s.delay_ms.set(param_float_or(map, "delay_ms", 2.5));
    s.depth.set(param_float_or(map, "depth", 0.8));
    s.feedback.set(param_float_or(map, "feedback", 0.5));
    // Degrees become cycles, ready to add to the LFO phase: 90 gives 0.25.
    s.spread.set(param_float_or(map, "spread", 0.0) / 360.0f);
    s.mix.set(param_float_or(map, "mix", 0.5));
}

}  // namespace quelvor
