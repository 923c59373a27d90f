#pragma once
// Saving the sound that plays as a named user preset of a synth.
// [thread-safe] Works on the caller's context; the preset store takes no locks.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

// What both synths' save commands read from their arguments.
struct PresetSaveArgs {
    std::string name;  // trimmed
    std::string category;  // lower-cased
    std::string about;
    std::vector<std::string> tags;
};

// Fails with "missing 'name'" or, for a factory preset's name (ASCII case
// ignored), "'<name>' is a factory preset; save yours under another name".
Result<PresetSaveArgs> read_preset_save_args(const json::Value& args, std::span<const std::string_view> factory_names);

// `synth_preset_save` of the wavetable synth against the given factory names.
CommandOutcome save_vasp_preset(const json::Value& args, CommandContext& ctx,
                                std::span<const std::string_view> factory_names);

// What the analog synth's save needs of the analog synth.
struct VintrelPresetServices {
    std::span<const std::string_view> factory_names;
    // Only the analog synth's own parameters of a value map.
    ParamMap (*known_params)(const ParamMap& values);
    // The state text that selects a preset; none without a name.
    std::optional<std::string> (*asset_json)(const std::optional<std::string>& preset);
};

// `vintrel_preset_save`: the preset holds no state and only the synth's own
// parameters; the reply names the type.
CommandOutcome save_vintrel_preset(const json::Value& args, CommandContext& ctx, const VintrelPresetServices& services);

// The chain's row for the wavetable synth ("vasp").
CommandOutcome synth_preset_save_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
