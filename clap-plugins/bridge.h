#pragma once
// What the panels and the editor window reach in the instance, all on the
// host's main (UI) thread: command snapshots, committing a command's result,
// dropped files and file-dialog replies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "plugin.h"

namespace quelvor::clap {

// [main-thread]
CommandContext snapshot_params(const PluginInstance& inst);

// A panel's cached snapshot and the state revision it was built at.
struct SnapshotCache {
    std::optional<CommandContext> context;
    std::uint64_t revision = 0;
};
// [main-thread] Re-reads the state text only when the revision moved;
// parameter values are refreshed on every call.
void refresh_param_snapshot(const PluginInstance& inst, SnapshotCache& cache);

using ParamPairs = std::vector<std::pair<std::string, double>>;
// Writes (key, value) pairs as the panels do: cleaned, stored, and sent to
// the host as value events inside gestures.
using ParamWriter = std::function<void(const ParamPairs&)>;

// [main-thread] Stores cleaned values and queues a gesture-begin, value and
// gesture-end event for each pair whose key names a parameter (a full ring
// drops the event). The panel framework's own writer also tracks open gestures.
void post_param_values(PluginInstance& inst, const ParamPairs& pairs);

// [main-thread] After a command that did not fail: writes the parameters it
// changed through `write` and stores a changed state text (raises the state
// revision, marks the host state dirty and schedules a throttled rebuild).
void commit_command_result(PluginInstance& inst, const CommandContext& before, CommandContext after,
                           const ParamWriter& write);

// Of the editor's record: what the window procedure and file dialogs leave for panels.
struct DroppedFiles {
    std::vector<std::string> paths;
    double time = 0.0;  // seconds on the editor clock
};
struct EditorInbox {
    std::chrono::steady_clock::time_point clock_start = std::chrono::steady_clock::now();
    std::optional<DroppedFiles> dropped;
    std::map<std::string, CommandOutcome, std::less<>> replies;
};

// [main-thread] An empty list changes nothing; otherwise replaces any untaken drop.
void store_dropped_files(EditorInbox& inbox, std::vector<std::string> paths);
// [main-thread] Files "cancelled" when nothing was picked, else the path (as UTF-8).
void post_dialog_reply(EditorInbox& inbox, std::string_view key, const std::optional<std::string>& picked);

}  // namespace quelvor::clap
