#pragma once
// lurra_set: replaces fields of the transcriber's state (the stored
// transcription); the plug-in commits the new text and rebuilds the engine,
// so the preview plays the new notes.
//
// [any thread] Works only on the context it is given.
#include <string_view>

#include "commands/command_context.h"

namespace quelvor {

CommandOutcome run_lurra_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
