#include "editor.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <utility>

#include "editor_link.h"
#include "file_dialog.h"
#include "frame.h"
#include "x11_input.h"
#include "xdnd.h"

namespace quelvor::gui {

namespace {

void log_line(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", k_log_prefix, text.c_str());
    std::fflush(stderr);
}

void fetch_host_extensions(Editor& ed) {
    const clap_host_t* host = ed.inst->host;
    if (host == nullptr || host->get_extension == nullptr) return;
    ed.host_timer = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    ed.host_fd = static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    if (ed.host_timer != nullptr && (ed.host_timer->register_timer == nullptr || ed.host_timer->unregister_timer == nullptr))
        ed.host_timer = nullptr;
    if (ed.host_fd != nullptr && (ed.host_fd->register_fd == nullptr || ed.host_fd->unregister_fd == nullptr))
        ed.host_fd = nullptr;
}

void close_editor(Editor* ed) {
    close_editor_window(*ed);
    EditorState& st = *ed->state;
    clap::PluginInstance& inst = *ed->inst;
    // End every open host gesture, newest first, then every held note.
    const bool ended = !st.touched.empty();
    while (!st.touched.empty()) {
        clap::push_or_defer(inst, clap::ParamEvent{clap::ParamEvent::end_gesture, 0, 0, st.touched.back(), 0.0});
        st.touched.pop_back();
    }
    for (const panel::HeldNote& n : st.jobs.held_notes)
        clap::push_or_defer(inst, clap::ParamEvent{clap::ParamEvent::note_off, n.note, 0, 0, 0.0});
    st.jobs.held_notes.clear();
    // No later frame will retry: main-thread callbacks push what still waits.
    if (!inst.deferred_events.empty()) clap::host_request_callback(inst.host);
    if (ended && inst.host_params != nullptr && inst.host_params->request_flush != nullptr)
        inst.host_params->request_flush(inst.host);
    clap::rebuild_engine_throttled(inst, true);
    delete ed;
}

void close_slot(void* editor) { close_editor(static_cast<Editor*>(editor)); }

}  // namespace

double EditorState::clock() const {
    const auto now = std::chrono::steady_clock::now();
    if (now < jobs.inbox.clock_start) return 0.0;
    return std::chrono::duration<double>(now - jobs.inbox.clock_start).count();
}

Editor* editor_of(clap::PluginInstance& inst) noexcept {
    if (inst.editor.close != &close_slot) return nullptr;
    return static_cast<Editor*>(inst.editor.editor);
}

Editor& create_editor(clap::PluginInstance& inst) {
    auto ed = std::make_unique<Editor>();
    ed->inst = &inst;
    const std::string& id = inst.row->id;
    LogicalSize last;
    if (last_editor_size(id, last)) {
        ed->size = last;  // used as it was set, without clamping
    } else {
        SizeBounds b = editor_size_bounds(id);
        ed->size = {b.default_width, b.default_height};
    }
    ed->state = std::make_unique<EditorState>();
    setup_toolkit(*ed->state, inst);
    fetch_host_extensions(*ed);
    Editor* raw = ed.release();
    inst.editor.editor = raw;
    inst.editor.close = &close_slot;
    return *raw;
}

void destroy_editor(clap::PluginInstance& inst) {
    Editor* ed = editor_of(inst);
    if (ed == nullptr) return;
    inst.editor = {};
    close_editor(ed);
}

bool open_editor_window(Editor& ed, unsigned long parent) {
    if (parent == 0) return false;
    close_editor_window(ed);
    if (ed.host_timer == nullptr) {
        log_line("the host offers no timer support; the editor cannot draw");
        return false;
    }
    const double scale = ed.scale > 0.0 ? ed.scale : 1.0;
    const int pw = saturate_i32(ed.size.width * scale);
    const int ph = saturate_i32(ed.size.height * scale);
    std::string error;
    X11Window* w = open_x11_window(parent, pw, ph, error);
    if (w == nullptr) {
        log_line(error);
        return false;
    }
    clap_id timer = CLAP_INVALID_ID;
    if (!ed.host_timer->register_timer(ed.inst->host, k_frame_period_ms, &timer)) {
        close_x11_window(w);
        log_line("the host refused the frame timer");
        return false;
    }
    ed.window = w;
    ed.window_scale = scale;
    ed.timer_id = timer;
    ed.state->uploaded_all = false;
    const int fd = ConnectionNumber(w->display);
    if (ed.host_fd != nullptr && ed.host_fd->register_fd(ed.inst->host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
        ed.fd = fd;
    return true;
}

void close_editor_window(Editor& ed) {
    if (ed.window == nullptr) return;
    const clap_host_t* host = ed.inst->host;
    if (ed.timer_id != CLAP_INVALID_ID && ed.host_timer != nullptr) ed.host_timer->unregister_timer(host, ed.timer_id);
    ed.timer_id = CLAP_INVALID_ID;
    if (ed.fd >= 0 && ed.host_fd != nullptr) ed.host_fd->unregister_fd(host, ed.fd);
    ed.fd = -1;
    cancel_file_dialog(*ed.state);
    X11Window* w = std::exchange(ed.window, nullptr);
    if (w->focused) XSetInputFocus(w->display, w->parent, RevertToParent, CurrentTime);
    close_x11_window(w);
    ed.state->uploaded_all = false;
}

void editor_pump(Editor& ed) {
    if (ed.window == nullptr) return;
    X11Window& w = *ed.window;
    while (ed.window != nullptr && XPending(w.display) > 0) {
        XEvent ev;
        XNextEvent(w.display, &ev);
        if (handle_xdnd_event(w, ev, *ed.state, ed.window_scale)) continue;
        translate_x_event(w, ev, ed.window_scale, ed.state->wants_keyboard, ed.state->input);
        auto& drag_out = ed.state->jobs.drag_out;
        if (ev.type == ButtonRelease && ev.xbutton.button == 1) drag_out.reset();  // released before moving
        if (ev.type == MotionNotify && drag_out) {
            // The first move after a panel offered files starts the drag; the
            // release happens inside it, so the toolkit is told afterwards.
            std::vector<std::string> paths = std::move(*drag_out);
            drag_out.reset();
            drag_files_out(w, paths);
            wx::InputEvent up;
            up.kind = wx::InputEvent::Kind::pointer_button;
            up.pos = {static_cast<float>(ev.xmotion.x / ed.window_scale), static_cast<float>(ev.xmotion.y / ed.window_scale)};
            up.button = wx::Button::primary;
            up.pressed = false;
            ed.state->input.push_back(std::move(up));
        }
    }
}

void editor_tick(Editor& ed) {
    if (ed.window == nullptr || ed.in_frame) return;
    ed.in_frame = true;
    XErrorTrap trap(ed.window->display);  // a parent the host destroyed under us stops drawing, nothing more
    try {
        editor_pump(ed);
        X11Window& w = *ed.window;
        finish_file_dialog(*ed.state);
        if (window_viewable(w) && w.width > 0 && w.height > 0) {
            const double s = ed.window_scale;
            run_frame(ed, static_cast<float>(w.width / s), static_cast<float>(w.height / s), static_cast<float>(s));
            follow_focus(w, ed.state->wants_keyboard);
            show_cursor(w, cursor_shape(ed.state->cursor));
            if (ed.state->jobs.file_dialog && !file_dialog_running(*ed.state)) start_file_dialog(*ed.state);
        }
        XFlush(w.display);
    } catch (const std::exception& e) {
        if (!ed.state->panel_failed) log_line(e.what());
        ed.state->panel_failed = true;
    } catch (...) {
        if (!ed.state->panel_failed) log_line("unknown error in a frame");
        ed.state->panel_failed = true;
    }
    ed.in_frame = false;
}

}  // namespace quelvor::gui
