#pragma once
// The stem splitter's commands: recording, cancel, status and land, clear and
// save. Splitting itself (`fenlowe_split`) is not handled in this build.
//
// [any thread] Several may run at once against one live session.
#include <string_view>

#include "commands/command_context.h"
#include "dsp/fenlowe/session.h"

namespace quelvor {

// x rounded to the nearest multiple of 1/scale, halves away from zero; null
// when not finite.
json::Value rounded_number(double x, double scale);

CommandOutcome fenlowe_command(std::string_view name, const json::Value& args, CommandContext& ctx);

namespace fenlowe {
// The live session of the context's built-in, writing a new id into its state
// text when it has none.
LiveRef stem_session(CommandContext& ctx);
}  // namespace fenlowe

}  // namespace quelvor
