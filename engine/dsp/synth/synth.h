#pragma once
// A sixteen-voice subtractive synth: one band-limited oscillator, a resonant
// low-pass and an amplitude envelope per voice, mono out on both channels.
#include <cstdint>
#include <span>

#include "builtin/builtin.h"
#include "services/filters/biquad.h"

namespace quelvor {

inline constexpr int k_synth_voices = 16;

enum SynthStage : std::uint8_t { k_stage_idle = 0, k_stage_attack, k_stage_decay, k_stage_sustain, k_stage_release };

struct SynthVoice {
    std::uint64_t started = 0;
    float velocity = 0.0f;
    float phase = 0.0f;
    float increment = 0.0f;
    float env = 0.0f;
    BiquadSection filter;
    std::uint8_t note = 0;
    std::uint8_t stage = k_stage_idle;
};

struct BasicSynthState {
    MeterTaps taps;
    SynthVoice voices[k_synth_voices];
    std::uint64_t note_counter = 0;
    float sample_rate = 48000.0f;
    float attack_step = 0.0f;
    float decay_coef = 0.0f;
    float sustain = 0.7f;
    float release_coef = 0.0f;
    float cutoff = 6000.0f;
    float resonance = 0.8f;
    float gain = 0.25f;
    float bend = 1.0f;
    std::uint8_t wave = 0;
};

BasicSynthState new_synth_state();  // [main-thread]
void synth_prepare(BasicSynthState& s, float sample_rate) noexcept;
void synth_apply_params(BasicSynthState& s, const ParamMap& params) noexcept;  // [audio-thread]
void synth_process(BasicSynthState& s, std::span<float> left, std::span<float> right,
                   const ProcessContext& ctx) noexcept;  // [audio-thread]
void synth_reset(BasicSynthState& s) noexcept;

// The voice a note-on takes: the first idle one, else the oldest note-on.
int synth_pick_voice(const BasicSynthState& s) noexcept;
// The low-pass every voice runs, from the state's cutoff and resonance.
BiquadCoefficients synth_filter(const BasicSynthState& s) noexcept;

BuiltinPtr new_synth();

}  // namespace quelvor
