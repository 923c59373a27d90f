#pragma once
// `vintrel_patch`: loads an analog synth preset (user, factory by name or
// category, or the default patch), edits parameters, modulation rows and the
// step pattern, and answers with the patch description. Also the synth's
// state text {"preset": name} and the chain's `vintrel_preset_save` row.
// [thread-safe] Works on the caller's context; reads process-wide lists only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

// The preset name a state text records, read leniently; none otherwise.
std::optional<std::string> parse_vintrel_asset(const std::optional<std::string>& state);
// The state text for a name: {"preset":"..."}; none without a name.
std::optional<std::string> vintrel_asset_json(const std::optional<std::string>& name);

// Names of factory presets whose lower-cased name or a tag contains one of
// the words of 3 bytes or more, in list order, at most `limit`.
std::vector<std::string> find_close_vintrel_presets(const std::vector<std::string>& words, std::size_t limit);

struct VintrelFactoryPreset;
// A factory preset by name: old names, exact loose key, a fragment of one
// name; otherwise the "no Vintrel preset" error with close names.
Result<const VintrelFactoryPreset*> find_vintrel_factory_preset(std::string_view text);

CommandOutcome handle_vintrel_command(const json::Value& args, CommandContext& ctx);

// The chain's rows.
CommandOutcome vintrel_patch_command(std::string_view name, const json::Value& args, CommandContext& ctx);
CommandOutcome vintrel_preset_save_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
