#pragma once
// Twelve synthesized drum voices on the General MIDI drum notes: a pitched
// sine, filtered noise, a six-square metallic source and a click per voice,
// four kit characters, group levels and a saturating output stage.
#include <cstdint>
#include <span>
#include <string_view>

#include "builtin/builtin.h"

namespace quelvor {

inline constexpr int k_drum_voices = 12;

enum DrumNoiseMode : std::uint8_t { k_noise_low_pass = 0, k_noise_band_pass = 1, k_noise_high_pass = 2 };

struct DrumVoiceParams {
    float pitch_start = 100.0f, pitch_end = 100.0f, pitch_decay = 0.03f;
    float tone_level = 0.0f, tone_decay = 0.1f;
    float noise_level = 0.0f, noise_decay = 0.05f, noise_hz = 1000.0f, noise_q = 0.7f;
    float metal_level = 0.0f, metal_decay = 0.05f, metal_hz = 40.0f;
    float click_level = 0.0f;
    float pan = 0.0f;
    float level = 1.0f;
    std::uint8_t noise_mode = k_noise_low_pass;
    bool clap_bursts = false;
    bool metallic = false;
};

struct DrumVoiceState {
    std::uint32_t age = 0;
    float velocity_gain = 0.0f;
    float tone_phase = 0.0f;
    float metal_phases[6] = {};
    float noise_s1 = 0.0f, noise_s2 = 0.0f;
    float metal_s1 = 0.0f, metal_s2 = 0.0f;
    std::uint32_t noise_seed = 0x12345678u;
    float tone_env = 0.0f, noise_env = 0.0f, metal_env = 0.0f;
    float last_out = 0.0f;
    float fade_value = 0.0f;
    std::uint32_t fade_left = 0;
    float release = 1.0f;
    bool active = false;
};

struct DrumKitState {
    MeterTaps taps;
    DrumVoiceParams params[k_drum_voices];
    DrumVoiceState voices[k_drum_voices];
    float group_gain[k_drum_voices] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float sample_rate = 48000.0f;
    float tune = 1.0f;
    float decay = 1.0f;
    float tone = 0.0f;
    float drive = 0.15f;
    float gain = 0.5011872f;
};

struct DrumVoiceRow {
    std::string_view key;
    std::string_view label;
    std::uint8_t note;
    std::string_view group_key;
};
extern const DrumVoiceRow k_drum_voice_rows[k_drum_voices];

// The voice a note plays, or -1 for a note the kit ignores.
int drum_voice_for_note(int note) noexcept;
// The twelve voice settings of a kit (0 Studio, 1 Deep, 2 Electro, 3 Dusty).
void drum_kit_voices(int kit, DrumVoiceParams (&out)[k_drum_voices]) noexcept;

DrumKitState new_drums_state();  // [main-thread] the catalogue defaults applied
void drums_prepare(DrumKitState& s, float sample_rate) noexcept;
void drums_apply_params(DrumKitState& s, const ParamMap& params) noexcept;  // [audio-thread]
void drums_process(DrumKitState& s, std::span<float> left, std::span<float> right,
                   const ProcessContext& ctx) noexcept;  // [audio-thread]
void drums_reset(DrumKitState& s) noexcept;

BuiltinPtr new_drums();

}  // namespace quelvor
