/*
 * Copies the five chorus parameters straight into the state, unsmoothed and with a default for
 * each, so the next processed block uses them in full.
 */
#include "dsp/chorus/chorus.h"
#include "dsp/common/param_read.h"

namespace quelvor {

void chorus_apply_params(ChorusState& s, const ParamMap& map) noexcept {
    s.rate_hz = param_float_or(map, "rate_hz", 0.8);
    s.depth_ms = param_float_or(map, "depth_ms", 3.0);
    s.delay_ms = param_float_or(map, "delay_ms", 12.0);
    s.feedback = param_float_or(map, "feedback", 0.0);
    s.mix = param_float_or(map, "mix", 0.4);
}

}  // namespace quelvor
