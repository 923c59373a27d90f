/*
 * Turns the parameter map into click settings held within fixed ranges. A new click copies them
 * when it starts, so a change leaves a sounding one alone.
 */
#include <cmath>

#include "dsp/click/click.h"
#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

void click_apply_params(ClickState& s, const ParamMap& map) noexcept {
    s.sound = static_cast<std::uint8_t>(param_choice(param_float_or(map, "sound", 0.0), 0, 3));
    s.accent = param_float_or(map, "accent", 1.0) >= 0.5f;
    s.accent_db = clamp_param(param_float_or(map, "accent_db", 6.0), 0.0f, 12.0f);
    s.subdivision = static_cast<std::uint32_t>(param_choice(param_float_or(map, "subdivision", 1.0), 1, 4));
    // Decibels to linear: -6 dB gives 10^-0.3, about 0.501.
    s.level = std::pow(10.0f, clamp_param(param_float_or(map, "level_db", -6.0), -36.0f, 6.0f) / 20.0f);
}

}  // namespace quelvor
