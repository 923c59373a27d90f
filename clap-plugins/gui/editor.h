#pragma once
// The editor of one plug-in instance: its logical size and scale, the toolkit
// context, queued input, and while the host has given it a parent window the
// X11 child window with its GL objects and the host timer and fd that drive it.
//
// Who touches what: everything here is the host main thread's (the GUI
// extension, the timer and fd callbacks, the frames). Panels reach the audio
// side only through the instance's shared values and its ParamEventRing.
//
//  I. Opening: create builds the Editor without a window; set_parent opens
//     the child window, registers a 16 ms host timer and the X connection's fd.
// II. Each timer tick: pending X events become toolkit input, one frame is
//     built, painted with OpenGL and swapped; then focus, cursor and a waiting
//     file dialog or drag-out are served.
// III. Closing: the window goes first (timer and fd unregistered, GL freed),
//     then open gestures end, a pending rebuild is forced and held notes end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge.h"
#include "clap/clap_ext.h"
#include "editor_size.h"
#include "plugin.h"
#include "wx/wx.h"
#include "x11_window.h"

namespace quelvor::gui {

inline constexpr std::uint32_t k_frame_period_ms = 16;
inline constexpr const char* k_log_prefix = "quelvor: plugin window: ";

// A pending native file dialog (filled by panels, opened after a frame).
struct FileDialogRequest {
    std::string reply_key;
    std::string title;
    std::string filter_name;  // "folder" asks for a folder
    std::vector<std::string> extensions;
    std::optional<std::string> suggested_name;  // present: a save dialog
};

// A dialog process that is open (file_dialog.h).
struct DialogProcess {
    int pid = -1;
    int out_fd = -1;
    std::string output;
    FileDialogRequest request;
};

struct EditorState;
// The panel a frame draws into the root region; true when it wrote a parameter.
using PanelFunction = std::function<bool(wx::Ui& root, EditorState& state, clap::PluginInstance& inst)>;

// Panel-side state the frames keep between ticks.
struct EditorState {
    wx::Context toolkit;
    clap::EditorInbox inbox;  // clock, dropped files, replies by key
    std::vector<wx::InputEvent> input;
    std::vector<std::uint32_t> touched;  // parameters with an open host gesture
    std::optional<FileDialogRequest> dialog;
    std::optional<DialogProcess> dialog_process;
    std::optional<std::vector<std::string>> drag_out;
    wx::CursorIcon cursor = wx::CursorIcon::arrow;
    bool wants_keyboard = false;
    PanelFunction panel;         // chosen at creation from the built-in
    bool panel_failed = false;  // a frame raised an error: the panel is no longer drawn
    bool uploaded_all = false;  // the painter holds every live texture
    double clock() const;
};

struct Editor {
    clap::PluginInstance* inst = nullptr;
    LogicalSize size;
    double scale = 1.0;
    std::unique_ptr<EditorState> state;
    X11Window* window = nullptr;
    double window_scale = 1.0;  // the scale the window converts coordinates with
    const clap_host_timer_support_t* host_timer = nullptr;
    const clap_host_posix_fd_support_t* host_fd = nullptr;
    clap_id timer_id = CLAP_INVALID_ID;
    int fd = -1;
    bool in_frame = false;
};

// [main-thread] The editor in the instance's slot, or null.
Editor* editor_of(clap::PluginInstance& inst) noexcept;
// [main-thread] Builds the editor without a window and puts it in the slot.
Editor& create_editor(clap::PluginInstance& inst);
// [main-thread] Empties the slot and closes the editor (window first).
void destroy_editor(clap::PluginInstance& inst);
// [main-thread] Opens the child window in `parent` at the editor's physical size.
bool open_editor_window(Editor& ed, unsigned long parent);
void close_editor_window(Editor& ed);
// [main-thread] One tick of the frame timer.
void editor_tick(Editor& ed);
// [main-thread] The X connection has something to read.
void editor_pump(Editor& ed);

}  // namespace quelvor::gui
