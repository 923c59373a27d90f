#pragma once
// `synth_patch`: programs the wavetable synth as a whole in one request (a
// user or factory preset, an empty patch, parameters by key, routes, the
// effect order) and answers with the patch report.
// [thread-safe] Works on the caller's context copy; reads process-wide lists only.
#include <string_view>

#include "commands/command_context.h"
#include "services/json/json.h"

namespace quelvor {

// Edits the context's parameters and state text; never answers "not handled".
CommandOutcome synth_patch(const json::Value& args, CommandContext& ctx);

// The chain's row for the wavetable synth.
CommandOutcome synth_patch_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
