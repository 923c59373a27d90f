/*
 * Picks typed entries out of a command's JSON arguments, treating an entry of the wrong kind like
 * an absent one.
 */
#include "commands/command_args.h"

namespace quelvor {

std::string missing_arg_text(std::string_view key) { return "missing '" + std::string(key) + "'"; }

Result<std::string> get_str_arg(const json::Value& args, std::string_view key) {
    // A number under `key` also ends in the "missing" error, since the optional reader returns
    // nothing for it.
    if (auto s = get_opt_str_arg(args, key)) return std::move(*s);
    return fail(missing_arg_text(key));
}

std::optional<std::string> get_opt_str_arg(const json::Value& args, std::string_view key) {
    const json::Value* v = json::member(args, key);
    if (!v) return std::nullopt;
    auto s = json::as_string(*v);
    if (!s) return std::nullopt;
    return std::string(*s);
}

std::optional<double> get_layer_arg(const json::Value& args) {
    const json::Value* v = json::member(args, "layer");
    return v ? json::as_f64(*v) : std::nullopt;
}

std::optional<json::Value> remove_preset_entry(json::Value& object) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find("preset");
    if (it == object.end()) return std::nullopt;
    // Moved out before the erase, which destroys the element `it` points to.
    json::Value value = std::move(*it);
    object.erase(it);
    return value;
}

}  // namespace quelvor
