#pragma once
// Voice Shifter ("voice"): pitch and formant shifting over the Vocal Tune
// engine, with key snapping, a monotone robot, drive and a dry blend.
// [main-thread] new_voice_shifter_state, voice_shifter_prepare; the rest
// [audio-thread], allocation-free.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/tune/tune.h"

namespace quelvor {

struct VoiceShifter {
    std::unique_ptr<VocalTune> engine = std::make_unique<VocalTune>(new_tune_state());
    ParamMap engine_map;  // every key it will ever hold is made at construction
    double project_key = -1.0, project_scale = 2.0;
    std::vector<float> dry_left, dry_right;
    std::uint64_t write_pos = 0;
    std::uint64_t latency = 0;
    float drive_db = 0.0f, drive_now = 0.0f;
    float mix = 1.0f, mix_now = 1.0f;
    float out_gain = 1.0f, gain_now = 1.0f;
    float coeff = 0.001f;  // 20 ms
    float prev_left = 0.0f, prev_right = 0.0f;
    float sample_rate = 48000.0f;
};

VoiceShifter new_voice_shifter_state();
void voice_shifter_prepare(VoiceShifter& s, float rate, std::uint32_t max_frames);
void voice_shifter_apply_params(VoiceShifter& s, const ParamMap& map) noexcept;
void voice_shifter_process(VoiceShifter& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void voice_shifter_reset(VoiceShifter& s) noexcept;
std::uint32_t voice_shifter_latency(const VoiceShifter& s) noexcept;

// The "voice" built-in.
BuiltinPtr new_voice();

}  // namespace quelvor
