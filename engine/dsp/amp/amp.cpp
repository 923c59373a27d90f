/*
 * Creates the amp's state with its meter taps, stores the sample rate, clears the filters' memory
 * and boxes it all as a builtin. amp_prepare designs no filters, so amp_apply_params has to follow
 * it whenever the rate changes.
 */
#include "dsp/amp/amp.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

AmpState new_amp_state() {
    AmpState s;
    s.taps = new_meter_taps(0, 1);
    return s;
}

void amp_prepare(AmpState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void amp_reset(AmpState& s) noexcept {
    for (AmpChannel& c : s.channels) {
        for (BiquadSection& b : c.cab) b.clear();
        for (BiquadSection* b : {&c.input_hp, &c.push, &c.couple_hp, &c.stage_lp, &c.stage2_hp, &c.bass_shelf,
                                 &c.mid_peak, &c.treble_shelf, &c.presence_peak})
            b->clear();
    }
}

BuiltinPtr new_amp() {
    return box_state<AmpState, amp_prepare, amp_apply_params, amp_process, amp_reset>(new_amp_state());
}

}  // namespace quelvor
