/*
 * Turns the parameter map into width, linear gain and the two side high-passes; imager_prepare
 * must come first, as the corner depends on the rate.
 */
#include <algorithm>

#include "dsp/common/dynamics_util.h"
#include "dsp/imager/imager.h"

namespace quelvor {

void imager_apply_params(ImagerState& s, const ParamMap& params) noexcept {
    s.width = param_float_or(params, "width", 1.0f);
    s.output_gain = gain_of_db(param_float_or(params, "output_db", 0.0f));
    float m = param_float_or(params, "mono_below", 0.0f);
    s.mono_low = m >= 20.0f;
    // The 20 Hz floor gives a usable corner even with the switch off.
    float corner = std::min(std::max(m, 20.0f), 0.49f * s.sample_rate);
    BiquadCoefficients c = design_biquad(BiquadKind::HighPass, s.sample_rate, corner, 0.707f, 0.0f);
    s.side_filter[0].set(c);
    s.side_filter[1].set(c);
}

}  // namespace quelvor
