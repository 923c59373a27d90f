#pragma once
// The wavetable synth's factory presets: one text compiled into the program
// (data/vasp/presets.txt), read once per process into `VaspPreset` records.
//
// The text, line by line (CR LF or LF; blank lines and lines starting with
// "#" are skipped but counted):
//   = Name | category | description | tag,tag,tag | level_db
//   @ Earlier Preset              (optional: start from that preset's sound)
//   osc1: table=Saw unison=5      (a section and key=value tokens)
//   tables: Gnash                 (embedded user tables, at most three)
//   mod: lfo1>osc1_pos=0.3*modwheel
// [thread-safe] The list is built once on first use and never changes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vasp/presets/patch_values.h"

namespace quelvor {

struct VaspPreset {
    std::string name;
    std::string category;
    std::string description;
    std::vector<std::string> tags;
    std::optional<double> level;        // the header's level, as written
    std::optional<std::string> parent;  // the preset its sound started from
    std::vector<std::string> tables;    // embedded user-table keys, in user slot order
    VaspPatch params;                   // the sound: only values that differ from the row defaults
};

inline constexpr std::size_t vasp_preset_max_tables = 3;

// The 23 category words, in catalogue order.
std::span<const std::string_view> vasp_preset_categories();

// "presets.txt line <index + 1>: <message>".
std::string preset_line_error(std::size_t line_index, std::string&& message);
std::string preset_line_error(std::size_t line_index, const std::string& message);
std::string preset_line_error_ref(std::size_t line_index, std::string_view message);

// Every preset of a text in text order, or the first error met.
Result<std::vector<VaspPreset>> parse_vasp_presets(std::string_view text);

// The factory presets in text order; empty when the compiled-in text does not read.
std::span<const VaspPreset> vasp_factory_presets();

}  // namespace quelvor
