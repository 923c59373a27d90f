#pragma once
// File dialogs in a separate zenity or kdialog process: the host's process
// never loads a toolkit of its own for them. The child is started after a
// frame and watched on later ticks, so the host stays responsive; at most one
// runs per editor. [main-thread]
#include <optional>
#include <string>
#include <vector>

#include "editor.h"

namespace quelvor::gui {

enum class DialogTool { zenity, kdialog };

// The argument list (program name first) that shows the request's dialog.
std::vector<std::string> dialog_arguments(DialogTool tool, const FileDialogRequest& request, const std::string& home);
// The chosen path from the tool's output: one line, the save dialog's
// default extension added when the name has none; none for an empty answer.
std::optional<std::string> dialog_answer(const FileDialogRequest& request, const std::string& output);

// Why a request gets no dialog: neither tool is on PATH.
inline constexpr const char* k_no_dialog_tool = "choosing a file needs zenity or kdialog (neither is installed)";

// How the tool's process ended: its exit status, or the signal that ended it.
struct DialogEnd {
    int exit_code = 0;
    int signal = 0;  // 0 when it exited
    std::string output;
};
// The answer to file for an ended dialog: its path when it exited 0, none
// for a cancel (status 1), else the error naming the tool and how it ended.
DialogAnswer dialog_outcome(const std::string& tool, const FileDialogRequest& request, const DialogEnd& end);

bool file_dialog_running(const EditorState& state);
// Takes the pending request and starts its dialog; with no tool on PATH, or
// when it cannot be started, it files why at once.
void start_file_dialog(EditorState& state);
// Files the answer of a dialog that has ended (a tool that crashed or failed
// files why, as no cancel).
void finish_file_dialog(EditorState& state);
// The editor is closing: the dialog is ended and its answer dropped.
void cancel_file_dialog(EditorState& state);

}  // namespace quelvor::gui
