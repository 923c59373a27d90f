#pragma once
// What the panels and the editor window reach in the instance, all on the
// host's main (UI) thread: command snapshots, committing a command's result,
// dropped files and file-dialog replies. The panels' own part of this lives
// below the plug-in layer (params/editor_link.h); the plug-in layer adds the
// writes that reach the host directly.
#include "commands/command_context.h"
#include "params/editor_link.h"
#include "plugin.h"

namespace quelvor::clap {

using quelvor::commit_command_result;
using quelvor::DialogAnswer;
using quelvor::DragHover;
using quelvor::DroppedFiles;
using quelvor::EditorInbox;
using quelvor::ParamPairs;
using quelvor::ParamWriter;
using quelvor::post_dialog_answer;
using quelvor::post_dialog_reply;
using quelvor::refresh_param_snapshot;
using quelvor::snapshot_params;
using quelvor::SnapshotCache;
using quelvor::store_dropped_files;

// [main-thread] Stores cleaned values and queues a gesture-begin, value and
// gesture-end event for each pair whose key names a parameter (a full ring
// drops the event). The panel framework's own writer also tracks open gestures.
void post_param_values(PluginInstance& inst, const ParamPairs& pairs);

}  // namespace quelvor::clap
