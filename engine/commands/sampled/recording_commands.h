#pragma once
// The recording commands: start an instrument from a recording of single
// notes, grow it take by take, read its last build report. They work on the
// instruments library only and never read or change the plug-in's state.
//
// [command thread] Each runs to its end on the thread that runs the chain.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/recording/build.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

struct RecordingArgs {
    std::vector<std::string> dynamics;
    std::optional<std::string> id, name, family, license, credit;
};

// "sampled_recording_add", "sampled_from_recording", "sampled_recording_report".
CommandOutcome run_recording_command(std::string_view name, const json::Value& args);
// The chain row's form of it; the context is never read.
CommandOutcome recording_command(std::string_view name, const json::Value& args, CommandContext& ctx);

// The "instrument" argument looked up in the library; a folder outside the
// library is never used.
Result<InstrumentEntry> instrument_from_args(const json::Value& args, const std::filesystem::path& library);
std::filesystem::path make_absolute(const std::filesystem::path& path);

struct NewRecordedInstrument {
    std::filesystem::path folder;
    RecordingBuild build;
};
// Builds in a hidden folder beside its place and swaps it in only once the
// build succeeded, so a failing take leaves an earlier instrument of that id whole.
Result<NewRecordedInstrument> new_instrument_from_recording(const std::filesystem::path& take,
                                                            const std::filesystem::path& library,
                                                            const RecordingArgs& args);

}  // namespace quelvor
