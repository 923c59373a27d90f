#pragma once
// How command handlers read their JSON arguments. "The arguments hold X under
// K" means: the arguments are an object and K names an entry of kind X.
// [thread-safe] Pure functions.
#include <optional>
#include <string>
#include <string_view>

#include "services/json/float_list.h"  // floats_to_json, for replies
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

// The text under `key`, or the error "missing '<key>'".
Result<std::string> get_str_arg(const json::Value& args, std::string_view key);
std::optional<std::string> get_opt_str_arg(const json::Value& args, std::string_view key);
// "layer" as a float when it is a number of any kind.
std::optional<double> get_layer_arg(const json::Value& args);
// Takes "preset" out of an object; the other entries stay as they were.
std::optional<json::Value> remove_preset_entry(json::Value& object);

// "missing '<key>'", the error of a required text argument.
std::string missing_arg_text(std::string_view key);

}  // namespace quelvor
