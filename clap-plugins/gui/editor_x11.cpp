// The editor's X11 side: the child window with its GLX context, the host's
// timer and the connection's fd, X events turned into input, and presenting
// frames with GLX.
#include "editor.h"

#include <X11/Xlib.h>

#include <exception>
#include <utility>

#include "file_dialog.h"
#include "frame.h"
#include "gl_painter.h"
#include "x11_input.h"
#include "x11_key_watch.h"
#include "xdnd.h"

#include <GL/glx.h>

namespace quelvor::gui {

bool open_editor_window(Editor& ed, unsigned long parent) {
    if (parent == 0) return false;
    close_editor_window(ed);
    int pw = 0, ph = 0;
    double scale = 1.0;
    if (!window_opening_size(ed, pw, ph, scale)) return false;
    std::string error;
    X11Window* w = open_x11_window(parent, pw, ph, error);
    if (w == nullptr) {
        log_window_line(error);
        return false;
    }
    if (!start_frame_timer(ed)) {
        close_x11_window(w);
        return false;
    }
    ed.window = w;
    ed.window_scale = scale;
    ed.state->uploaded_all = false;
    const int fd = ConnectionNumber(w->display);
    if (ed.host_fd != nullptr && ed.host_fd->register_fd(ed.inst->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
        ed.fd = fd;
    return true;
}

void close_editor_window(Editor& ed) {
    if (ed.window == nullptr) return;
    const clap_host_t* host = ed.inst->host;
    stop_frame_timer(ed);
    if (ed.fd >= 0 && ed.host_fd != nullptr) ed.host_fd->unregister_fd(host, ed.fd);
    ed.fd = -1;
    cancel_file_dialog(*ed.state);
    X11Window* w = std::exchange(ed.window, nullptr);
    end_drag_out(std::exchange(w->drag, nullptr));  // closed during a drag: no release is told
    // Also while the focus asked for is still on its way: X would give it to
    // the parent when the window goes.
    if (w->focused || w->taking_focus) give_focus_back(*w);
    close_x11_window(w);
    ed.state->uploaded_all = false;
}

namespace {

// The release goes where the pointer is now. Let go over another window,
// nothing of this one's says the pointer went (the drag held it): the
// toolkit hears it left, or it would hover over the handle until the next move.
void tell_drag_release(X11Window& w, double scale, std::vector<wx::InputEvent>& input) {
    if (std::exchange(w.drag_release_told, true)) return;
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    XErrorTrap trap(w.display);  // the host may have destroyed the window already
    const bool same_screen = XQueryPointer(w.display, w.window, &root, &child, &rx, &ry, &x, &y, &mask) == True &&
                             trap.sync() == 0;
    const bool here = same_screen && x >= 0 && y >= 0 && x < w.width && y < w.height;
    wx::InputEvent up;
    up.kind = wx::InputEvent::Kind::pointer_button;
    up.pos = here ? wx::Vec2{static_cast<float>(x / scale), static_cast<float>(y / scale)} : w.drag_from;
    up.button = wx::Button::primary;
    up.pressed = false;
    input.push_back(std::move(up));
    if (!here) {
        wx::InputEvent gone;
        gone.kind = wx::InputEvent::Kind::pointer_gone;
        input.push_back(std::move(gone));
    }
}

// A drag out runs on its own thread: once the user let go the toolkit hears
// of the release, and once it is over its thread is joined.
void follow_drag_out(X11Window& w, double scale, std::vector<wx::InputEvent>& input) {
    if (w.drag == nullptr) return;
    if (drag_out_let_go(*w.drag)) tell_drag_release(w, scale, input);
    if (drag_out_over(*w.drag)) end_drag_out(std::exchange(w.drag, nullptr));
}

// Hidden while the user drags: the drag ends there (one already let go
// still serves its target).
void end_held_drag(X11Window& w, double scale, std::vector<wx::InputEvent>& input) {
    if (w.drag == nullptr || drag_out_let_go(*w.drag)) return;
    end_drag_out(std::exchange(w.drag, nullptr));
    tell_drag_release(w, scale, input);
}

}  // namespace

void editor_pump(Editor& ed) {
    if (ed.window == nullptr) return;
    X11Window& w = *ed.window;
    while (ed.window != nullptr && XPending(w.display) > 0) {
        XEvent ev;
        XNextEvent(w.display, &ev);
        if (read_raw_key(w, ev)) continue;
        if (read_root_key(w, ev, ed.state->input)) continue;
        if (end_grab_of_press(w, ev, ed.state->wants_keyboard, ed.state->wanted_keys)) continue;  // given away
        // The input method's share: keys it composes from and its own messages
        // (not the repeats of a key a panel holds: never text).
        const bool press = ev.type == KeyPress && ev.xkey.window == w.window;
        const unsigned code = press ? ev.xkey.keycode & 0xffu : 0;  // the filter may clear it
        const bool panels_repeat = press && w.keys_held.test(code) && !w.keys_typed.test(code);
        if (!panels_repeat && XFilterEvent(&ev, None)) {
            // A press that went into a composed character is still the
            // field's: its release goes where the press went.
            if (press && ed.state->wants_keyboard) {
                w.keys_held.set(code);
                w.keys_typed.set(code);
                w.keys_taken.set(code, !ev.xkey.send_event);
                w.held_as[code] = wx::Key::none;
            }
            continue;
        }
        if (handle_xdnd_event(w, ev, *ed.state, ed.window_scale)) continue;
        translate_x_event(w, ev, ed.window_scale, ed.state->wants_keyboard, ed.state->wanted_keys, ed.state->input);
        auto& drag_out = ed.state->jobs.drag_out;
        if (ev.type == ButtonRelease && ev.xbutton.button == 1) drag_out.reset();  // released before moving
        if (ev.type == MotionNotify && drag_out) {
            // The first move after a panel offered files starts the drag; the
            // release happens inside it, so the toolkit is told afterwards.
            std::vector<std::string> paths = std::move(*drag_out);
            drag_out.reset();
            end_drag_out(std::exchange(w.drag, nullptr));  // one still finishing gives way to the new one
            w.drag_from = {static_cast<float>(ev.xmotion.x / ed.window_scale),
                           static_cast<float>(ev.xmotion.y / ed.window_scale)};
            w.drag_release_told = false;
            w.drag = start_drag_out(w, paths);
            if (w.drag == nullptr) tell_drag_release(w, ed.window_scale, ed.state->input);  // nothing to drag: over at once
        }
    }
    if (ed.window != nullptr) watch_read(ed.window->key_watch);
}

void editor_tick(Editor& ed) {
    if (ed.window == nullptr || ed.in_frame) return;
    XErrorTrap trap(ed.window->display);  // a parent the host destroyed under us stops drawing, nothing more
    guarded_tick(ed, [&ed] {
        editor_pump(ed);
        X11Window& w = *ed.window;
        follow_drag_out(w, ed.window_scale, ed.state->input);
        finish_file_dialog(*ed.state);
        if (window_viewable(w) && w.width > 0 && w.height > 0) {
            const double s = ed.window_scale;
            ed.state->has_keyboard = w.focused;
            run_frame(ed, static_cast<float>(w.width / s), static_cast<float>(w.height / s), static_cast<float>(s));
            follow_keys(w, ed.state->wants_keyboard, ed.state->wanted_keys, ed.state->input);
            follow_focus(w, ed.state->wants_keyboard);
            show_cursor(w, cursor_shape(ed.state->cursor));
            if (ed.state->jobs.file_dialog && !file_dialog_running(*ed.state)) start_file_dialog(*ed.state);
        } else {
            // Hidden: a key the editor read but drew no frame for is not acted
            // on once it is shown again, maybe long after.
            forget_unshown_keys(ed.state->input);
            // With a key held the hold ends with the key all the same (the
            // root window's grab would take its next presses anywhere).
            if (w.keys_held.any()) follow_keys(w, ed.state->wants_keyboard, ed.state->wanted_keys, ed.state->input);
            // A host that hides its own window (and so the editor) without
            // telling the plug-in: a drag the user still holds ends here.
            end_held_drag(w, ed.window_scale, ed.state->input);
        }
        XFlush(w.display);
    });
}

PointerShape cursor_shape(wx::CursorIcon icon) {
    switch (icon) {
    case wx::CursorIcon::pointing_hand: return PointerShape::hand;
    case wx::CursorIcon::text: return PointerShape::text;
    case wx::CursorIcon::resize_all:
    case wx::CursorIcon::grab:
    case wx::CursorIcon::grabbing: return PointerShape::move;
    case wx::CursorIcon::not_allowed: return PointerShape::not_allowed;
    case wx::CursorIcon::resize_ew: return PointerShape::resize_ew;
    case wx::CursorIcon::resize_ns: return PointerShape::resize_ns;
    default: return PointerShape::arrow;  // a request for no cursor shows the arrow
    }
}

// What one more copy to the window costs, in pixels copied: on Mesa's
// software renderer each copy waits for the X server (about 35 us, as long as
// copying 50 000 pixels), so close rectangles are shown as one. The back
// buffer holds the whole picture, so the pixels copied besides are unchanged.
constexpr int k_pixels_per_copy = 32768;

bool window_can_paint(const Editor& ed) { return ed.window != nullptr && ed.window->painter != nullptr; }

void present_frame(Editor& ed, const wx::FrameOutput& out, const panel::PanelColours& colours) {
    X11Window* w = ed.window;
    EditorState& st = *ed.state;
    GlScope scope(*w);
    if (!scope.ok()) {
        st.uploaded_all = false;  // this frame's texture changes are lost: send everything next time
        return;
    }
    GlPainter& painter = *w->painter;
    if (!st.uploaded_all) {
        // A new window: its painter needs every texture the toolkit still holds.
        upload_textures(painter, st.toolkit.all_textures().set);
        st.uploaded_all = true;
    }
    upload_textures(painter, out.textures.set);
    const Rgba8 bg{colours.background.r, colours.background.g, colours.background.b, colours.background.a};
    if (w->copy_sub_buffer != nullptr) {
        if (w->width != w->kept_width || w->height != w->kept_height) {
            // The driver sizes a window's buffers anew only after a swap; the
            // back buffer holds what is shown, so this swap changes nothing visible.
            glXSwapBuffers(w->display, w->window);
            w->kept_width = w->width;
            w->kept_height = w->height;
            w->exposed = true;
        }
        const PaintStats s = paint_draw_data(painter, out.draw, w->width, w->height, bg, Target::kept_back_buffer);
        if (st.capture.wanted) st.capture.keep(w->width, w->height, read_back_buffer(painter, w->width, w->height));
        if (std::exchange(w->exposed, false)) {
            w->copy_sub_buffer(w->display, w->window, 0, 0, w->width, w->height);
        } else {
            for (const PixelRect& r : copy_rects(s.damaged, k_pixels_per_copy))  // GLX counts y from the bottom
                w->copy_sub_buffer(w->display, w->window, r.x0, w->height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
        }
    } else {
        paint_draw_data(painter, out.draw, w->width, w->height, bg, Target::picture);
        if (st.capture.wanted) st.capture.keep(w->width, w->height, read_back_buffer(painter, w->width, w->height));
        glXSwapBuffers(w->display, w->window);
    }
    free_textures(painter, out.textures.free);
}

bool show_editor_window(Editor& ed, bool visible) {
    if (ed.window == nullptr) return false;
    X11Window& w = *ed.window;
    if (!visible) end_held_drag(w, ed.window_scale, ed.state->input);
    if (visible) XMapWindow(w.display, w.window);
    else XUnmapWindow(w.display, w.window);
    XFlush(ed.window->display);
    return true;
}

void resize_editor_window(Editor& ed, int width, int height) {
    if (ed.window == nullptr) return;
    XResizeWindow(ed.window->display, ed.window->window, static_cast<unsigned>(std::max(width, 1)),
                  static_cast<unsigned>(std::max(height, 1)));
    XFlush(ed.window->display);
}

}  // namespace quelvor::gui
