#pragma once
// The product's two commands: pravolt_describe reads the settings back,
// pravolt_set loads a scene, changes a slot, edits the controller map or
// stores the panel's look. Both work only on the command context.
#include <string_view>

#include "commands/command_context.h"

namespace quelvor {

// [any thread] The context's value for a product parameter, else its default.
double param_or_default(const ParamMap& params, std::string_view key);

json::Value pravolt_describe(const CommandContext& ctx);

// On success the context's state text has been replaced.
Status pravolt_set(const json::Value& args, CommandContext& ctx);

// The product's step of the command chain: not handled unless the built-in is
// exactly "pravolt" and the name is one of its two commands; a successful set
// answers with the description of the changed context.
CommandOutcome pravolt_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
