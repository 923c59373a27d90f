#pragma once
// Lo-fi colour box: noise, wobble, distort, digital, space and magnetic
// modules in a fixed chain, a master tone and a latency-aligned dry/wet mix.
#include <cstdint>
#include <memory>
#include <span>

#include "builtin/builtin.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

enum RetroModule : int {
    k_retro_noise = 0,
    k_retro_wobble,
    k_retro_distort,
    k_retro_digital,
    k_retro_space,
    k_retro_magnetic
};

struct RetroChannel {
    Oversampler os;
    float held = 0.0f;
    BiquadSection hiss_hp, hiss_shelf;
    BiquadSection crackle_bp, crackle_lp;
    BiquadSection head_bump, top_loss;
    BiquadSection darken, thin;
};

struct RetroSpaceLine {
    std::unique_ptr<float[]> samples;
    std::uint32_t length = 0;
    std::uint32_t pos = 0;
    float lowpass = 0.0f;
};

struct RetroState {
    std::unique_ptr<float[]> wet[2], dry[2];  // rings of `ring_length` samples
    std::uint32_t ring_length = 0;
    std::uint32_t write_pos = 0;
    std::uint32_t mask = 0;
    RetroSpaceLine space[4];
    MeterTaps taps;
    SmoothedParam amount[6], mix, output, bits, rate_hz, gate, tone;
    RetroChannel channels[2];
    std::uint32_t latency = 0;
    float latency_frames = 0.0f;
    float sample_rate = 48000.0f;
    std::uint32_t rng = 0x2545F491u;
    float wobble_rate = 0.6f;
    float click = 0.0f;
    float click_gain[2] = {1.0f, 1.0f};
    float hum_phase = 0.0f, wow_phase = 0.0f, flutter_phase = 0.0f;
    float drift_target = 0.0f, drift_1 = 0.0f, drift_2 = 0.0f;
    std::uint32_t drift_countdown = 0;
    float previous_delay = 0.0f;
    float pitch_cents = 0.0f;
    float crush_phase = 0.0f;
    float dropout_gain = 1.0f, dropout_target = 1.0f;
    std::uint32_t dropout_countdown = 0;
    float designed_tone, designed_magnetic;  // NaN: not designed
    // The make-up gains of the distort and magnetic amounts they were worked out for.
    float distort_designed = -1.0f, distort_makeup = 1.0f;
    float magnetic_designed = -1.0f, magnetic_makeup = 1.0f;
    bool darken_on = false, thin_on = false;
    std::uint8_t noise_type = 0;
};

RetroState new_retro_state();                                             // [main-thread]
void retro_prepare(RetroState& s, float sample_rate);                     // [main-thread] allocates the rings
void retro_apply_params(RetroState& s, const ParamMap& params) noexcept;  // [audio-thread]
void retro_process(RetroState& s, std::span<float> left, std::span<float> right,
                   const ProcessContext& ctx) noexcept;  // [audio-thread]
void retro_reset(RetroState& s) noexcept;
inline std::uint32_t retro_latency(const RetroState& s) noexcept { return s.latency; }

void retro_update_tone(RetroState& s, float t) noexcept;
void retro_update_magnetic(RetroState& s, float m) noexcept;

BuiltinPtr new_retro();

}  // namespace quelvor
