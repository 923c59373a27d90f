/*
 * Creates the drum kit's state with default settings, stores its rate, clears its voices and wraps
 * it as a built-in.
 */
#include "dsp/drums/drums.h"

#include "catalogue/catalogue.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

DrumKitState new_drums_state() {
    DrumKitState s;
    s.taps = new_meter_taps(0, 1);
    drums_apply_params(s, default_param_map("drums"));
    return s;
}

void drums_prepare(DrumKitState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void drums_reset(DrumKitState& s) noexcept {
    // Every voice becomes inactive and gets its starting noise seed back; kit settings stay.
    for (DrumVoiceState& v : s.voices) v = DrumVoiceState{};
}

BuiltinPtr new_drums() {
    return box_state<DrumKitState, drums_prepare, drums_apply_params, drums_process, drums_reset>(new_drums_state());
}

}  // namespace quelvor
