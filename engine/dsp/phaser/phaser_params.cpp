/*
 * Copies the parameter map into the state, with a fallback for each setting; a new stage count
 * also starts a crossfade.
 */
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/phaser/phaser.h"

namespace quelvor {

void phaser_apply_params(PhaserState& s, const ParamMap& map) noexcept {
    float v = param_float_or(map, "stages", 6.0);
    float r = std::round(v);
    // The negated test sends NaN to 2 as well, so it never reaches the cast; 7.6 gives 8 and 13
    // stops at 12.
    std::uint32_t n = !(r >= 3.0f) ? 2u : (r > 12.0f ? 12u : static_cast<std::uint32_t>(r));
    if (n != s.stages) {
        s.previous_stages = s.stages;
        s.stages = n;
        s.crossfade = 1.0f;
    }
    s.rate_hz = param_float_or(map, "rate_hz", 0.4);
    s.sync = param_float_or(map, "sync", 0.0);
    s.depth.set(param_float_or(map, "depth", 0.7));
    s.feedback.set(param_float_or(map, "feedback", 0.3));
    s.center_hz.set(param_float_or(map, "center_hz", 800.0));
    // Degrees become cycles: 90 is stored as 0.25.
    s.spread.set(param_float_or(map, "spread", 90.0) / 360.0f);
    s.mix.set(param_float_or(map, "mix", 0.5));
}

}  // namespace quelvor
