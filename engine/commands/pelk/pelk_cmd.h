#pragma once
// The slicer's commands: `pelk` cuts a recording into the slicer's cuts and
// `pelk_slice` edits, selects or removes cuts; `selected_slice_info` tells
// the audition which key plays which cut, and for how long.
//
// [any thread but audio] They decode and write files and run the cutting
// analysis on the calling thread (the editor's or a background command
// thread); each touches only its own context, the audio cache and files.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "commands/command_context.h"
#include "services/json/json.h"

namespace quelvor {

// Answers "not handled" unless the built-in is "pelk" and the name "pelk" or "pelk_slice".
CommandOutcome run_pelk_command(std::string_view name, const json::Value& args, CommandContext& ctx);

// The MIDI note and the length in seconds that audition a cut, or none.
std::optional<std::pair<std::uint8_t, double>> selected_slice_info(const CommandContext& ctx, const json::Value& args);

}  // namespace quelvor
