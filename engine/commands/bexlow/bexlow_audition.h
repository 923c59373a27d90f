#pragma once
// `bexlow_audition`: previews of the chord built-in sent straight to its
// running processor through the audition ring.
//
// [main-thread] Runs on the panel's thread (or a panel command thread).
#include "commands/run_command.h"
#include "dsp/bexlow/bexlow.h"

namespace quelvor {

// The requests one audition asks for, in the order they are pushed, or an
// error text. Arguments: {"stop": true}; {"slot": 0-23, "velocity", "on"};
// {"chord": text, "key", "velocity", "on"}; {"progression": name, "key", "velocity"};
// {"chords": [text, ...], "key", "velocity"}.
Result<std::vector<AuditionRequest>> bexlow_audition_requests(const CommandContext& ctx, const json::Value& args);

CommandOutcome bexlow_audition(CommandHost& host, const json::Value& args);

}  // namespace quelvor
