/*
 * Builds, sizes and resets the effect's state and wraps it as a built-in. Preparing sets
 * everything that depends on the sample rate and ends in a reset, so a new record can process at
 * 48 kHz at once.
 */
#include <algorithm>

#include "dsp/common/state_builtin.h"
#include "dsp/orvando/orvando.h"

namespace quelvor {

PerformanceState new_orvando_state() {
    PerformanceState s;
    orvando_prepare(s, 48000.0f);
    return s;
}

void orvando_prepare(PerformanceState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    // The rings must be sized before the reset below, which derives its counters from their
    // lengths.
    resize_stereo_ring(s.tape_ring, samples_for(6.0, sample_rate));
    resize_stereo_ring(s.stutter_ring, samples_for(4.0, sample_rate));
    resize_stereo_ring(s.wash_ring, samples_for(3.0, sample_rate));
    s.speed_smooth.coeff = one_pole_coeff(0.006f, sample_rate);
    s.build_smooth.coeff = one_pole_coeff(0.025f, sample_rate);
    // alpha = sin(w) / 1.4, that is Q 0.7.
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, sample_rate, std::min(0.49f * sample_rate, 250.0f), 0.7f, 0.0f);
    s.wash_hp[0].set(hp);
    s.wash_hp[1].set(hp);
    s.taps.set_rate(sample_rate);
    orvando_reset(s);
}

// Clears sound, gestures held from controllers and running drops, but leaves the parameter fields
// alone, so they survive a new prepare.
void orvando_reset(PerformanceState& s) noexcept {
    s.tape_ring.clear();
    s.stutter_ring.clear();
    s.wash_ring.clear();
    // Starting two lengths in keeps positions behind the write head positive from the first
    // sample.
    s.tape_count = 2 * s.tape_ring.length();
    s.tape_pos = static_cast<double>(s.tape_count);
    s.tape_rate = 1.0;
    s.xfade_left = 0;
    s.stutter_count = 2 * s.stutter_ring.length();
    s.stutter_gate = 0.0f;
    s.wash_count = 2 * s.wash_ring.length();
    s.wash_smooth[0] = s.wash_smooth[1] = 0.0f;
    s.engaged = s.stuttering = s.armed = s.dropping = false;
    // Far past the 2.5 s at which a drop ends.
    s.drop_time = 1e9f;
    s.drop_env = 0.0f;
    for (auto& b : s.build_hp) b.clear();
    for (auto& b : s.noise_bp) b.clear();
    for (auto& b : s.wash_hp) b.clear();
    s.bend = s.mod_wheel = s.pressure = 0.0f;
    s.speed_smooth.started = false;
    s.build_smooth.started = false;
}

BuiltinPtr new_orvando() { return box_state<PerformanceState, orvando_prepare, orvando_apply_params, orvando_process, orvando_reset, nullptr,
                     orvando_set_param>(new_orvando_state()); }

}  // namespace quelvor
