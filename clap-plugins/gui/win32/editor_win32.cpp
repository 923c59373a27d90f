// The editor's Windows side: the child window in the host's window, its
// window procedure, the window's own timer that drives the frames (hosts
// need not offer timer support here, and VST3 hosts have none), and painting
// with Direct3D 12 (a swap chain on the window) or, where no Direct3D 12
// device can run the painter, with OpenGL 3.3 through WGL.
#include "../editor.h"

#include <windows.h>
#include <shellapi.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "com_file_dialog.h"
#include "d3d12_painter.h"
#include "../frame.h"
#include "../gl_painter.h"
#include "ole_drag_drop.h"
#include "os/module.h"
#include "os/wide_text.h"
#include "shell_hooks.h"
#include "text/number_text.h"
#include "win32_input.h"

namespace quelvor::gui {

namespace {

ShellHooks g_hooks = system_shell_hooks();

// The frame timer on the editor's window, delivered as WM_TIMER.
constexpr UINT_PTR k_frame_timer_id = 41169;

// True while a file dialog or a drag out runs its own message loop on this
// thread: no frame of any editor window here starts inside it.
thread_local bool t_modal = false;

// Puts back what it found: a loop that ends inside another leaves the outer
// one modal.
class ModalScope {
public:
    ModalScope() : was_(std::exchange(t_modal, true)) {}
    ~ModalScope() { t_modal = was_; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    bool was_;
};

HINSTANCE module_instance() {
    return static_cast<HINSTANCE>(platform::module_handle_containing(reinterpret_cast<const void*>(&module_instance)));
}

Win32Window* window_of(HWND hwnd) { return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

wx::Modifiers current_modifiers() {
    wx::Modifiers m;
    m.alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
    m.ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    m.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    return m;
}

void push_moved(EditorState& st, wx::Vec2 pos) {
    wx::InputEvent e;
    e.kind = wx::InputEvent::Kind::pointer_moved;
    e.pos = pos;
    e.modifiers = current_modifiers();
    st.input.push_back(std::move(e));
}

void push_pointer_button(EditorState& st, LPARAM lparam, double scale, wx::Button button, bool pressed) {
    const wx::Vec2 pos = message_point(lparam, scale);
    push_moved(st, pos);
    wx::InputEvent e;
    e.kind = wx::InputEvent::Kind::pointer_button;
    e.pos = pos;
    e.button = button;
    e.pressed = pressed;
    e.modifiers = current_modifiers();
    st.input.push_back(std::move(e));
}

void set_mapped_cursor(const EditorState& st) {
    const unsigned id = cursor_resource(st.cursor);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
}

// A drag out offered by a panel starts on the first move after it; the
// release happens inside the system's drag loop, so the toolkit is told
// afterwards (unless the editor went away meanwhile), where the pointer is
// now. Let go over another window, no move or leave of this one says the
// pointer went: the toolkit hears it left, and the next move arms the leave
// notification again.
void start_waiting_drag_out(HWND hwnd, Win32Window& w, WPARAM wparam, LPARAM lparam) {
    EditorState& st = *w.editor->state;
    auto& offer = st.jobs.drag_out;
    if (!offer) return;
    // The button went up where this window did not hear it (another window
    // took the capture): a drag started now would drop at once, wherever the
    // pointer is.
    if ((wparam & MK_LBUTTON) == 0) {
        offer.reset();
        return;
    }
    std::vector<std::string> paths = std::move(*offer);
    offer.reset();
    ReleaseCapture();
    const double scale = w.editor->window_scale;
    if (g_hooks.drag_out != nullptr) {
        ModalScope modal;
        g_hooks.drag_out(hwnd, paths);
    }
    Win32Window* after = window_of(hwnd);
    if (after != &w || after->editor == nullptr || after->editor->state.get() != &st) return;
    POINT at{};
    const bool here = GetCursorPos(&at) && WindowFromPoint(at) == hwnd && ScreenToClient(hwnd, &at);
    wx::InputEvent up;
    up.kind = wx::InputEvent::Kind::pointer_button;
    up.pos = here ? message_point(MAKELPARAM(at.x, at.y), scale) : message_point(lparam, scale);
    up.button = wx::Button::primary;
    up.pressed = false;
    up.modifiers = current_modifiers();
    st.input.push_back(std::move(up));
    w.tracking = false;
    if (!here) {
        wx::InputEvent gone;
        gone.kind = wx::InputEvent::Kind::pointer_gone;
        st.input.push_back(std::move(gone));
    }
}

LRESULT handle_message(HWND hwnd, Win32Window& w, UINT msg, WPARAM wparam, LPARAM lparam) {
    Editor& ed = *w.editor;
    EditorState& st = *ed.state;
    const double scale = ed.window_scale;
    switch (msg) {
    case WM_PAINT:
        ValidateRect(hwnd, nullptr);  // frames come from the timer
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SETCURSOR:
        if (LOWORD(lparam) != HTCLIENT) break;
        set_mapped_cursor(st);
        return 1;
    case WM_TIMER:
        if (wparam != k_frame_timer_id) break;  // a timer of someone else's
        editor_tick(ed);
        return 0;
    case WM_MOUSEMOVE:
        if (!w.tracking) {
            TRACKMOUSEEVENT t{};
            t.cbSize = sizeof t;
            t.dwFlags = TME_LEAVE;
            t.hwndTrack = hwnd;
            t.dwHoverTime = 0;
            if (TrackMouseEvent(&t)) w.tracking = true;
        }
        push_moved(st, message_point(lparam, scale));
        start_waiting_drag_out(hwnd, w, wparam, lparam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(hwnd);  // a drag keeps its messages outside the window
        push_pointer_button(st, lparam, scale, wx::Button::primary, true);
        return 0;
    case WM_LBUTTONUP:
        st.jobs.drag_out.reset();  // released before moving: no drag out
        ReleaseCapture();
        push_pointer_button(st, lparam, scale, wx::Button::primary, false);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        push_pointer_button(st, lparam, scale, wx::Button::secondary, msg == WM_RBUTTONDOWN);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        push_pointer_button(st, lparam, scale, wx::Button::middle, msg == WM_MBUTTONDOWN);
        return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
        wx::InputEvent e;
        e.kind = wx::InputEvent::Kind::scroll;
        e.delta = wheel_lines(wparam, msg == WM_MOUSEHWHEEL);
        e.modifiers = current_modifiers();
        st.input.push_back(std::move(e));
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
        if (!st.wants_keyboard) break;
        // The modifier set first, for every key: Shift or Ctrl alone maps to no key,
        // yet a field's Shift-click selection must see it change.
        const wx::Modifiers m = current_modifiers();
        wx::InputEvent mods;
        mods.kind = wx::InputEvent::Kind::modifiers;
        mods.modifiers = m;
        st.input.push_back(std::move(mods));
        const wx::Key k = map_virtual_key(static_cast<unsigned>(wparam));
        if (k != wx::Key::none) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::key;
            e.key = k;
            e.pressed = msg == WM_KEYDOWN;  // auto-repeats come as fresh presses
            e.modifiers = m;
            st.input.push_back(std::move(e));
        }
        return 0;
    }
    case WM_CHAR: {
        if (!st.wants_keyboard) break;
        std::string text = char_message_text(wparam, w.high_surrogate);
        if (!text.empty()) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::text;
            e.text = std::move(text);
            e.modifiers = current_modifiers();
            st.input.push_back(std::move(e));
        }
        return 0;
    }
    case WM_KILLFOCUS: {
        // The user went to another window while a field edits: the field
        // ends its edit as on a click outside it. (When no field edits the
        // editor gave the focus away itself.)
        const HWND to = reinterpret_cast<HWND>(wparam);
        if (st.wants_keyboard && to != hwnd && (to == nullptr || !IsChild(hwnd, to))) {
            wx::InputEvent e;
            e.kind = wx::InputEvent::Kind::focus;
            e.focused = false;
            st.input.push_back(std::move(e));
        }
        break;
    }
    case WM_DROPFILES:  // from a source that does not speak OLE
        deliver_dropped_files(read_dropped_files(reinterpret_cast<HDROP>(wparam)), st.jobs, st.input, scale);
        return 0;
    case WM_MOUSELEAVE: {
        w.tracking = false;
        wx::InputEvent e;
        e.kind = wx::InputEvent::Kind::pointer_gone;
        st.input.push_back(std::move(e));
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK panel_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    Win32Window* w = window_of(hwnd);
    if (w == nullptr || w->editor == nullptr || !w->editor->state) return DefWindowProcW(hwnd, msg, wparam, lparam);
    try {
        return handle_message(hwnd, *w, msg, wparam, lparam);
    } catch (...) {
        std::terminate();  // nothing may unwind through the system's frames
    }
}

// ---- OpenGL through WGL ------------------------------------------------------------

// Makes a window's context current for a frame and puts back whatever the
// host had current afterwards.
class WglScope {
public:
    explicit WglScope(WglSurface& s) : prev_dc_(wglGetCurrentDC()), prev_context_(wglGetCurrentContext()) {
        ok_ = wglMakeCurrent(s.dc, s.context) != FALSE;
    }
    ~WglScope() {
        if (prev_context_ != nullptr) wglMakeCurrent(prev_dc_, prev_context_);
        else wglMakeCurrent(nullptr, nullptr);
    }
    WglScope(const WglScope&) = delete;
    WglScope& operator=(const WglScope&) = delete;
    bool ok() const { return ok_; }

private:
    HDC prev_dc_;
    HGLRC prev_context_;
    bool ok_ = false;
};

template <class F>
F wgl_proc(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

void release_wgl(HWND hwnd, WglSurface& s) {
    if (s.context != nullptr) {
        {
            WglScope scope(s);
            if (scope.ok() && s.painter != nullptr) {
                destroy_gl_painter(s.painter);
                glFinish();  // the GPU work of this window is done before its objects go
            }
        }
        wglDeleteContext(s.context);
    }
    if (s.dc != nullptr) ReleaseDC(hwnd, s.dc);
    s = {};
}

// An OpenGL 3.3 core context on the window, with the painter made in it.
bool open_wgl(HWND hwnd, WglSurface& s, std::string& error) {
    s.dc = GetDC(hwnd);
    if (s.dc == nullptr) {
        error = "OpenGL: no device context";
        return false;
    }
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(s.dc, &pfd);
    if (format == 0 || !SetPixelFormat(s.dc, format, &pfd)) {
        error = "OpenGL: no pixel format with 8-bit RGB";
        release_wgl(hwnd, s);
        return false;
    }
    // The 3.3 core context needs an extension, which needs a context first.
    HGLRC legacy = wglCreateContext(s.dc);
    if (legacy == nullptr) {
        error = "OpenGL: no context";
        release_wgl(hwnd, s);
        return false;
    }
    const HDC prev_dc = wglGetCurrentDC();
    const HGLRC prev_context = wglGetCurrentContext();
    PFNWGLCREATECONTEXTATTRIBSARBPROC create = nullptr;
    if (wglMakeCurrent(s.dc, legacy))
        create = wgl_proc<PFNWGLCREATECONTEXTATTRIBSARBPROC>("wglCreateContextAttribsARB");
    const int attrs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                         WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    if (create != nullptr) s.context = create(s.dc, nullptr, attrs);
    if (prev_context != nullptr) wglMakeCurrent(prev_dc, prev_context);
    else wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (s.context == nullptr) {
        error = "OpenGL: no 3.3 core context";
        release_wgl(hwnd, s);
        return false;
    }
    {
        WglScope scope(s);
        if (!scope.ok()) {
            error = "OpenGL: cannot make the context current";
        } else {
            // Frames are paced by the window's timer, never by the display.
            if (auto swap = wgl_proc<PFNWGLSWAPINTERVALEXTPROC>("wglSwapIntervalEXT"))
                swap(0);
            s.painter = create_gl_painter(error);
        }
    }
    if (s.painter == nullptr) {
        release_wgl(hwnd, s);
        return false;
    }
    return true;
}

// ---- the window ----------------------------------------------------------------------

// Set once no Direct3D 12 device of this process can run the painter: later
// windows go to OpenGL at once instead of probing the device again.
std::atomic<bool> g_no_d3d12_device{false};

// Direct3D 12 first; a device that cannot run the painter, or a window that
// cannot have a swap chain, gives the OpenGL path after one log line.
bool open_painter(Win32Window& w, int width, int height, std::string& error) {
    if (!g_no_d3d12_device.load()) {
        std::string why;
        if (D3d12Painter* d3d = create_d3d12_painter(why)) {
            if (D3d12SwapChain* chain = create_d3d12_swap_chain(*d3d, w.hwnd, width, height, why)) {
                w.d3d = d3d;
                w.swap_chain = chain;
                return true;
            }
            destroy_d3d12_painter(d3d);
        } else {
            g_no_d3d12_device.store(true);
        }
        log_window_line("Direct3D 12 cannot paint here (" + why + "); painting with OpenGL");
    }
    return open_wgl(w.hwnd, w.gl, error);
}

void keep_d3d12_frame(D3d12Painter& painter, FrameCapture& capture) {
    D3d12Picture picture;
    std::string error;
    if (!read_back(painter, picture, error)) return;  // asked again with the next frame
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
    capture.keep(picture.width, picture.height, std::move(picture.rgba));
}

void release_painter(Win32Window& w) {
    if (w.d3d != nullptr) {
        destroy_d3d12_swap_chain(std::exchange(w.swap_chain, nullptr));
        destroy_d3d12_painter(std::exchange(w.d3d, nullptr));  // waits for the GPU, or says why not
    }
    if (w.gl.context != nullptr || w.gl.dc != nullptr) release_wgl(w.hwnd, w.gl);
}

// Takes a window down: no tick and no message reaches the editor after the
// first steps.
void destroy_window(Win32Window* w) {
    KillTimer(w->hwnd, k_frame_timer_id);
    SetWindowLongPtrW(w->hwnd, GWLP_USERDATA, 0);
    w->editor = nullptr;
    release_painter(*w);
    if (GetFocus() == w->hwnd) SetFocus(w->parent);
    DestroyWindow(w->hwnd);
    delete w;
}

// The focus is taken when a field starts to edit, never again while the
// same edit lasts: once the user took it elsewhere the field has ended its
// edit, and a click into it (or a panel focusing one) starts the next.
void follow_focus(Win32Window& w, bool wants_keyboard) {
    const bool began = wants_keyboard && !w.keyboard_wanted;
    w.keyboard_wanted = wants_keyboard;
    const HWND focus = GetFocus();
    if (began && focus != w.hwnd) SetFocus(w.hwnd);
    else if (!wants_keyboard && focus == w.hwnd) SetFocus(GetParent(w.hwnd));
}

void serve_file_dialog(Win32Window& w) {
    EditorState& st = *w.editor->state;
    if (!st.jobs.file_dialog) return;
    const HWND hwnd = w.hwnd;
    panel::FileDialogRequest request = std::move(*st.jobs.file_dialog);
    st.jobs.file_dialog.reset();
    DialogAnswer answer{std::nullopt};
    if (g_hooks.pick_file != nullptr) {
        ModalScope modal;
        answer = g_hooks.pick_file(hwnd, request);
    }
    // The editor may have closed while the dialog ran.
    Win32Window* after = window_of(hwnd);
    if (after != &w || after->editor == nullptr || after->editor->state.get() != &st) return;
    post_dialog_answer(st.jobs.inbox, request.key, answer);
}

}  // namespace

ShellHooks system_shell_hooks() {
    ShellHooks h;
    h.pick_file = [](HWND__*, const panel::FileDialogRequest& request) { return open_file_dialog(request); };
    h.drag_out = [](HWND__*, const std::vector<std::string>& paths) { (void)drag_files_out(paths); };
    return h;
}

void set_shell_hooks(const ShellHooks& hooks) { g_hooks = hooks; }
const ShellHooks& shell_hooks() { return g_hooks; }

const wchar_t* panel_window_class() {
    static std::once_flag once;
    static std::wstring name;
    std::call_once(once, [] {
        name = platform::wide_from_utf8("QuelvorPanelView_0x" +
                                        hex_text(reinterpret_cast<std::uintptr_t>(&panel_window_proc)));
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = panel_window_proc;
        wc.hInstance = module_instance();
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.lpszClassName = name.c_str();
        RegisterClassExW(&wc);  // a class left by an earlier load of this module at this address is the same
    });
    return name.c_str();
}

bool window_can_paint(const Editor& ed) {
    return ed.window != nullptr && (ed.window->d3d != nullptr || ed.window->gl.painter != nullptr);
}

bool open_editor_window(Editor& ed, ParentWindow parent) {
    if (parent == nullptr) return false;
    close_editor_window(ed);
    int pw = 0, ph = 0;
    double scale = 1.0;
    if (!window_opening_size(ed, pw, ph, scale)) return false;
    const wchar_t* window_class = panel_window_class();
    // The window takes the host's DPI awareness (a child must share its
    // parent's); the host's scale reaches it only through set_scale.
    HWND hwnd = CreateWindowExW(0, window_class, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                                0, pw, ph, static_cast<HWND>(parent), nullptr, module_instance(), nullptr);
    if (hwnd == nullptr) {
        log_window_line("CreateWindowExW failed");
        return false;
    }
    auto* w = new Win32Window();
    w->hwnd = hwnd;
    w->parent = static_cast<HWND>(parent);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    std::string error;
    if (!open_painter(*w, std::max(pw, 1), std::max(ph, 1), error)) {
        destroy_window(w);
        log_window_line(error);
        return false;
    }
    ed.window = w;
    ed.window_scale = scale;
    ed.state->uploaded_all = false;
    w->editor = &ed;  // from here on the window procedure serves the editor
    DragAcceptFiles(hwnd, TRUE);
    // The first frame comes with the first tick, 16 ms from now.
    if (SetTimer(hwnd, k_frame_timer_id, k_frame_period_ms, nullptr) == 0) {
        ed.window = nullptr;
        destroy_window(w);
        log_window_line("SetTimer failed");
        return false;
    }
    w->drop_target = register_drop_target(hwnd, DropSink{&ed.state->jobs, &ed.state->input, scale});
    return true;
}

void close_editor_window(Editor& ed) {
    if (ed.window == nullptr) return;
    Win32Window* w = std::exchange(ed.window, nullptr);
    KillTimer(w->hwnd, k_frame_timer_id);  // no frame from here on
    SetWindowLongPtrW(w->hwnd, GWLP_USERDATA, 0);
    w->editor = nullptr;
    revoke_drop_target(w->hwnd, std::exchange(w->drop_target, nullptr));
    destroy_window(w);
    ed.state->uploaded_all = false;
}

void editor_tick(Editor& ed) {
    if (ed.window == nullptr || ed.in_frame || t_modal) return;
    Win32Window& w = *ed.window;
    if (!IsWindowVisible(w.hwnd)) {
        // Hidden: a key the editor read but drew no frame for is not acted
        // on once it is shown again, maybe long after.
        forget_unshown_keys(ed.state->input);
        return;
    }
    RECT r{};
    if (!GetClientRect(w.hwnd, &r) || r.right <= 0 || r.bottom <= 0) return;
    w.width = r.right;
    w.height = r.bottom;
    guarded_tick(ed, [&ed, &w] {
        const double s = ed.window_scale;
        run_frame(ed, static_cast<float>(w.width / s), static_cast<float>(w.height / s), static_cast<float>(s));
        follow_focus(w, ed.state->wants_keyboard);
        POINT at{};
        if (GetCursorPos(&at) && WindowFromPoint(at) == w.hwnd) set_mapped_cursor(*ed.state);
    });
    // After the frame, so that no frame runs inside the dialog's own loop.
    if (ed.window == &w) serve_file_dialog(w);
}

bool show_editor_window(Editor& ed, bool visible) {
    if (ed.window == nullptr) return false;
    ShowWindow(ed.window->hwnd, visible ? SW_SHOW : SW_HIDE);
    return true;
}

void resize_editor_window(Editor& ed, int width, int height) {
    if (ed.window == nullptr) return;
    set_drop_scale(ed.window->drop_target, ed.window_scale);  // the scale may have changed with the size
    SetWindowPos(ed.window->hwnd, nullptr, 0, 0, std::max(width, 1), std::max(height, 1),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void present_frame(Editor& ed, const wx::FrameOutput& out, const panel::PanelColours& colours) {
    Win32Window& w = *ed.window;
    EditorState& st = *ed.state;
    if (w.d3d != nullptr) {
        D3d12Painter& painter = *w.d3d;
        std::string error;
        bool ok = true;
        if (!st.uploaded_all) {
            // A new window: its painter needs every texture the toolkit still holds.
            ok = upload_textures(painter, st.toolkit.all_textures().set, error);
            st.uploaded_all = ok;
        }
        ok = upload_textures(painter, out.textures.set, error) && ok;
        if (!ok) st.uploaded_all = false;  // sent whole again next time
        if (paint_draw_data(painter, out.draw, w.width, w.height, colours.background, error)) {
            if (st.capture.wanted) keep_d3d12_frame(painter, st.capture);
            (void)present_d3d12(painter, *w.swap_chain, error);  // a skipped present shows the last frame
        }
        free_textures(painter, out.textures.free);
        return;
    }
    WglScope scope(w.gl);
    if (!scope.ok()) {
        st.uploaded_all = false;  // this frame's texture changes are lost: send everything next time
        return;
    }
    GlPainter& painter = *w.gl.painter;
    if (!st.uploaded_all) {
        upload_textures(painter, st.toolkit.all_textures().set);
        st.uploaded_all = true;
    }
    upload_textures(painter, out.textures.set);
    const Rgba8 bg{colours.background.r, colours.background.g, colours.background.b, colours.background.a};
    paint_draw_data(painter, out.draw, w.width, w.height, bg, Target::picture);
    if (st.capture.wanted) st.capture.keep(w.width, w.height, read_back_buffer(painter, w.width, w.height));
    SwapBuffers(w.gl.dc);
    free_textures(painter, out.textures.free);
}

}  // namespace quelvor::gui
