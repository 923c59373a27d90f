#pragma once
// Panel services that must never block a frame: commands on worker threads
// with replies taken by key, file-dialog requests, files offered for a drag
// out of the window, and the synchronous command path with its status line.
//
//   I.  run_command_async hands a worker its own copy of the panel's snapshot;
//       the worker always sends one reply (an error when anything failed).
//   II. The frame's receive_panel_replies, before the GUI pass, commits every
//       reply that is not an error to the plug-in and files each result under
//       its key; the panel polls take_reply with that key in later frames.
//   III. pick_file queues a dialog; the window opens it on its next frame and
//       files the picked path (or the error "cancelled") under the same key.
//       A dialog that cannot be shown files why instead, and the next
//       receive_panel_replies puts that on the status line as an error.
//   IV. A link's handler that started is kept in url_handlers until it has
//       answered; the panel switch asks it each frame, without waiting, and
//       puts a quick failing exit on the status line as an error.
//
// [main-thread] All of this runs on the host's UI thread. Workers share
// nothing with it but their context copy and a sending end of the channel.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/background.h"
#include "os/process.h"
#include "commands/command_context.h"
#include "param/param_view.h"
#include "params/editor_link.h"
#include "services/json/json.h"

namespace quelvor::panel {

struct FileDialogRequest {
    std::string key;
    std::string title;
    std::string filter;  // "folder" asks for a folder
    std::vector<std::string> extensions;  // without dots
    std::optional<std::string> suggested_name;  // present for a save dialog
};

struct PanelStatus {
    std::string text;
    bool error = false;
    double time = 0.0;  // editor clock when it was set
};

struct HeldNote {
    std::uint8_t note = 0;
    double off_time = 0.0;
};

struct PanelJobs {
    std::optional<ReplySender> reply_tx;    // absent until the first background command
    std::optional<ReplyReceiver> reply_rx;
    std::optional<PanelStatus> status;
    SnapshotCache snapshot;                 // the cached CommandContext and its state revision
    EditorInbox inbox;                      // reply map and dropped files
    std::optional<FileDialogRequest> file_dialog;
    std::optional<std::vector<std::string>> drag_out;
    std::vector<HeldNote> held_notes;
    // Link handlers that started in this editor and may still fail; dropped
    // with the editor, which ends their watch.
    std::vector<platform::UrlHandlerWatch> url_handlers;
};

// Starts the command on a detached "quelvor-panel" thread and returns at once.
// When no thread can be started the status line gets the system's text and no
// reply ever arrives under the key.
void run_command_async(PanelContext& ctx, std::string_view key, std::string_view name, const json::Value& args);

// Removes and gives the result filed under the key, or nothing.
std::optional<CommandOutcome> take_reply(PanelJobs& jobs, std::string_view key);

// Queues an open dialog, replacing one not yet opened.
void pick_file(PanelJobs& jobs, std::string_view key, std::string_view title, std::string_view filter,
               const std::vector<std::string>& extensions);
// Queues a save dialog with a suggested file name.
void pick_save_file(PanelJobs& jobs, std::string_view key, std::string_view title, std::string_view filter,
                    const std::vector<std::string>& extensions, std::string_view suggested_name);

// The files the next drag out of the window carries (replaces an earlier list).
void remember_drag_out_files(PanelJobs& jobs, const std::vector<std::string>& paths);

CommandContext clone_command_context(const CommandContext& ctx);

// The synchronous command path: runs against the refreshed snapshot, commits
// a result, files an error as the status line, plays auditions.
CommandOutcome run_panel_command(PanelContext& ctx, std::string_view name, const json::Value& args);

// Writes a finished command's effects into the plug-in (changed parameters
// as one-shot gestures, a new state text with a new revision).
void commit_command(PanelContext& ctx, const CommandContext& before, const CommandContext& after);

// The frame's step before the GUI pass: every waiting reply in arrival order,
// and the reason of a dialog that could not be shown as the status line.
void receive_panel_replies(PanelContext& ctx);

// Note-offs for auditioned notes whose time has come (all of them when `all`).
void release_held_notes(PanelContext& ctx, double now, bool all = false);

// Sets the status line at the context's time.
void set_status(PanelContext& ctx, std::string text, bool error);

}  // namespace quelvor::panel
