#pragma once
// The reply of the patch command: the preset name, the active routes, the
// free slots and a readable summary with one line per section in use.
// [thread-safe] Pure function.
#include <optional>
#include <string_view>

#include "dsp/vasp/presets/patch_values.h"
#include "services/json/json.h"

namespace quelvor {

// {"free_mod_slots", "mods", "preset", "summary"}. Cannot fail.
json::Value describe_vasp_patch(const VaspPatch& patch, std::optional<std::string_view> preset_name);

}  // namespace quelvor
