/*
 * Turns the parameter map into per-sample envelope steps, a linear gain and the low-pass shared by
 * the voices. These depend on the stored sample rate, so synth_prepare must come first and a new
 * rate needs the parameters applied again.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/synth/synth.h"

namespace quelvor {

BiquadCoefficients synth_filter(const BasicSynthState& s) noexcept {
    return design_biquad(BiquadKind::LowPass, s.sample_rate, s.cutoff, s.resonance, 0.0f);
}

void synth_apply_params(BasicSynthState& s, const ParamMap& params) noexcept {
    const float r = s.sample_rate;
    s.wave = static_cast<std::uint8_t>(param_choice(param_or(params, "wave", 0.0), 0, 255));
    // 5 ms at 48 kHz is 240 samples, a step of 1/240. The floor of one sample keeps the step at 1
    // or below.
    s.attack_step = 1.0f / std::max(param_float_or(params, "attack_ms", 5.0) * 0.001f * r, 1.0f);
    float decay_t = std::max(param_float_or(params, "decay_ms", 200.0) * 0.25f, 0.01f) * 0.001f;
    s.decay_coef = std::exp(-1.0f / (decay_t * r));
    s.sustain = param_float_or(params, "sustain", 0.7);
    // Since exp(-6.9) is about 0.001, the envelope falls by 60 dB in release_ms; the floor
    // prevents a division by zero.
    float release_t = std::max(param_float_or(params, "release_ms", 250.0) / 6.9f, 0.01f) * 0.001f;
    s.release_coef = std::exp(-1.0f / (release_t * r));
    s.cutoff = param_float_or(params, "cutoff", 6000.0);
    s.resonance = param_float_or(params, "resonance", 0.8);
    s.gain = std::pow(10.0f, param_float_or(params, "gain_db", -12.0) / 20.0f);
    const BiquadCoefficients c = synth_filter(s);
    // Sounding voices get the new filter too, without waiting for their next note.
    for (SynthVoice& v : s.voices) v.filter.set(c);
}

}  // namespace quelvor
