#pragma once
// The feed-forward, stereo-linked peak compressor: soft knee, detector
// high-pass, optional sidechain key, a cap on the reduction and a parallel
// mix. Other processors (drum pads, the synth's comp unit) embed a
// CompressorState of their own and drive it with the functions below.
//
// Threads: new_compressor_state and compressor_prepare run on the main thread;
// compressor_apply_params may run on either; compressor_process and
// compressor_reset run on the audio thread and never allocate or lock.
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct CompressorState {
    // History rings: 0 input peak, 1 output peak, 2 reduction (dB), 3 key level.
    // Value slots: 0 reduction at the block's end, 1 key in use.
    MeterTaps taps;
    BiquadSection key_filter[2];  // left, right
    float sample_rate = 48000.0f;
    float threshold_db = -18.0f;
    float ratio = 3.0f;
    float knee_db = 6.0f;
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    float makeup = 1.0f;
    float mix = 1.0f;
    float envelope = 0.0f;  // gain reduction in dB, 0 or positive
    float range_db = 60.0f;
    bool key_filter_on = false;
    bool key_listen = false;
};

// [main-thread] a state in its initial values with a four-ring meter block
CompressorState new_compressor_state();

// [main-thread] stores the rate and the meter rates; the next apply_params
// recomputes the time constants.
void compressor_prepare(CompressorState& s, float sample_rate) noexcept;

// [main-thread, audio-thread] absent keys take the built-in's defaults
void compressor_apply_params(CompressorState& s, const ParamMap& params) noexcept;

// [audio-thread] in place; the frame count is left.size(), right holds at least as many
void compressor_process(CompressorState& s, std::span<float> left, std::span<float> right,
                        const ProcessContext& ctx) noexcept;

// [audio-thread] clears the envelope and the key filters' states
void compressor_reset(CompressorState& s) noexcept;

// The static gain reduction in dB for a level `over` dB above the threshold.
float compressor_gain_computer(float over, float ratio, float knee_db) noexcept;

BuiltinPtr new_compressor();

}  // namespace quelvor
