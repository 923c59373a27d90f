#pragma once
// One sounding note of the wavetable synth. [audio-thread] only.
#include <cstdint>

#include "dsp/vasp/env.h"
#include "dsp/vasp/filter.h"
#include "dsp/vasp/lfo.h"
#include "dsp/vasp/params.h"

namespace quelvor {

struct VaspEngine;

enum class VoiceState : std::uint8_t { free = 0, held = 1, released = 2, stolen = 3 };

inline constexpr std::size_t vasp_max_unison = 16;
inline constexpr std::size_t vasp_max_block = 64;

// A value of a pure function of one or two floats, kept with its inputs.
struct VaspMemo {
    float a = __builtin_nanf(""), b = __builtin_nanf("");
    float x = 0.0f, y = 0.0f;
};

struct VaspOscState {
    std::uint32_t phases[vasp_max_unison] = {};
    std::uint32_t prev_inc[vasp_max_unison] = {};
    std::uint32_t mod_phase = 0;
    float gain_l = 0.0f, gain_r = 0.0f;
    float prev_pos = 0.0f;
    bool first = true;
    // Copy gains and spreads for the last unison count, blend and width.
    std::uint32_t cached_n = 0;
    float cached_blend = -1.0f, cached_width = -1.0f;
    float spread[vasp_max_unison] = {};
    float copy_l[vasp_max_unison] = {};
    float copy_r[vasp_max_unison] = {};
    // Inputs and results of the last block's pan law, table level and pitch,
    // reused while the inputs hold.
    VaspMemo pan;
    std::size_t memo_table_level = 0;
    float memo_semis = __builtin_nanf(""), memo_freq = 0.0f;
    // Each copy's phase step for the last copy count, detune, pitch and rate.
    std::uint32_t copy_inc[vasp_max_unison] = {};
    std::uint32_t memo_copies = 0;
    float memo_detune = __builtin_nanf(""), memo_copy_freq = 0.0f, memo_rate = 0.0f;
    // Each copy's detune factor for the last copy count and detune.
    float copy_factor[vasp_max_unison] = {};
    std::uint32_t memo_factor_copies = 0;
    float memo_factor_detune = __builtin_nanf("");
    // The table level's detune, warp factor and rate, and the lowest and
    // highest pitch known to give memo_table_level with them.
    float memo_level_detune = __builtin_nanf(""), memo_level_factor = 0.0f, memo_level_rate = 0.0f;
    float level_low = __builtin_nanf(""), level_high = __builtin_nanf("");
};

// Modulated rows' last positions and values (an exponential row costs a
// power), sixteen slots chosen by the row's low bits.
struct VaspRowMemo {
    static constexpr std::size_t slots = 16;
    std::uint16_t row[slots];
    float position[slots] = {};
    float value[slots] = {};
    VaspRowMemo() noexcept {
        for (std::uint16_t& r : row) r = 0xFFFF;
    }
};

struct VaspVoice {
    VaspFilterState filters[2];
    std::uint64_t serial = 0;
    VaspEnvelope env[4];
    VaspLfoState lfo[4];
    float sub_gain[2] = {};
    std::uint32_t noise_gen[2] = {0x12345678u, 0x12345678u};
    float pink[2][3] = {};
    float brown[2] = {};
    float digital[2] = {};
    float colour[2] = {};
    float noise_gain[2] = {};
    std::uint16_t touched[vasp_mod_slots] = {};
    std::size_t touched_count = 0;
    VaspOscState osc[3];
    float velocity = 0.0f;
    float pitch = 60.0f;
    float target_pitch = 60.0f;
    float glide_rate = 0.0f;  // semitones per ms
    float random = 0.0f;
    std::uint32_t generator = 0x12345678u;
    std::uint32_t sub_phase = 0;
    std::uint32_t sub_inc = 0;
    float digital_clock = 0.0f;
    float offsets[vasp_row_count] = {};
    float sources[vasp_source_count] = {};
    float amp_gain = 0.0f;
    VaspMemo sub_pan, noise_pan, sub_pitch, key_source;
    mutable VaspMemo keytrack[2];
    mutable VaspRowMemo row_memo;
    float fade = 1.0f;
    bool first_block = true;
    VoiceState state = VoiceState::free;
    std::uint8_t note = 60;
    std::uint8_t channel = 0;
};

void vasp_voice_start(VaspVoice& v, const VaspEngine& e, std::uint8_t note, std::uint8_t channel, float velocity,
                      float glide_start, std::uint64_t serial, std::uint32_t seed) noexcept;
void vasp_voice_change(VaspVoice& v, const VaspEngine& e, std::uint8_t note, float velocity, bool retrigger,
                       std::uint64_t serial) noexcept;
// Release every envelope that is active and not releasing; state released.
void vasp_voice_release(VaspVoice& v) noexcept;
// Free, envelopes idle, gain memory 0.
void vasp_voice_clear(VaspVoice& v) noexcept;
// Renders one control block of n samples (at most 64), adding into main and dry.
void vasp_voice_block(VaspVoice& v, const VaspEngine& e, std::size_t n, float* main_l, float* main_r, float* dry_l,
                      float* dry_r) noexcept;
// Two voices' blocks with their filters run side by side: the same output as
// vasp_voice_block of a, then of b.
void vasp_voice_pair_block(VaspVoice& a, VaspVoice& b, const VaspEngine& e, std::size_t n, float* main_l,
                           float* main_r, float* dry_l, float* dry_r) noexcept;
// Four voices' blocks, their filters in two pairs side by side: the same
// output as vasp_voice_block of each in turn.
void vasp_voice_quad_block(VaspVoice* const* voices, const VaspEngine& e, std::size_t n, float* main_l,
                           float* main_r, float* dry_l, float* dry_r) noexcept;
// Eight voices' blocks, their filters side by side: the same output as
// vasp_voice_block of each in turn.
void vasp_voice_octet_block(VaspVoice* const* voices, const VaspEngine& e, std::size_t n, float* main_l,
                            float* main_r, float* dry_l, float* dry_r) noexcept;
void vasp_voice_filter_settings(VaspFilterSettings& s, const VaspEngine& e, const VaspVoice& v, int index) noexcept;
// A row's value for this voice: modulated when its offset is not 0. Defined
// inline in engine.h (it is called for many rows of every voice block).
inline float vasp_voice_value(const VaspEngine& e, const VaspVoice& v, std::uint16_t row) noexcept;

}  // namespace quelvor
