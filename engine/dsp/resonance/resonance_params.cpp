/*
 * Turns the parameter map into clamped state fields and refreshes what depends on them. The time
 * coefficients are recomputed on each call, while the bin tables, which cost logarithms per bin,
 * are rebuilt when sharpness or a focus bound has moved.
 */
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/resonance/resonance.h"

namespace quelvor {

void resonance_time_coefficients(ResonanceState& s) noexcept;

void resonance_apply_params(ResonanceState& s, const ParamMap& map) noexcept {
    const float sharpness = clamp_param(param_float_or(map, "sharpness", 0.6), 0.0f, 1.0f);
    const float low = clamp_param(param_float_or(map, "low_hz", 200.0), 20.0f, 20000.0f);
    const float high = clamp_param(param_float_or(map, "high_hz", 16000.0), 20.0f, 20000.0f);
    // Has to be compared before the fields below are overwritten, or a change would go unnoticed.
    const bool stale = std::fabs(sharpness - s.sharpness) > 1e-6f || std::fabs(low - s.low_hz) > 0.001f ||
                       std::fabs(high - s.high_hz) > 0.001f;
    s.sharpness = sharpness;
    s.low_hz = low;
    s.high_hz = high;
    s.depth_db = clamp_param(param_float_or(map, "depth_db", 6.0), 0.0f, 30.0f);
    // Maps selectivity 0 to 1 onto 1 to 9 dB, so the default 0.5 gives 5 dB.
    s.threshold_db = 1.0f + 8.0f * clamp_param(param_float_or(map, "selectivity", 0.5), 0.0f, 1.0f);
    // Rounded and clamped before the cast, so 1.4 selects 1 and 7 selects 3.
    s.stereo = static_cast<std::uint8_t>(clamp_param(std::round(param_float_or(map, "stereo", 0.0)), 0.0f, 3.0f));
    s.delta = param_float_or(map, "delta", 0.0) > 0.5f;
    s.mix = clamp_param(param_float_or(map, "mix", 1.0), 0.0f, 1.0f);
    s.out_gain = std::pow(10.0f, param_float_or(map, "output_db", 0.0) / 20.0f);
    s.attack_ms = param_float_or(map, "attack_ms", 5.0);
    s.release_ms = param_float_or(map, "release_ms", 120.0);
    resonance_time_coefficients(s);
    if (stale) resonance_update_bin_tables(s);
}

}  // namespace quelvor
