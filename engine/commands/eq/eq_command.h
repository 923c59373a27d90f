#pragma once
// The EQ's band command and the migration of older EQ parameter forms.
// [thread-safe] Runs on the caller's thread (editor or background command
// thread) against the caller's own context.
#include <string_view>

#include "builtin/builtin.h"
#include "commands/command_context.h"
#include "services/json/json.h"

namespace quelvor {

// The command-chain handler: answers "not handled" unless the built-in is
// "eq" and the name is "eq_band_add".
CommandOutcome eq_command(std::string_view name, const json::Value& args, CommandContext& ctx);

CommandOutcome eq_band_add(CommandContext& ctx, const json::Value& args);

bool eq_needs_migration(const ParamMap& params);
void migrate_eq_params(ParamMap& params);

// Writes one band field cleaned and limited to its row's range.
void set_eq_band_field(ParamMap& params, int band_index, int field, double value);
// Type, frequency and neutral settings for the rest; the on switch is kept.
void reset_eq_band(ParamMap& params, int band_index, int type, double freq);

// The Q a band of this type gets when none is given.
double eq_default_q(int type) noexcept;

}  // namespace quelvor
