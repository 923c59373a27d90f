/*
 * Adds and removes entries in a list of reference songs kept as text in ctx.state, and keeps the
 * "reference" parameter in step with it. Both commands parse the list, change that copy and write
 * it back, so an error returns before ctx is touched. Positions count from 1, and a parameter of 0
 * means that none is selected.
 */
#include "commands/mireth/mireth_cmd.h"

#include <cmath>
#include <string>

#include "reference/measure.h"
#include "reference/profile.h"

namespace quelvor {

namespace {

CommandOutcome add(const json::Value& args, CommandContext& ctx) {
    const json::Value* path = args.is_object() ? json::member(args, "path") : nullptr;
    if (path == nullptr || !path->is_string()) return CommandOutcome::error("missing 'path'");
    const std::string p = path->get<std::string>();
    auto entries = reference::refs_of_state(ctx.state);
    // Only the path text is compared. This check and the count come before the entry is made, so a
    // refused song is not measured.
    for (const auto& e : entries)
        if (e.path == p) return CommandOutcome::error("that song is already a reference");
    if (entries.size() >= k_mireth_max_references)
        return CommandOutcome::error("Mireth holds up to 4 references: remove one first");
    auto entry = reference::make_reference_entry(p);
    if (!entry) return CommandOutcome::error(entry.error());
    const double lufs = entry->profile ? entry->profile->integrated_lufs : -120.0;
    // Copied now because the entry is moved into the list on the next line.
    const std::string name = entry->name;
    entries.push_back(std::move(*entry));
    ctx.state = reference::refs_state_text(entries);
    // The new entry is last, so the list size is also its position, and adding a song selects it.
    ctx.params["reference"] = static_cast<double>(entries.size());
    json::Value reply = json::Value::object();
    reply["index"] = entries.size();
    reply["name"] = name;
    reply["integrated_lufs"] = std::isfinite(lufs) ? json::Value(lufs) : json::Value(nullptr);
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome remove(const json::Value& args, CommandContext& ctx) {
    const json::Value* v = args.is_object() ? json::member(args, "index") : nullptr;
    const auto index = v != nullptr ? json::as_u64(*v) : std::nullopt;
    if (!index) return CommandOutcome::error("missing 'index' (1-4)");
    auto entries = reference::refs_of_state(ctx.state);
    if (*index == 0 || *index > entries.size()) return CommandOutcome::error("no reference " + std::to_string(*index));
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index - 1));
    ctx.state = reference::refs_state_text(entries);
    auto it = ctx.params.find("reference");
    // The selection as a whole number: negative and NaN read as none, the top
    // end stops at the largest 64-bit value.
    constexpr double k_u64_max = 18446744073709551615.0;
    const double r = it == ctx.params.end() || !(it->second > 0.0) ? 0.0 : std::round(std::min(it->second, k_u64_max));
    const auto i = static_cast<double>(*index);
    // Entries above the removed one move down: with 2 removed, a selection of 3 becomes 2, 2
    // becomes 0 and 1 stays.
    ctx.params["reference"] = r == i ? 0.0 : r > i ? r - 1.0 : r;
    json::Value reply = json::Value::object();
    reply["removed"] = *index;
    return CommandOutcome::reply(std::move(reply));
}

}  // namespace

CommandOutcome mireth_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (ctx.builtin != "mireth") return CommandOutcome::not_handled();
    if (name == "mireth_reference_add") return add(args, ctx);
    if (name == "mireth_reference_remove") return remove(args, ctx);
    return CommandOutcome::not_handled();
}

}  // namespace quelvor
