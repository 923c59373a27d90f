#pragma once
// The system's file dialogs (IFileOpenDialog, IFileSaveDialog) for the
// panels' dialog requests.
//
//  I. A panel leaves a request in its jobs; after the next frame the window
//     calls serve_file_dialog, which takes the request out and shows the
//     dialog. The dialog is modal with its own message loop on this thread:
//     the window draws no frames until it returns (its modal flag).
// II. The answer (the picked path, "cancelled", or why no dialog could be
//     shown) is filed under the request's key, unless the editor was closed
//     while the dialog was open.
//
// [main-thread] COM is initialised (apartment-threaded) and uninitialised
// around each dialog on the host's UI thread.
#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "param/panel_jobs.h"

namespace quelvor::gui {

using panel::FileDialogRequest;

enum class FileDialogKind { open_file, pick_folder, save_file };

struct FileTypeEntry {
    std::wstring name;
    std::wstring spec;  // "*.wav;*.mp3"
};

// What is set on the dialog object for a request, in the order it is set.
struct FileDialogPlan {
    FileDialogKind kind = FileDialogKind::open_file;
    std::optional<std::wstring> default_extension;  // without the dot
    std::vector<FileTypeEntry> file_types;          // none, or one entry
    std::optional<std::wstring> file_name;
    std::wstring title;
    // FOS_PICKFOLDERS for the folder picker (set alone); otherwise the options stay the system's.
    std::optional<FILEOPENDIALOGOPTIONS> options;
};

// A save request (it has a suggested name) saves; "folder" picks a folder;
// anything else opens one file of the filter's type.
FileDialogPlan plan_file_dialog(const FileDialogRequest& request);

// Makes the dialog object of a kind (one reference); the system's by
// default, another in tests.
using FileDialogFactory = std::function<HRESULT(FileDialogKind kind, IFileDialog** out)>;
HRESULT create_system_file_dialog(FileDialogKind kind, IFileDialog** out);

// Sets the plan on the dialog; the first failing call ends it with its result.
HRESULT configure_file_dialog(IFileDialog& dialog, const FileDialogPlan& plan);

// Shows the request's dialog without an owner window and returns the path
// picked (UTF-8), or none when the user cancelled; an error says what failed
// (COM not to be had on this thread, no dialog object, a refused setting,
// a failed Show, a chosen item that is no file-system path).
DialogAnswer open_file_dialog(const FileDialogRequest& request, const FileDialogFactory& factory = {});

// Takes the waiting request out of the jobs, so each opens one dialog at most.
std::optional<FileDialogRequest> take_file_dialog_request(panel::PanelJobs& jobs);

// Shows the waiting request's dialog, if any, and files its answer when
// `still_open` says the editor outlived the dialog (`jobs` is not touched
// otherwise: it may be gone). True when a dialog request was served.
bool serve_file_dialog(panel::PanelJobs& jobs, const std::function<bool()>& still_open,
                       const FileDialogFactory& factory = {});

}  // namespace quelvor::gui
