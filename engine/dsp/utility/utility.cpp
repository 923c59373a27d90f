#include "dsp/utility/utility.h"

#include <algorithm>

#include "dsp/common/state_builtin.h"

namespace quelvor {

UtilityState new_utility_state() {
    UtilityState s;
    s.delay_left.reset(new float[k_utility_ring]());
    s.delay_right.reset(new float[k_utility_ring]());
    return s;
}

void utility_reset(UtilityState& s) noexcept {
    std::fill_n(s.delay_left.get(), k_utility_ring, 0.0f);
    std::fill_n(s.delay_right.get(), k_utility_ring, 0.0f);
    s.write_pos = 0;
}

void utility_prepare(UtilityState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    utility_reset(s);
}

BuiltinPtr new_utility() {
    return box_state<UtilityState, utility_prepare, utility_apply_params, utility_process, utility_reset>(
        new_utility_state());
}

}  // namespace quelvor
