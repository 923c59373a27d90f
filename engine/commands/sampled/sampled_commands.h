#pragma once
// The sampled player's commands: library listing, loading an instrument,
// choosing an articulation and importing SFZ instruments.
//
// [command thread] Each runs to its end on the thread that runs the chain.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/instrument_load.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

// The playable ("sustain", "oneshot") articulation the request names: an
// exact key of id or name, else the single partial match.
Result<const Articulation*> select_articulation(const Manifest& manifest, std::string_view request);
// The player's twelve parameters: defaults, then the manifest's "play"
// values clamped to their rows.
ParamMap play_params(const Manifest& manifest);
json::Value instrument_summary_json(const InstrumentEntry& entry, const std::vector<InstrumentInMemory>& loaded);

// "sampled_load", "sampled_articulation" (for the built-in "sampled").
CommandOutcome sampled_command(std::string_view name, const json::Value& args, CommandContext& ctx);
// "sampled_instruments".
CommandOutcome sampled_list_command(std::string_view name, const json::Value& args, CommandContext& ctx);
// "sampled_import_sfz".
CommandOutcome sfz_import_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
