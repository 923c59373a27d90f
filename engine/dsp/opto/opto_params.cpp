/*
 * Turns the parameter map into targets for the per-sample smoothers. The first call also primes
 * them; later calls only move the targets and leave the glide to opto_process.
 */
#include <algorithm>

#include "dsp/common/dynamics_util.h"
#include "dsp/opto/opto.h"

namespace quelvor {

void opto_apply_params(OptoState& s, const ParamMap& params) noexcept {
    float p = std::clamp(param_float_or(params, "peak_reduction", 0.4f), 0.0f, 1.0f);
    // p lowers the threshold from 6 dB to -46 dB; 0.4 gives -14.8.
    s.threshold_db.target = 6.0f - 52.0f * p;
    s.makeup.target = gain_of_db(param_float_or(params, "gain_db", 0.0f));
    s.mix.target = std::clamp(param_float_or(params, "mix", 1.0f), 0.0f, 1.0f);
    s.warmth.target = std::clamp(param_float_or(params, "warmth", 0.3f), 0.0f, 1.0f);
    s.limit.target = param_float_or(params, "limit", 0.0f) > 0.5f ? 1.0f : 0.0f;
    if (!s.primed) {
        for (SteppedSmoother* q : {&s.threshold_db, &s.makeup, &s.mix, &s.warmth, &s.limit}) q->prime();
        s.primed = true;
    }
}

}  // namespace quelvor
