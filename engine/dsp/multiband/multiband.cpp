/*
 * Builds, prepares and clears the three-band compressor's state and boxes it with its functions as
 * a builtin. Preparing only records the rate, so parameters must be applied afterwards for filters
 * and time constants to follow it.
 */
#include "dsp/multiband/multiband.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

// Running the same 0.7071 section twice gives the fourth-order slope, with each side 6 dB down at
// the crossover.
void crossover_design(Crossover& c, float sample_rate, float frequency) noexcept {
    BiquadCoefficients lp = design_biquad(BiquadKind::LowPass, sample_rate, frequency, 0.7071f, 0.0f);
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, sample_rate, frequency, 0.7071f, 0.0f);
    c.section[0].set(lp);
    c.section[1].set(lp);
    c.section[2].set(hp);
    c.section[3].set(hp);
}

MultibandState new_multiband_state() {
    MultibandState s;
    s.taps = new_meter_taps(6, 2);
    return s;
}

void multiband_prepare(MultibandState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void multiband_reset(MultibandState& s) noexcept {
    for (MultibandBand& b : s.band) b.envelope = 0.0f;
    for (Crossover* group : {s.split_low, s.split_high, s.allpass_low, s.key_low, s.key_high}) {
        group[0].clear();
        group[1].clear();
    }
}

BuiltinPtr new_multiband() {
    return box_state<MultibandState, multiband_prepare, multiband_apply_params, multiband_process, multiband_reset>(
        new_multiband_state());
}

}  // namespace quelvor
