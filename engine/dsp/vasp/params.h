#pragma once
// The wavetable synth's 501 parameter rows: row numbers, kinds, the value <->
// position laws, the key map, the modulation destinations and the effect row
// blocks. The rows themselves (key, unit, text, range, default) are the
// catalogue's list for "vasp".
//
// [thread-safe] Every list here is built once on first use under a one-time
// guard and read without locks afterwards; the first use allocates, so the
// constructor touches them all on the main thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "catalogue/catalogue.h"

namespace quelvor {

inline constexpr std::size_t vasp_row_count = 501;
inline constexpr std::size_t vasp_mod_destination_count = 146;
inline constexpr std::size_t vasp_source_count = 23;
inline constexpr std::size_t vasp_mod_slots = 32;

// Row numbers the engine addresses directly.
namespace vasp_row {
inline constexpr std::uint16_t level_db = 0, voices = 1, mode = 2, glide_ms = 3, glide_legato = 4, bend_range = 5,
                               pitch = 6, fine = 7, velocity_amp = 8, routing = 9, filter_balance = 10, macro1 = 11,
                               chaos_rate = 15, mpe_bend_range = 16, mono_below = 17, soft_clip = 18;
// Oscillator n (0-2) block and offsets within it.
constexpr std::uint16_t osc(int n) { return static_cast<std::uint16_t>(19 + 18 * n); }
inline constexpr std::uint16_t osc_on = 0, osc_table = 1, osc_pos = 2, osc_octave = 3, osc_semi = 4, osc_fine = 5,
                               osc_level = 6, osc_pan = 7, osc_phase = 8, osc_phase_rand = 9, osc_unison = 10,
                               osc_detune = 11, osc_blend = 12, osc_width = 13, osc_warp = 14, osc_warp_amt = 15,
                               osc_warp_src = 16, osc_route = 17;
inline constexpr std::uint16_t sub_on = 73, sub_shape = 74, sub_octave = 75, sub_level = 76, sub_pan = 77,
                               sub_route = 78;
inline constexpr std::uint16_t noise_on = 79, noise_type = 80, noise_level = 81, noise_pan = 82, noise_width = 83,
                               noise_color = 84, noise_route = 85;
constexpr std::uint16_t filter(int n) { return static_cast<std::uint16_t>(86 + 8 * n); }
inline constexpr std::uint16_t filter_on = 0, filter_type = 1, filter_cutoff = 2, filter_res = 3, filter_drive = 4,
                               filter_keytrack = 5, filter_morph = 6, filter_mix = 7;
constexpr std::uint16_t env(int n) { return static_cast<std::uint16_t>(102 + 8 * n); }
inline constexpr std::uint16_t env_attack = 0, env_hold = 1, env_decay = 2, env_sustain = 3, env_release = 4,
                               env_attack_curve = 5, env_decay_curve = 6, env_release_curve = 7;
constexpr std::uint16_t lfo(int n) { return static_cast<std::uint16_t>(134 + 25 * n); }
inline constexpr std::uint16_t lfo_shape = 0, lfo_rate = 1, lfo_sync = 2, lfo_retrig = 3, lfo_poly = 4,
                               lfo_phase = 5, lfo_fade = 6, lfo_smooth = 7, lfo_steps = 8, lfo_s1 = 9;
constexpr std::uint16_t mod(int n) { return static_cast<std::uint16_t>(234 + 4 * n); }
inline constexpr std::uint16_t mod_src = 0, mod_dst = 1, mod_amt = 2, mod_via = 3;
inline constexpr std::uint16_t fx_first = 362, fx_comp_threshold_db = 417, fx_comp_makeup_db = 421,
                               fx_delay_on = 423, fx_reverb_on = 434, fx_reverb_size = 436, fx_reverb_width = 440,
                               fx_reverb_mix = 441, fx_shimmer_on = 442, fx_shimmer_freeze = 450,
                               fx_shimmer_low_cut = 452, fx_resonator_on = 466;
}  // namespace vasp_row

// Modulation source ids, the same numbers in the rows, the engine and the meters.
enum class VaspModSource : std::uint8_t {
    none = 0, env1, env2, env3, env4, lfo1, lfo2, lfo3, lfo4, velocity, keytrack, aftertouch, modwheel,
    pitchbend, random, macro1, macro2, macro3, macro4, chaos, follower, note_pressure, note_slide,
};
// Source names in id order.
std::span<const std::string_view> vasp_mod_source_keys();

enum class VaspParamKind : std::uint8_t { continuous = 0, stepped = 1, toggle = 2, choice = 3 };

// How a row's value maps to its 0..1 position.
enum class RowMapping : std::uint8_t { linear = 0, exponential = 1, cubic = 2 };

struct RowRange {
    float min = 0.0f;
    float max = 0.0f;
    RowMapping mapping = RowMapping::linear;
};

// The 501 rows in row order. Stops the program when the catalogue lacks them.
std::span<const ParamDescriptor> vasp_param_table();

// A row number above 500 stops the program in each of these.
VaspParamKind vasp_param_kind(std::size_t row);
float vasp_param_to_normalized(std::size_t row, float value);
float vasp_param_from_normalized(std::size_t row, float position);

// Exact, case-sensitive match of the key bytes. [thread-safe] no allocation after first use.
std::optional<std::uint16_t> vasp_param_index(std::string_view key) noexcept;

// The 146 rows a modulation slot can target; slot dst value k names entry k - 1.
std::span<const std::uint16_t> vasp_mod_destinations();
std::span<const RowRange> vasp_param_ranges();

// Block starts of the 17 effect units, counted from row 362, and the end.
inline constexpr std::array<std::uint16_t, 18> fx_unit_row_offsets = {0,  14, 20, 27,  35,  42,  51,  61,  72,
                                                                       80, 92, 97, 104, 111, 118, 121, 131, 139};

// The position law of a range record, shared by the engine's smoothing and
// modulation: the position is clamped to 0..1 first.
float row_range_value(const RowRange& r, float position) noexcept;
float row_range_position(const RowRange& r, float value) noexcept;

}  // namespace quelvor
