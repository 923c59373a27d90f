#pragma once
// The wavetable synth's factory presets by name: the catalogue in text order
// and the forgiving look-up that commands, saved sounds and the product's
// scenes go through.
// [thread-safe] The list is built once on first use and never changes.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "services/result.h"

namespace quelvor {

struct VaspPreset {
    std::string name;
    std::string category;
    std::string description;
    std::vector<std::string> tags;
    ParamMap params;                  // the patch, key to value
    std::vector<std::string> tables;  // embedded user tables, one per oscillator
};

// Every factory preset in text order.
std::span<const VaspPreset> vasp_factory_presets();

// Lower case, ASCII letters and digits only: how every preset name compares.
std::string loose_name_key(std::string_view text);

// The current name of a retired one, else the name unchanged.
std::string vasp_preset_alias(std::string_view name);

// The preset a name means, or the user-facing reason there is none.
Result<const VaspPreset*> find_vasp_preset(std::string_view name);

// The score of a preset for loose words, or none when a word does not match.
std::optional<int> score_vasp_preset(const VaspPreset& preset, std::span<const std::string> words);

// Presets matching every word, best first (equal scores in text order).
std::vector<const VaspPreset*> search_vasp_presets(std::span<const std::string> words);

}  // namespace quelvor
