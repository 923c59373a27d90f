/*
 * Merges the given fields into the stored state as JSON and parses the result back into the typed
 * state. One parser thus checks old and new fields together, and ctx.state is written only after
 * it succeeds.
 */
#include "commands/lurra/lurra_set.h"

#include "dsp/lurra/state.h"

namespace quelvor {

CommandOutcome run_lurra_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (ctx.builtin != "lurra" || name != "lurra_set") return CommandOutcome::not_handled();
    const json::Value* given = args.is_object() ? json::member(args, "state") : nullptr;
    if (given == nullptr || !given->is_object()) return CommandOutcome::error("state: an object");

    // Reading the text into the typed state first gives the merge defaults to start from when the
    // stored text is unreadable.
    json::Value merged = lurra::lurra_state_to_value(lurra::parse_lurra_state_json(ctx.state));
    for (const auto& [key, value] : given->items()) merged[key] = value;  // shallow: a value replaces the old one
    Result<lurra::LurraState> next = lurra::lurra_state_from_value(merged);
    if (!next) return CommandOutcome::error("state: " + next.error());

    ctx.state = lurra::write_lurra_state_json(*next);
    json::Value reply = json::Value::object();
    reply["notes"] = static_cast<std::uint64_t>(next->notes.size());
    return CommandOutcome::reply(std::move(reply));
}

}  // namespace quelvor
