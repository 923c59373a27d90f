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

bool file_dialog_running(const EditorState& state);
// Takes the pending request and starts its dialog; with no tool on PATH it
// files "cancelled" at once.
void start_file_dialog(EditorState& state);
// Files the answer of a dialog that has ended.
void finish_file_dialog(EditorState& state);
// The editor is closing: the dialog is ended and its answer dropped.
void cancel_file_dialog(EditorState& state);

}  // namespace quelvor::gui
