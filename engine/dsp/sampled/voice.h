#pragma once
// The sampled player's 64 voices: how a note request becomes a sounding
// voice (velocity layer and crossfade partner, round robin, pitch, start,
// attack, slot and stealing) and how voices render (delay, loops with their
// crossfade, two recorded outputs, envelopes, glides, meters).
// [audio-thread] Everything here; nothing allocates or locks.
#include <array>
#include <cstdint>
#include <span>

#include "dsp/sampled/loaded_instrument.h"

namespace quelvor {

inline constexpr std::size_t k_sampled_voices = 64;
inline constexpr std::size_t k_rr_counters = 4096;

struct SampledVoice {
    float slot_gain[2] = {1.0f, 0.0f};
    double position = 0.0;
    double pitch = 1.0;
    double target_pitch = 1.0;
    double glide = 1.0;
    std::uint64_t start_order = 0;
    std::uint16_t layer[2] = {0, 0};
    std::uint16_t sample[2] = {0, 0};
    float velocity_gain = 0.0f;
    float envelope = 1.0f;
    float attack_step = 0.0f;
    float release_factor = 1.0f;
    float fade_level = 1.0f;
    float fade_step = 0.0f;
    std::uint32_t delay = 0;
    float meter = 0.0f;
    std::uint16_t articulation = 0, zone = 0;
    std::uint8_t layer_count = 1;
    std::uint8_t note = 0;
    std::uint8_t trigger_note = 255;
    std::uint8_t string = 255;
    ArticulationKind kind = ArticulationKind::sustain;
    bool active = false, previous = false, held = false, releasing = false;
};

struct VoiceBank {
    std::array<SampledVoice, k_sampled_voices> voices{};
    std::array<std::uint16_t, k_rr_counters> rr{};
    std::uint64_t start_counter = 0;
    double bend_ratio = 1.0;
    float sample_rate = 48000.0f;
};

struct NoteRequest {
    std::size_t articulation = 0;
    std::size_t zone = 0;
    float velocity = 100.0f;
    float velocity_gain = 1.0f;
    float start_offset_ms = 0.0f;
    float attack_ms = 0.0f;
    std::uint32_t delay = 0;
    float cents = 0.0f;
    std::uint8_t note = 60;
    std::uint8_t trigger_note = 255;
    std::uint8_t string = 255;
};

// Which voice started, or -1.
int start_voice(VoiceBank& bank, const std::vector<LoadedArticulation>& arts, const NoteRequest& request);

// Adds every active voice into the spans; raises note_levels by note.
void render_voices(VoiceBank& bank, const LoadedInstrument* active, const LoadedInstrument* previous,
                   std::array<float, 2> active_weights, std::array<float, 2> previous_weights, std::span<float> left,
                   std::span<float> right, std::array<float, 128>& note_levels);

// Lets go of the voice's key; sustain and legato voices start their 60 dB release.
void release_voice(VoiceBank& bank, SampledVoice& v, float release_ms);
// Fades the voice out within `seconds` at the bank's rate.
void fade_voice(VoiceBank& bank, SampledVoice& v, float seconds);

inline bool ignores_note_off(ArticulationKind k) {
    return k == ArticulationKind::oneshot || k == ArticulationKind::release || k == ArticulationKind::noise;
}

}  // namespace quelvor
