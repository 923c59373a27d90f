#pragma once
// The analog synth's 195 parameters: the catalogue's rows for "vintrel" are
// the table (one source), their kinds by unit, the choice labels, lookup by
// key and the loose key used to compare names and labels.
// [thread-safe] The key map is built once on first use (warm it on the main
// thread); afterwards every call only reads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/catalogue.h"

namespace quelvor {

inline constexpr std::size_t vintrel_param_count = 195;

// Row numbers the engine reads directly.
namespace vr {
enum : std::uint32_t {
    level_db = 0, voicing, priority, glide_ms, glide_mode, glide_curve, bend_range, modwheel, age, transpose, tune,
    env_trigger,
    osc1_wave = 12,  // oscillator n's five rows start at 12 + 5 (n - 1): wave, shape, octave, semi, fine
    osc2_sync = 27, osc3_lfo, osc3_keytrack, sub_octave, sub_wave, noise_type, mix_osc1, mix_osc2, mix_osc3, mix_sub,
    mix_noise, feedback, cutoff, resonance, slope, drive, keytrack, env_amount, bass_comp, filter_velocity,
    fenv_attack_ms = 47,  // then decay, sustain, release, loop, velocity; the amp envelope's six start at 53
    aenv_attack_ms = 53,
    lfo1_shape = 59,  // shape, rate, sync, retrig; LFO 2 at 63
    lfo2_shape = 63,
    mod1_src = 67,  // slot n: src, dst, amount, wheel at 67 + 4 (n - 1)
    arp_on = 91, arp_mode, arp_octaves, arp_rate, arp_gate, arp_swing, arp_latch, seq_on, seq_rate, seq_length,
    seq_gate, seq_swing, seq_latch,
    seq_s1_note = 104,  // step s: note, on, tie, accent, glide at 104 + 5 (s - 1)
    out_drive = 184, delay_on, delay_sync, delay_ms, delay_feedback, delay_mix, delay_tone, spring_on, spring_decay,
    spring_mix, spring_tone,
};
}  // namespace vr

enum class VintrelKind : std::uint8_t { continuous = 0, stepped = 1, toggle = 2, choice = 3 };

// The 195 rows in row order (the catalogue's own rows).
std::span<const ParamDescriptor> vintrel_param_table();

// The row whose key equals `key` byte for byte.
std::optional<std::size_t> vintrel_param_index(std::string_view key);

// Kind by the row's unit; a row above 194 stops the program.
VintrelKind vintrel_param_kind(std::size_t row);

// The labels of a choice row (constant text), or none.
std::optional<std::span<const std::string_view>> vintrel_param_choices(std::size_t row);

// Lower-cased (full Unicode rules), keeping ASCII letters, digits, '-' and '/'.
std::string vintrel_match_key(std::string_view text);

// Clamps to the row's range and rounds non-continuous rows (halves away from zero).
double vintrel_clamp_value(std::size_t row, double value) noexcept;

}  // namespace quelvor
