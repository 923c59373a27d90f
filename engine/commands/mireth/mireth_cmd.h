#pragma once
// The mix reference's commands: adding a reference song (which measures the
// whole file) and removing one. They change only the context: the state's
// reference entries and the "reference" parameter.
//
// [any thread] The panel runs the add command on a background thread.
#include <string_view>

#include "commands/command_context.h"

namespace quelvor {

inline constexpr std::size_t k_mireth_max_references = 4;

CommandOutcome mireth_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
