/*
 * Offers a command to the chain's rows in order until one gives an answer. An error ends the walk
 * just as a reply does, so later rows are not tried as a fallback.
 */
#include "commands/dispatch.h"

#include <exception>
#include <string>

namespace quelvor {

CommandOutcome dispatch_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    for (const ChainStep& row : command_chain()) {
        if (!row.handler) continue;
        // Exact comparison: "VASP" does not open a row bound to "vasp".
        if (!row.builtin.empty() && row.builtin != ctx.builtin) continue;
        CommandOutcome outcome = CommandOutcome::not_handled();
        try {
            outcome = row.handler(name, args, ctx);
        } catch (const std::exception& e) {
            // A handler that throws has failed; its changes to the context are never committed.
            return CommandOutcome::error(std::string(name) + " failed: " + e.what());
        } catch (...) {
            return CommandOutcome::error(std::string(name) + " failed");
        }
        if (!outcome.is_not_handled()) return outcome;
    }
    return CommandOutcome::not_handled();
}

}  // namespace quelvor
