#pragma once
// The drum sampler's eight commands. They edit the context's state text (the
// KitState) and, for the kit bus, its parameter values; the caller commits a
// context only when the outcome is a reply.
//
// [thread-safe] Any command thread, several at once on different contexts;
// process-wide tables are reached only through their own locks.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_context.h"
#include "dsp/gurnick/kit_state.h"
#include "dsp/gurnick/pad_params.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

// The chain's first row: answers the eight "gurnick_" names, 254 for others.
CommandOutcome handle_gurnick_command(std::string_view name, const json::Value& args, CommandContext& ctx);

// The stored value of kit parameter `index` that makes its effective value `wanted`.
double kit_param_stored_value(const ResolvedKitParams& resolved, std::size_t index, double wanted);

// A setting from JSON: a number, a boolean as 1/0, or a text number with an
// optional unit, relative to `current` when it starts with "+" or "-". On a
// row whose unit is "Hz", "k" or "kHz" multiplies by 1000.
Result<double> parse_setting_value(const json::Value& value, double current, std::string_view key,
                                   std::string_view unit = {});

// "gurnick_sample_assign", "gurnick_pad_set" and "gurnick_mic_set" after the
// dispatcher's checks.
CommandOutcome handle_pad_command(std::string_view name, const json::Value& args, CommandContext& ctx);

// "gurnick_kits".
CommandOutcome list_kit_catalogue(const json::Value& args);

struct KitAvailability {
    std::string id;
    std::string name;
    std::string state;  // "waiting", "unavailable" or an install state
    std::optional<std::string> error;
    std::uint64_t bytes = 0;
    std::uint64_t total = 0;
    bool is_default = false;
};
// How the install of a state's missing kit goes; none when the kit is there
// or the state names nothing.
std::optional<KitAvailability> kit_availability(const KitState& state);

// Saves the playing kit with the user's changes as KITS/user/<slug of name>.
Result<std::filesystem::path> save_user_kit(const std::filesystem::path& kits_root, const KitState& state,
                                            std::string_view name, std::optional<std::string_view> category);

}  // namespace quelvor
