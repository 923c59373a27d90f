#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/common/dynamics_util.h"
#include "dsp/utility/utility.h"

namespace quelvor {

void utility_apply_params(UtilityState& s, const ParamMap& params) noexcept {
    s.gain = gain_of_db(std::clamp(param_float_or(params, "gain_db", 0.0f), -24.0f, 24.0f));
    float frames = std::round(std::clamp(param_float_or(params, "delay_ms", 0.0f), 0.0f, 20.0f) * 0.001f * s.sample_rate);
    // Clamped to the ring whatever the rate, so the read never passes the write.
    if (!(frames > 0.0f))
        s.delay_frames = 0;
    else
        s.delay_frames = std::min<std::uint64_t>(
            frames >= 1.8e19f ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(frames),
            k_utility_ring - 1);
    double pv = param_or(params, "polarity", 0.0);
    std::int32_t p = 0;
    if (!std::isnan(pv)) {
        double r = std::round(pv);
        p = r >= 2147483647.0 ? INT32_MAX : (r <= -2147483648.0 ? INT32_MIN : static_cast<std::int32_t>(r));
    }
    s.polarity_left = (p == 1 || p == 2) ? -1.0f : 1.0f;
    s.polarity_right = (p == 1 || p == 3) ? -1.0f : 1.0f;
    s.mono = param_float_or(params, "mono", 0.0f) > 0.5f;
}

}  // namespace quelvor
