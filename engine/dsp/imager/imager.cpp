/*
 * Creates, prepares and resets the stereo imager's state, and boxes it with its parameter and
 * process functions as a built-in.
 */
#include "dsp/imager/imager.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

ImagerState new_imager_state() {
    ImagerState s;
    s.taps = new_meter_taps(0, 2);
    return s;
}

void imager_prepare(ImagerState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

// Width, gain and the mono-low switch are kept.
void imager_reset(ImagerState& s) noexcept {
    s.side_filter[0].clear();
    s.side_filter[1].clear();
    s.avg_lr = s.avg_ll = s.avg_rr = s.avg_mid2 = s.avg_side2 = 0.0f;
}

BuiltinPtr new_imager() {
    return box_state<ImagerState, imager_prepare, imager_apply_params, imager_process, imager_reset>(
        new_imager_state());
}

}  // namespace quelvor
