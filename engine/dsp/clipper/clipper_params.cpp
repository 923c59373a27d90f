/*
 * Sets the smoother targets from the parameter map; clipper_process glides towards them frame by
 * frame. The first call after creation or prepare jumps there instead.
 */
#include <algorithm>

#include "dsp/clipper/clipper.h"
#include "dsp/common/dynamics_util.h"

namespace quelvor {

void clipper_apply_params(ClipperState& s, const ParamMap& params) noexcept {
    s.input_gain.target = gain_of_db(param_float_or(params, "input_db", 0.0f));
    s.output_gain.target = gain_of_db(param_float_or(params, "output_db", 0.0f));
    // The ceiling cannot go above 0 dB, a linear 1.0.
    s.ceiling.target = gain_of_db(std::min(param_float_or(params, "ceiling_db", -1.0f), 0.0f));
    s.shape.target = std::clamp(param_float_or(params, "shape", 0.3f), 0.0f, 1.0f);
    // A switch at 0.5, but smoothed like the rest, so it crossfades.
    s.delta.target = param_float_or(params, "delta", 0.0f) > 0.5f ? 1.0f : 0.0f;
    if (!s.primed) {
        for (SteppedSmoother* p : {&s.input_gain, &s.output_gain, &s.ceiling, &s.shape, &s.delta}) p->prime();
        s.primed = true;
    }
}

}  // namespace quelvor
