/*
 * Creates, prepares and clears the saturator's state, and boxes it with its processing functions
 * as a builtin. Preparing comes before audio, since smoothing speeds, fade length and filter
 * designs depend on the sample rate.
 */
#include "dsp/saturator/saturator.h"

#include <cmath>
#include <limits>

#include "dsp/common/state_builtin.h"

namespace quelvor {

SaturatorState new_saturator_state() {
    SaturatorState s;
    s.taps = new_meter_taps(0, 1);
    s.designed_tilt = s.designed_low_cut = s.designed_tone = std::numeric_limits<float>::quiet_NaN();
    return s;
}

void saturator_prepare(SaturatorState& s, float r) noexcept {
    s.sample_rate = r;
    for (SaturatorChannel& c : s.channels) oversampler_prepare(c.os, r, s.factor);
    const float per_sample = 1.0f - std::exp(-1.0f / (0.015f * r));
    s.drive.coeff = s.auto_gain.coeff = s.mix.coeff = s.output.coeff = per_sample;
    // These three move once per 32 frames, hence the 32: at 48 kHz each step covers about 3.3
    // percent of the remaining distance.
    const float per_step = 1.0f - std::exp(-32.0f / (0.02f * r));
    s.tilt.coeff = s.low_cut.coeff = s.tone.coeff = per_step;
    s.fade_step = 1.0f / (0.012f * r);
    saturator_design_character(s);
    saturator_tone_update(s, true);
    s.taps.set_rate(r);
}

void saturator_reset(SaturatorState& s) noexcept {
    for (SaturatorChannel& c : s.channels) {
        for (BiquadSection& b : c.os.interpolation) b.clear();
        for (BiquadSection& b : c.os.decimation) b.clear();
        for (BiquadSection* b :
             {&c.tilt_low, &c.tilt_high, &c.pre, &c.post, &c.bump, &c.low_cut_filter, &c.tone_filter, &c.dc_block})
            b->clear();
    }
    // Ends a running mode crossfade at once; parameter values and their glides stay.
    s.fade = 0.0f;
}

BuiltinPtr new_saturator() {
    return box_state<SaturatorState, saturator_prepare, saturator_apply_params, saturator_process, saturator_reset>(
        new_saturator_state());
}

}  // namespace quelvor
