/*
 * Builds a vocoder state, fits it to a sample rate and clears it. A new state gets its start
 * phases and coefficients, then vocoder_set_sample_rate derives whatever depends on the rate: lag
 * range, detectors, all-passes, meter timing and bands. It ends in vocoder_reset, so a change of
 * rate also drops all sounding notes. new_vocoder hands these functions to the generic builtin
 * wrapper.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/common/state_builtin.h"
#include "dsp/tuning/tune_scale.h"
#include "dsp/vocoder/vocoder.h"
#include "services/math/fixed_math.h"

namespace quelvor {

namespace {

// The numerator is the denominator mirrored (b0 = a2, b1 = a1, b2 = 1), so the gain is 1 at each
// frequency and only the phase turns.
BiquadSection all_pass(float f, float q, float rate) noexcept {
    // Keeps the corner below half the rate: at 8000 Hz, 6400 becomes 3200.
    f = std::min(f, 0.4f * rate);
    const float w = 2.0f * std::numbers::pi_v<float> * f / rate;
    const float alpha = sin_fixed(w) / (2.0f * q);
    BiquadSection b;
    b.b0 = b.a2 = (1.0f - alpha) / (1.0f + alpha);
    b.b1 = b.a1 = -2.0f * cos_fixed(w) / (1.0f + alpha);
    b.b2 = 1.0f;
    return b;
}

}  // namespace

VocoderState new_vocoder_state() {
    VocoderState s;
    s.taps = new_meter_taps(0, 2);
    s.settings.scale_mask = scale_mask(0, 0);
    // Fixed, distinct start phases so detuned oscillators do not start in phase.
    std::uint32_t x = 0x9E3779B9u;
    for (CarrierVoice& v : s.voices)
        for (float& p : v.phase) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The top 24 bits fit a float exactly, which gives a phase from 0 up to but not
            // including 1.
            p = static_cast<float>(x >> 8) * 0x1p-24f;
        }
    vocoder_update_coefficients(s);
    return s;
}

void vocoder_set_sample_rate(VocoderState& s, float sample_rate) {
    s.sample_rate = sample_rate;
    pitch_tracker_set_rate(s.tracker, sample_rate);
    const float a = s.tracker.analysis_rate;
    // Periods of 1000 Hz down to 65 Hz, in analysis samples: a rate of 12000 gives lags 12 to 185.
    s.tracker.lag_min = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(a / 1000.0f)), 3);
    s.tracker.lag_max = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(a / 65.0f)), 258);

    constexpr float q = 1.0f / 1.414f;
    s.detect_high.set(design_biquad(BiquadKind::HighPass, sample_rate, std::min(0.49f * sample_rate, 4500.0f), q, 0.0f));
    s.detect_low.set(design_biquad(BiquadKind::LowPass, sample_rate, std::min(0.49f * sample_rate, 1200.0f), q, 0.0f));

    constexpr float freqs[5] = {240.0f, 610.0f, 1500.0f, 3300.0f, 6400.0f};
    constexpr float qs[5] = {0.9f, 1.1f, 1.3f, 1.5f, 1.7f};
    // Sections 0 to 4 serve the left channel and 5 to 9 the right: equal coefficients, separate
    // states.
    for (std::size_t k = 0; k < 5; ++k) s.allpass[k] = s.allpass[5 + k] = all_pass(freqs[k], qs[k], sample_rate);

    // Counted in control blocks of 16 frames: 48000 / 50 = 960 frames, so 60 blocks and 50 meter
    // points a second.
    s.tap_period = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::floor(sample_rate / 50.0f)) >> 4, 1);
    s.taps.record->sample_rate.store(sample_rate, std::memory_order_relaxed);
    s.taps.record->point_rate.store(sample_rate / (16.0f * static_cast<float>(s.tap_period)), std::memory_order_relaxed);

    // Taken over at once, before the bands are designed, so control has no formant slide to make
    // after a rate change.
    s.current_formant = s.settings.formant;
    vocoder_update_bands(s);
    vocoder_update_coefficients(s);
    vocoder_reset(s);
}

// Settings, coefficients and oscillator phases survive a reset.
void vocoder_reset(VocoderState& s) noexcept {
    pitch_tracker_clear(s.tracker);
    s.sample_clock = s.note_started = s.last_change = 0;
    s.analysis.clear();
    s.synthesis.clear();
    for (VocoderBand& b : s.band) {
        b.voice_env = b.carrier_env = b.peak = 0.0f;
    }
    s.detect_high.clear();
    s.detect_low.clear();
    s.env_high = s.env_low = s.consonance = s.power = 0.0f;
    s.gate_level = 0.0f;
    s.sung_note = 0.0f;
    for (BiquadSection& a : s.allpass) a.clear();
    s.note_active = false;
    s.glide_offset = 0.0f;
    for (CarrierVoice& v : s.voices) {
        // 255 marks a voice that no MIDI note holds.
        v.note = 255;
        v.level = v.gate = 0.0f;
    }
    s.band_fade = 1.0f;
    s.band_switch_pending = false;
    // The smoothed mix and gain start on their targets, so playback does not begin with a ramp.
    s.mix_now = s.settings.mix;
    s.gain_now = s.settings.output_gain;
    s.control_counter = 0;
}

BuiltinPtr new_vocoder() {
    VocoderState s = new_vocoder_state();
    vocoder_set_sample_rate(s, 48000.0f);
    return box_state<VocoderState, vocoder_set_sample_rate, vocoder_apply_params, vocoder_process, vocoder_reset>(std::move(s));
}

}  // namespace quelvor
