/*
 * Maps named parameters to smoother targets, leaving the glide to processing.
 */
#include <cmath>

#include "dsp/bassenh/bassenh.h"
#include "dsp/common/param_read.h"

namespace quelvor {

void bassenh_apply_params(BassEnhancerState& s, const ParamMap& params) noexcept {
    s.crossover.set(clamp_param(param_float_or(params, "freq", 100.0), 20.0f, 400.0f));
    s.harmonics.set(clamp_param(param_float_or(params, "harmonics", 0.5), 0.0f, 1.0f));
    // Decibels become a linear amplitude factor: -24 gives 10^-1.2, about 0.063, and 0 gives 1.
    s.bass_gain.set(std::pow(10.0f, param_float_or(params, "bass_db", 0.0) / 20.0f));
    s.output_gain.set(std::pow(10.0f, param_float_or(params, "output_db", 0.0) / 20.0f));
}

}  // namespace quelvor
