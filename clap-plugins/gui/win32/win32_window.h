#pragma once
// The editor's child window in the host's window on Windows, and what paints
// it: the Direct3D 12 painter with a swap chain when a device can run it,
// otherwise OpenGL 3.3 through WGL with the OpenGL painter.
//
// [main-thread] Everything here runs on the thread that drives the GUI
// extension (the host's main thread), which owns the window. The system's
// headers stay in the .cpp files.
#include <cstdint>
#include <string>

struct HWND__;
struct HDC__;
struct HGLRC__;

namespace quelvor::gui {

struct GlPainter;
struct D3d12Painter;
struct D3d12SwapChain;
struct Editor;
class PanelDropTarget;

// OpenGL 3.3 core on a window's device context.
struct WglSurface {
    HDC__* dc = nullptr;
    HGLRC__* context = nullptr;
    GlPainter* painter = nullptr;
};

struct Win32Window {
    HWND__* hwnd = nullptr;
    HWND__* parent = nullptr;
    // Null while the window is being set up or torn down: the window
    // procedure then leaves every message to the system.
    Editor* editor = nullptr;
    bool tracking = false;  // a leave notification is armed
    bool keyboard_wanted = false;  // a text field held the keyboard after the last tick
    std::uint16_t high_surrogate = 0;  // the first half of a character beyond U+FFFF typed, until its second
    PanelDropTarget* drop_target = nullptr;  // OLE drops with their hover marks; null where OLE refused
    // One of the two is set while the window lives.
    D3d12Painter* d3d = nullptr;
    D3d12SwapChain* swap_chain = nullptr;
    WglSurface gl;
    int width = 0, height = 0;  // client size in physical pixels, read each tick
};

// The editor window class, registered once per process for this module
// ("QuelvorPanelView_0x..." after the address of one of its functions, so
// two copies of the module register two classes).
const wchar_t* panel_window_class();

}  // namespace quelvor::gui
