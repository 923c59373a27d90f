#pragma once
// Note profiles: how a note becomes voices. The generic profile plays any
// instrument without fretted strings; the fretted profile picks strings as a
// player would, keeps each string monophonic and turns overlapping notes on a
// string into hammer-ons, pull-offs and slides with their noises.
// [audio-thread] Everything here; nothing allocates or locks.
#include <array>
#include <cstdint>
#include <optional>

#include "dsp/sampled/voice.h"

namespace quelvor {

struct PlaySettings {
    float release_ms = 120.0f, slide_ms = 0.0f, release_noise = 0.5f, fret_noise = 0.4f, humanize = 0.0f, vel_curve = 0.0f;
    std::uint8_t string_lock = 0;
    bool legato = true;
    bool chan_strings = false;
};

struct ProfileContext {
    const LoadedInstrument* instrument = nullptr;
    VoiceBank* voices = nullptr;
    const PlaySettings* settings = nullptr;
    std::uint32_t* random = nullptr;
    std::size_t articulation = 0;
    std::uint64_t clock = 0;
};

struct StringSlot {
    std::uint64_t start_order = 0;
    std::array<std::array<std::uint8_t, 2>, 4> stack{};
    std::uint16_t voice = 0xFFFF;
    std::uint16_t articulation = 0;
    std::uint8_t note = 255;
    std::uint8_t velocity = 0;
    std::uint8_t stack_count = 0;
    bool held = false;
};

struct FrettedState {
    std::array<StringSlot, 8> strings{};
    std::uint64_t last_note_time = 0;
    float hand = 3.0f;
};

// The best zone of the articulation for the note (string 255: no string term).
std::optional<std::size_t> choose_zone(const LoadedArticulation& art, int note, std::uint8_t string, bool fretted);
std::optional<std::size_t> choose_transition_zone(const std::vector<LoadedArticulation>& arts, std::size_t articulation,
                                                  int note, std::uint8_t string, std::optional<std::uint8_t> from);

// Velocity after the curve and humanize, and its gain.
struct ShapedVelocity {
    float velocity;
    float gain;
};
ShapedVelocity shape_velocity(ProfileContext& ctx, float velocity);

void generic_note_on(ProfileContext& ctx, std::uint8_t note, float velocity);
void generic_note_off(ProfileContext& ctx, std::uint8_t note);

void fretted_reset(FrettedState& s);
void fretted_note_on(FrettedState& s, ProfileContext& ctx, std::uint8_t channel, std::uint8_t note, float velocity);
void fretted_note_off(FrettedState& s, ProfileContext& ctx, std::uint8_t note);

enum class LinkedList { release, noise };
void play_linked_sounds(ProfileContext& ctx, LinkedList list, ArticulationTrigger filter, int note, std::uint8_t string,
                        float velocity, float gain);

}  // namespace quelvor
