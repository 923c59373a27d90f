#pragma once
// `bexlow_set`: sets up the chord built-in (set, key, scale, voicing, strum,
// arpeggiator, layout, custom chords) on a command context and answers with
// the key map: what every trigger key now plays.
//
// [any thread] Works only on the context it is given.
#include <optional>
#include <string_view>

#include "commands/command_context.h"
#include "dsp/bexlow/bexlow.h"

namespace quelvor {

// Clamped into the parameter's range; the map gains the key when it lacked it.
void set_bexlow_param(ParamMap& params, std::string_view key, double value);
// A length in beats from "0.5", "1/16", "1/8T" or "1/8d".
std::optional<double> parse_note_value(std::string_view text);
// None without a text "key" entry; else the key or parse_key's error text.
std::optional<Result<bexlow::Key>> key_from_json(const json::Value& args);

// Applies every recognised entry in order; the first failure ends it with its
// text (the caller then drops the map and the state).
Status apply_bexlow_set_args(const json::Value& args, ParamMap& params, bexlow::State& state);

json::Value describe_bexlow_keymap(const CommandContext& ctx);

// The chain step: "bexlow_set" on the chord built-in; every other name is not handled.
CommandOutcome bexlow_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
