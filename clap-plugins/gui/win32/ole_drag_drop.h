#pragma once
// Files moving between the editor window and the desktop through OLE.
//
//  I. Into the window: the window registers a drop target when it is made
//     (register_drop_target) and revokes it before it goes. While a drag that
//     carries files (CF_HDROP) hovers, the inbox's drag_hover holds the
//     pointer for the panels' drop marks; on the drop the paths become the
//     inbox's dropped-file list and the toolkit sees the pointer at the drop
//     point. A plain WM_DROPFILES (a source that does not speak OLE) goes
//     through read_dropped_files and deliver_dropped_files.
// II. Out of the window: after a panel named files for a drag-out, the window
//     calls drag_files_out on the next mouse move; it runs the system's drag
//     loop with the shell's data object holding the files that still exist
//     as CF_HDROP (none: no drag).
//
// [main-thread] Everything here runs on the host's UI thread, which holds
// the window; the drag loops nest a message loop on it.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "param/panel_jobs.h"
#include "wx/types.h"

namespace quelvor::gui {

// The files of a drop and where it landed (client pixels).
struct DroppedFileList {
    std::vector<std::string> paths;  // UTF-8, in the shell's order
    int x = 0, y = 0;
};

// --- into the window ----------------------------------------------------

// The paths in a CF_HDROP block (an HDROP or its HGLOBAL), UTF-16 to UTF-8
// with unpaired surrogates as U+FFFD. The block is left as it is.
std::vector<std::string> paths_of_drop(HDROP drop);
// WM_DROPFILES: reads the paths and the drop point, then ends the drop (DragFinish).
DroppedFileList read_dropped_files(HDROP drop);
// The toolkit sees the pointer at the drop point (a drop without files
// too), and a non-empty list replaces the inbox's dropped files.
void deliver_dropped_files(DroppedFileList files, panel::PanelJobs& jobs, std::vector<wx::InputEvent>& input,
                           double scale);

// Where the drop target leaves what a drag brings; the window keeps the
// scale current when the monitor changes.
struct DropSink {
    panel::PanelJobs* jobs = nullptr;
    std::vector<wx::InputEvent>* input = nullptr;
    double scale = 1.0;  // physical pixels per logical pixel
};

class PanelDropTarget;

// Initialises OLE on the thread and registers a drop target for the window;
// null when the system refused (the window still takes WM_DROPFILES).
PanelDropTarget* register_drop_target(HWND window, const DropSink& sink);
void set_drop_scale(PanelDropTarget* target, double scale);
// Revokes the registration, ends a hover in progress and uninitialises OLE
// when the registration initialised it. Null does nothing.
void revoke_drop_target(HWND window, PanelDropTarget* target);
// The target as OLE sees it (for the drag loop and the tests).
IDropTarget* drop_target_interface(PanelDropTarget* target);

// --- out of the window --------------------------------------------------

// The paths the file system reports metadata for (links followed), in order.
std::vector<std::string> existing_paths(const std::vector<std::string>& paths);
// The DROPFILES block of the paths: a 20-byte header (list at 20, wide
// names), each path in UTF-16 with a 0 unit, one more 0 unit at the end.
std::vector<std::uint8_t> drop_files_block(const std::vector<std::string>& paths);
// The block in movable global memory (what CF_HDROP carries); null when
// the memory could not be had.
HGLOBAL global_drop_files(const std::vector<std::string>& paths);

// Makes the empty data object a drag-out fills; S_OK with one reference.
using MakeDataObject = HRESULT (*)(IDataObject** out);
// The shell's data object (SHCreateDataObject with no folder and no items).
HRESULT shell_data_object(IDataObject** out);
// A new data object from `make` with the paths set as CF_HDROP in global
// memory; one reference, or null when it cannot be made, the memory cannot be
// had or the object refuses the data (then no drag-out happens).
IDataObject* drag_out_data_object(const std::vector<std::string>& paths, MakeDataObject make = shell_data_object);

// The drop source of one drag-out: Esc cancels, the left button's release
// drops, the system draws the cursors. Its counts are fixed: nothing frees it.
class PanelDropSource final : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override;
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override;
};

enum class DragOutResult { no_files, no_data_object, dropped, cancelled, failed };

// Runs the drag of the existing ones of the paths (copy only) in a data
// object from `make` and returns when it has ended; the target's choice of
// effect is not looked at. No drag when no data object carries the files.
DragOutResult drag_files_out(const std::vector<std::string>& paths, MakeDataObject make = shell_data_object);

}  // namespace quelvor::gui
