#pragma once
// Pad and mic parameters of the drum sampler and where their values come
// from: table defaults, the kit file's pad settings and mic balance, the
// active produced mix, then the user's per-note and per-mic overrides.
//
// [thread-safe] Pure functions of their inputs; the table is built once.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/gurnick/kit_manifest.h"
#include "dsp/gurnick/kit_state.h"

namespace quelvor {

inline constexpr std::size_t k_pad_param_count = 39;

enum PadParam : std::size_t {
    pp_level_db, pp_pan, pp_tune_st, pp_cents, pp_start_ms, pp_attack_ms, pp_hold_ms, pp_decay_ms,
    pp_release_ms, pp_gated, pp_lowpass_hz, pp_highpass_hz, pp_resonance, pp_drive, pp_vel_sens, pp_reverse,
    pp_choke, pp_mute, pp_solo, pp_room, pp_eq_low_hz, pp_eq_low_db, pp_eq_mid1_hz, pp_eq_mid1_db,
    pp_eq_mid1_q, pp_eq_mid2_hz, pp_eq_mid2_db, pp_eq_mid2_q, pp_eq_high_hz, pp_eq_high_db,
    pp_comp_threshold_db, pp_comp_ratio, pp_comp_attack_ms, pp_comp_release_ms, pp_comp_makeup_db,
    pp_trans_attack_db, pp_trans_sustain_db, pp_sat_type, pp_hit,
};

// The 39 rows (key, unit, description, min, max, default) in table order.
std::span<const ParamDescriptor> pad_param_table();

// The 39 values of one pad in table order; a fresh record holds the defaults.
struct PadParams {
    std::array<double, k_pad_param_count> values;
    PadParams();
    double operator[](std::size_t i) const { return values[i]; }
    double& operator[](std::size_t i) { return values[i]; }
};

struct MicParams {
    double level_db = 0.0;
    double pan = 0.0;
    double mute = 0.0;
};

// What the kit, its mic balance and the active mix make of the parameters.
struct KitMixParams {
    std::optional<std::string> mix;         // the active mix, none when raw or the kit has none
    std::map<std::uint8_t, PadParams> pads;  // per note of a kit pad
    std::map<std::string, MicParams> mics;  // per mic the kit or the mix mentions
    NumberMap bus;                          // the active mix's kit parameter values
    bool raw = false;
};
using ResolvedKitParams = KitMixParams;

struct DrumRole {
    std::string_view key;
    std::string_view display_name;
    std::uint8_t note;
    std::uint8_t group;
};
// The 12 drum roles with their General MIDI notes and group indexes.
std::span<const DrumRole> drum_roles();

// Row of the parameter a name (trimmed, lower-cased, aliases allowed) names.
std::optional<std::size_t> pad_param_index(std::string_view name);

// The note of the pad a reference names: a note number (with General MIDI
// alternatives), a pad name, a drum role or a loose match; none otherwise.
std::optional<std::uint8_t> normalize_pad_name(std::span<const PadDef> pads, std::string_view reference);

KitMixParams resolve_kit_pad_params(const KitState& state, const KitManifest& manifest);

// The state's exact-key overrides of one note over `base`; no clamping.
PadParams pad_params_for_note(const std::map<std::uint8_t, NumberMap>& overrides, std::uint8_t note, PadParams base);
// The state's level_db, pan and mute of one mic over `base`.
MicParams mic_params_for(const std::map<std::string, NumberMap>& overrides, std::string_view mic, MicParams base);

// The kit's mics (in kit order) whose effective mute is above 0.5.
std::vector<std::string> muted_mics(const KitManifest& manifest, const KitState& state, const KitMixParams& params);

}  // namespace quelvor
