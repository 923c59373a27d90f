/*
 * Turns the parameter map into targets for the smoothers that the block code steps. Missing keys
 * take defaults, and ranged values are clamped before they are stored. The noise type and wobble
 * rate go straight into the state, so they change without a glide.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/retro/retro.h"
#include "services/math/fixed_math.h"

namespace quelvor {

namespace {

struct ModuleKey {
    std::string_view key;
    double absent;  // the catalogue default
};

constexpr ModuleKey k_modules[6] = {{"noise", 0.15},  {"wobble", 0.2}, {"distort", 0.15},
                                    {"digital", 0.0}, {"space", 0.1},  {"magnetic", 0.2}};

}  // namespace

void retro_apply_params(RetroState& s, const ParamMap& params) noexcept {
    // Scales the six module amounts only; tone keeps its own value, so magnitude 0 leaves the
    // default tone of -0.15 in force.
    const float magnitude = clamp_param(param_float_or(params, "magnitude", 1.0), 0.0f, 1.0f);
    for (int i = 0; i < 6; ++i)
        s.amount[i].set(clamp_param(param_float_or(params, k_modules[i].key, k_modules[i].absent), 0.0f, 1.0f) *
                        magnitude);
    s.noise_type = static_cast<std::uint8_t>(param_choice(param_or(params, "noise_type", 0.0), 0, 3));
    s.wobble_rate = clamp_param(param_float_or(params, "wobble_rate_hz", 0.6), 0.05f, 8.0f);
    s.bits.set(clamp_param(param_float_or(params, "bits", 10.0), 2.0f, 24.0f));
    s.rate_hz.set(clamp_param(param_float_or(params, "rate_hz", 12000.0), 100.0f, 1e9f));
    s.mix.set(clamp_param(param_float_or(params, "mix", 1.0), 0.0f, 1.0f));
    s.output.set(pow_fixed(10.0f, param_float_or(params, "output_db", 0.0) / 20.0f));
    s.tone.set(clamp_param(param_float_or(params, "tone", -0.15), -1.0f, 1.0f));
}

}  // namespace quelvor
