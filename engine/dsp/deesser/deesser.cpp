/*
 * Creates, prepares and resets the de-esser's state and wraps it as a built-in. Prepare has to
 * come before the parameters, because the split filters are designed at the stored rate.
 */
#include "dsp/deesser/deesser.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

DeEsserState new_deesser_state() {
    DeEsserState s;
    s.taps = new_meter_taps(2, 2);
    return s;
}

void deesser_prepare(DeEsserState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void deesser_reset(DeEsserState& s) noexcept {
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 2; ++k) {
            s.low[ch][k].clear();
            s.high[ch][k].clear();
        }
    // Both smoothers restart from no sibilance and no reduction.
    s.detector = 0.0f;
    s.reduction_db = 0.0f;
}

BuiltinPtr new_deesser() {
    return box_state<DeEsserState, deesser_prepare, deesser_apply_params, deesser_process, deesser_reset>(
        new_deesser_state());
}

}  // namespace quelvor
