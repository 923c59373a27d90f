/*
 * Creates and tears down the editor of a plug-in instance, and gives its window an opening size, a
 * frame timer from the host and a guard around each frame's work. create_editor stores the Editor
 * in the instance as a raw pointer beside close_slot, and editor_of recognises it by that
 * function's address. Teardown, through destroy_editor or the slot's close function, ends in
 * close_editor, which frees the Editor.
 */
#include "editor.h"

#include <cstdio>
#include <exception>

#include "editor_link.h"
#include "frame.h"

namespace quelvor::gui {

namespace {

void fetch_host_extensions(Editor& ed) {
    const clap_host_t* host = ed.inst->host;
    if (host == nullptr || host->get_extension == nullptr) return;
    ed.host_timer = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    ed.host_fd = static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    // An extension lacking either function counts as absent, so later code need only test the
    // pointer.
    if (ed.host_timer != nullptr && (ed.host_timer->register_timer == nullptr || ed.host_timer->unregister_timer == nullptr))
        ed.host_timer = nullptr;
    if (ed.host_fd != nullptr && (ed.host_fd->register_fd == nullptr || ed.host_fd->unregister_fd == nullptr))
        ed.host_fd = nullptr;
}

void close_editor(Editor* ed) {
    // The window goes first, while the state and instance it may use still exist; the Editor
    // itself is deleted last.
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
    // Taken before the loop emptied the list, the flag limits this flush request to closings that
    // ended a gesture; released notes alone do not cause one.
    if (ended && inst.host_params != nullptr && inst.host_params->request_flush != nullptr)
        inst.host_params->request_flush(inst.host);
    clap::rebuild_engine_throttled(inst, true);
    delete ed;
}

void close_slot(void* editor) { close_editor(static_cast<Editor*>(editor)); }

}  // namespace

void log_window_line(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", k_log_prefix, text.c_str());
    std::fflush(stderr);
}

// On false the outputs are left untouched. A scale of zero or below counts as 1, and a logical
// width of 800 at scale 1.5 opens as 1200.
bool window_opening_size(const Editor& ed, int& width, int& height, double& scale) {
#if !defined(_WIN32)
    // Frames run on the host's timer here (a Windows window has its own).
    if (ed.host_timer == nullptr) {
        log_window_line("the host offers no timer support; the editor cannot draw");
        return false;
    }
#endif
    scale = ed.scale > 0.0 ? ed.scale : 1.0;
    width = saturate_i32(ed.size.width * scale);
    height = saturate_i32(ed.size.height * scale);
    return true;
}

#if !defined(_WIN32)
bool start_frame_timer(Editor& ed) {
    clap_id timer = CLAP_INVALID_ID;
    if (ed.host_timer == nullptr || !ed.host_timer->register_timer(ed.inst->host, k_frame_period_ms, &timer)) {
        log_window_line("the host refused the frame timer");
        return false;
    }
    ed.timer_id = timer;
    return true;
}

// Resetting the id keeps a second call from unregistering the same timer twice.
void stop_frame_timer(Editor& ed) {
    if (ed.timer_id != CLAP_INVALID_ID && ed.host_timer != nullptr) ed.host_timer->unregister_timer(ed.inst->host, ed.timer_id);
    ed.timer_id = CLAP_INVALID_ID;
}
#endif

// No exception from the work gets past here, so in_frame is cleared after a failure too. Since
// panel_failed stays set, only the first failure is logged.
void guarded_tick(Editor& ed, const std::function<void()>& work) {
    ed.in_frame = true;
    try {
        work();
    } catch (const std::exception& e) {
        if (!ed.state->panel_failed) log_window_line(e.what());
        ed.state->panel_failed = true;
    } catch (...) {
        if (!ed.state->panel_failed) log_window_line("unknown error in a frame");
        ed.state->panel_failed = true;
    }
    ed.in_frame = false;
}

double EditorState::clock() const {
    const auto now = std::chrono::steady_clock::now();
    // A start time still ahead of now reads as zero, not as a negative time.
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
    // Until this release a throw during setup frees the Editor and leaves the instance's slot as
    // it was.
    Editor* raw = ed.release();
    inst.editor.editor = raw;
    inst.editor.close = &close_slot;
    return *raw;
}

void destroy_editor(clap::PluginInstance& inst) {
    Editor* ed = editor_of(inst);
    if (ed == nullptr) return;
    // Emptied before the teardown, so a nested call finds no editor and cannot delete it twice.
    inst.editor = {};
    close_editor(ed);
}

}  // namespace quelvor::gui
