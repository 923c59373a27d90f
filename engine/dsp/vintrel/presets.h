#pragma once
// The analog synth's factory presets: the line format of the compiled-in
// text, its reader and the process-wide list.
// [thread-safe] The list is parsed once on first use (other first callers
// wait) and read-only afterwards; the audio thread never asks for it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/vintrel/patch.h"
#include "services/result.h"

namespace quelvor {

struct VintrelFactoryPreset {
    std::string name;
    std::string category;
    std::string about;
    std::vector<std::string> tags;
    VintrelPatch patch;  // all 195 keys
};

// The eleven categories in the order the presets use them.
std::span<const std::string_view> vintrel_preset_categories();

// Every preset of a text in text order, or the first error as
// "presets.txt line N: ...".
Result<std::vector<VintrelFactoryPreset>> parse_vintrel_factory_presets(std::string_view text);

// The compiled-in presets; empty (with one log line) when the text does not read.
std::span<const VintrelFactoryPreset> vintrel_factory_presets();

}  // namespace quelvor
