#pragma once
// The second stage of the command chain: every command that the first stage
// does not answer itself is offered, in a fixed order, to the handlers of the
// built-ins. The first handler that does not answer "not handled" gives the
// outcome.
//
// A built-in plugs its commands in by giving its step of `command_chain()`
// (command_chain.cpp) its handler, a plain function of the `CommandHandler`
// shape declared in the built-in's own folder. A step without a handler
// counts as "not handled" for every name.
//
// [thread-safe] Runs on the caller's thread (the editor's or a background
// command thread); several calls may run at once, each with its own context.
#include <span>
#include <string_view>

#include "commands/command_context.h"
#include "services/json/json.h"

namespace quelvor {

// Answers "not handled" for every name it does not own and then leaves the
// context as it was.
using CommandHandler = CommandOutcome (*)(std::string_view name, const json::Value& args, CommandContext& ctx);

struct ChainStep {
    int step;                                 // place in the fixed order; a step may span several rows
    std::string_view builtin;                 // the only built-in it answers for; empty for any
    std::string_view what;                    // who answers, for listings and tests
    std::span<const std::string_view> names;  // the command names it owns
    CommandHandler handler;                   // null until that built-in's commands exist
};

// The rows in the order they are asked.
std::span<const ChainStep> command_chain();

// Never fails other than by an `Error` outcome.
CommandOutcome dispatch_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
