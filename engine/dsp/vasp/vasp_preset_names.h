#pragma once
// Names of the wavetable synth's factory presets, in the order of its
// preset text, and the retired names that still find their preset.
// [thread-safe] The list is built once on first use and never changes.
#include <span>
#include <string>
#include <string_view>

namespace quelvor {

std::span<const std::string> vasp_factory_preset_names();

// A retired factory-preset name (trimmed, ASCII case ignored) becomes its
// present one; any other name comes back unchanged.
std::string vasp_preset_alias(std::string_view name);

}  // namespace quelvor
