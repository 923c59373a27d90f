#pragma once
// The editor of one plug-in instance: its logical size and scale, the toolkit
// context, queued input, and while the host has given it a parent window the
// child window with its GPU objects and what drives it: on X11 the host's
// timer and the connection's fd, on Windows the window's own timer. The window is the system's: X11 with GLX here
// (x11_window.h), Win32 with Direct3D 12 or WGL on Windows (win32/).
//
// Who touches what: everything here is the host main thread's (the GUI
// extension, the timer and fd callbacks, the frames). Panels reach the audio
// side only through the instance's shared values and its ParamEventRing.
//
//  I. Opening: create builds the Editor without a window; set_parent opens
//     the child window and starts a 16 ms frame timer (on X11 the host's,
//     with the X connection's fd; on Windows the window's, as WM_TIMER).
// II. Each timer tick: pending window events become toolkit input, one frame is
//     built, painted and presented; then focus, cursor and a waiting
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
#include "param/panel_jobs.h"
#include "param/param_view.h"
#include "plugin.h"
#include "switch/panel_switch.h"
#include "wx/wx.h"
#if defined(_WIN32)
#include "win32/win32_window.h"
#else
#include "x11_window.h"
#endif

namespace quelvor::gui {

inline constexpr std::uint32_t k_frame_period_ms = 16;
inline constexpr const char* k_log_prefix = "quelvor: plugin window: ";

using panel::FileDialogRequest;

// A dialog process that is open (file_dialog.h).
struct DialogProcess {
    int pid = -1;
    int out_fd = -1;
    std::string output;
    FileDialogRequest request;
    std::string tool;  // "zenity" or "kdialog", named when it fails
};

// The panel a frame draws into the root region (the panel switch).
using PanelFunction = std::function<void(const wx::Ui& root, panel::PanelContext& ctx)>;

// A painted frame kept on request (the frame-capture extension, for tests).
struct FrameCapture {
    bool wanted = false;  // the next painted frame is kept
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // RGBA8, opaque, rows top down; empty while none is kept
    void keep(int w, int h, std::vector<std::uint8_t> pixels) {
        wanted = false;
        width = w;
        height = h;
        rgba = std::move(pixels);
    }
};

// Panel-side state the frames keep between ticks.
struct EditorState {
    wx::Context toolkit;
    panel::PanelMemory memory;  // chosen once from the built-in id
    panel::PanelJobs jobs;      // clock, replies, drops, dialog request, drag-out, held notes
    std::vector<wx::InputEvent> input;
    std::vector<std::uint32_t> touched;  // parameters with an open host gesture
    std::optional<DialogProcess> dialog_process;
    wx::CursorIcon cursor = wx::CursorIcon::arrow;
    bool wants_keyboard = false;
    bool has_keyboard = true;  // the window holds the keyboard focus (read before each frame)
    wx::WantedKeys wanted_keys;  // the keys the last frame's panels act on without a text field
    PanelFunction panel;         // chosen at creation from the built-in
    panel::PanelColours colours;  // of the panel kind; the background clears the window
    bool panel_failed = false;  // a frame raised an error: the panel is no longer drawn
    bool uploaded_all = false;  // the painter holds every live texture
    FrameCapture capture;
    double clock() const;
};

#if defined(_WIN32)
using NativeWindow = Win32Window;
using ParentWindow = void*;  // the host's HWND
#else
using NativeWindow = X11Window;
using ParentWindow = unsigned long;  // the host's X window
#endif

struct Editor {
    clap::PluginInstance* inst = nullptr;
    LogicalSize size;
    double scale = 1.0;
    std::unique_ptr<EditorState> state;
    NativeWindow* window = nullptr;
    double window_scale = 1.0;  // the scale the window converts coordinates with
    const clap_host_timer_support_t* host_timer = nullptr;
    const clap_host_posix_fd_support_t* host_fd = nullptr;
    clap_id timer_id = CLAP_INVALID_ID;  // the host's frame timer (X11 only)
    int fd = -1;
    bool in_frame = false;
};

// [main-thread] The editor in the instance's slot, or null.
Editor* editor_of(clap::PluginInstance& inst) noexcept;
// [main-thread] Builds the editor without a window and puts it in the slot.
Editor& create_editor(clap::PluginInstance& inst);
// [main-thread] Empties the slot and closes the editor (window first).
void destroy_editor(clap::PluginInstance& inst);
// One line on the standard error stream after the window's log prefix.
void log_window_line(const std::string& text);

// Shared by both systems' windows [main-thread]:
// The physical size a new window opens at (the scale 1 when it is not
// positive); on X11 false, after one log line, when the host gives no timer
// to draw with.
bool window_opening_size(const Editor& ed, int& width, int& height, double& scale);
#if !defined(_WIN32)
// The host's 16 ms frame timer; false, after one log line, when the host refuses it.
bool start_frame_timer(Editor& ed);
void stop_frame_timer(Editor& ed);
#endif
// Runs one tick's work; an error raised in it is logged once and the panel
// is not drawn any more.
void guarded_tick(Editor& ed, const std::function<void()>& work);

// The system's side (editor_x11.cpp, win32/editor_win32.cpp), all [main-thread]:
// Opens the child window in `parent` at the editor's physical size.
bool open_editor_window(Editor& ed, ParentWindow parent);
void close_editor_window(Editor& ed);
// One tick of the frame timer.
void editor_tick(Editor& ed);
// ShowWindow / map and unmap; false with no window.
bool show_editor_window(Editor& ed, bool visible);
// The child window to `width` x `height` physical pixels (at least 1 x 1).
void resize_editor_window(Editor& ed, int width, int height);
// Whether the editor has a window with a painter (frames need one).
bool window_can_paint(const Editor& ed);
// Paints the frame's output into the window and presents it.
void present_frame(Editor& ed, const wx::FrameOutput& out, const panel::PanelColours& colours);
#if !defined(_WIN32)
// The X connection has something to read.
void editor_pump(Editor& ed);
#endif

}  // namespace quelvor::gui
