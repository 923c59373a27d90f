// The CLAP GUI extension (API "x11" on Linux, "win32" on Windows, embedded
// only) and the timer (and on Linux fd) extensions that drive the editor's
// frames on the host's main thread; and this program's own frame-capture
// extension, through which the window tests see what the painter drew.
#include "mod.h"

#include <cmath>
#include <cstring>

#include "editor.h"
#include "editor_link.h"

namespace quelvor::gui {

namespace {

// The one window API of this system.
#if defined(_WIN32)
constexpr const char* k_window_api = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* k_window_api = CLAP_WINDOW_API_X11;
#endif
// The null test comes first because strcmp on a null pointer is undefined.
bool is_native(const char* api) { return api != nullptr && std::strcmp(api, k_window_api) == 0; }

ParentWindow parent_of(const clap_window_t& window) {
#if defined(_WIN32)
    return window.win32;
#else
    return window.x11;
#endif
}

clap::PluginInstance* inst_of(const clap_plugin_t* plugin) { return clap::instance_of(plugin); }

// Null covers two cases, no instance behind the plugin and an instance that has no editor yet, so
// a callback that goes through here needs just one check.
Editor* ed_of(const clap_plugin_t* plugin) {
    clap::PluginInstance* inst = inst_of(plugin);
    return inst == nullptr ? nullptr : editor_of(*inst);
}

bool gui_is_api_supported(const clap_plugin_t*, const char* api, bool is_floating) {
    return !is_floating && is_native(api);
}

bool gui_get_preferred_api(const clap_plugin_t*, const char** api, bool* is_floating) {
    if (api == nullptr || is_floating == nullptr) return false;
    *api = k_window_api;
    *is_floating = false;
    return true;
}

// Succeeds without replacing anything when an editor already exists, so a repeated create keeps
// its size and scale. The window is a separate step: it is opened from gui_set_parent, once the
// host supplies a parent.
bool gui_create(const clap_plugin_t* plugin, const char* api, bool is_floating) {
    clap::PluginInstance* inst = inst_of(plugin);
    if (inst == nullptr || !is_native(api) || is_floating) return false;
    if (editor_of(*inst) == nullptr) create_editor(*inst);
    return true;
}

void gui_destroy(const clap_plugin_t* plugin) {
    if (clap::PluginInstance* inst = inst_of(plugin)) destroy_editor(*inst);
}

bool gui_set_scale(const clap_plugin_t* plugin, double scale) {
    Editor* ed = ed_of(plugin);
    // Written as a negated comparison so that NaN is refused along with zero and negatives; scale
    // <= 0.0 would let NaN through.
    if (ed == nullptr || !(scale > 0.0)) return false;
    // Just stores the factor. The logical size stays as it was, so gui_get_size reports different
    // pixels from now on, while an open window is not resized until set_editor_size runs.
    ed->scale = scale;
    return true;
}

bool gui_get_size(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    Editor* ed = ed_of(plugin);
    if (ed == nullptr || width == nullptr || height == nullptr) return false;
    *width = to_physical(ed->size.width, ed->scale);
    *height = to_physical(ed->size.height, ed->scale);
    return true;
}

bool gui_can_resize(const clap_plugin_t*) { return true; }

bool gui_get_resize_hints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    if (hints == nullptr) return false;
    hints->can_resize_horizontally = true;
    hints->can_resize_vertically = true;
    hints->preserve_aspect_ratio = false;
    // With preserve_aspect_ratio false the ratio carries no meaning; the zeros keep the host from
    // reading uninitialised fields.
    hints->aspect_ratio_width = 0;
    hints->aspect_ratio_height = 0;
    return true;
}

bool gui_adjust_size(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
    clap::PluginInstance* inst = inst_of(plugin);
    if (inst == nullptr || width == nullptr || height == nullptr) return false;
    // The editor may be null here, and adjust_editor_size has a branch for that, so this query
    // works before gui_create.
    adjust_editor_size(inst->row->id, editor_of(*inst), *width, *height);
    return true;
}

bool gui_set_size(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) {
    Editor* ed = ed_of(plugin);
    if (ed == nullptr) return false;
    // An out-of-range size is clamped, not refused, so true does not mean the exact request was
    // applied; gui_get_size gives the result.
    set_editor_size(*ed, width, height);
    return true;
}

bool gui_set_parent(const clap_plugin_t* plugin, const clap_window_t* window) {
    Editor* ed = ed_of(plugin);
    // A zero window handle counts as no parent and is refused before any window is opened.
    if (ed == nullptr || window == nullptr || !parent_of(*window)) return false;
    return open_editor_window(*ed, parent_of(*window));
}

// Floating windows are refused in gui_create, so there is no transient owner or title to apply.
bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }
void gui_suggest_title(const clap_plugin_t*, const char*) {}

bool gui_show(const clap_plugin_t* plugin) {
    Editor* ed = ed_of(plugin);
    return ed != nullptr && show_editor_window(*ed, true);
}

bool gui_hide(const clap_plugin_t* plugin) {
    Editor* ed = ed_of(plugin);
    return ed != nullptr && show_editor_window(*ed, false);
}

const clap_plugin_gui_t k_gui = {gui_is_api_supported, gui_get_preferred_api, gui_create,   gui_destroy,
                                 gui_set_scale,        gui_get_size,          gui_can_resize, gui_get_resize_hints,
                                 gui_adjust_size,      gui_set_size,          gui_set_parent, gui_set_transient,
                                 gui_suggest_title,    gui_show,              gui_hide};

void timer_on_timer(const clap_plugin_t* plugin, clap_id timer_id) {
    Editor* ed = ed_of(plugin);
    // The id check ignores ticks from a timer that is not this editor's, including one that
    // arrives after the editor is gone.
    if (ed != nullptr && ed->timer_id == timer_id) editor_tick(*ed);
}
const clap_plugin_timer_support_t k_timer = {timer_on_timer};

#if !defined(_WIN32)
void fd_on_fd(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
    Editor* ed = ed_of(plugin);
    if (ed != nullptr && ed->fd == fd) editor_pump(*ed);
}
const clap_plugin_posix_fd_support_t k_fd = {fd_on_fd};
#endif

// The frame-capture extension: the next painted frame, read back before it is presented.
bool capture_request(const clap_plugin_t* plugin) {
    Editor* ed = ed_of(plugin);
    if (ed == nullptr || ed->window == nullptr) return false;
    // Clearing the old capture first makes capture_get return false until a new frame has filled
    // it, so a caller can poll without mistaking stale pixels for the new frame.
    ed->state->capture = {};
    ed->state->capture.wanted = true;
    return true;
}

// Can be called twice: first with a null rgba to learn the dimensions, then with a buffer. A
// buffer that is too small still yields true and the dimensions, but no pixels are copied, so the
// caller has to check its capacity.
bool capture_get(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height, std::uint8_t* rgba,
                 std::size_t capacity) {
    Editor* ed = ed_of(plugin);
    if (ed == nullptr || width == nullptr || height == nullptr) return false;
    const FrameCapture& c = ed->state->capture;
    if (c.rgba.empty()) return false;
    *width = static_cast<std::uint32_t>(c.width);
    *height = static_cast<std::uint32_t>(c.height);
    if (rgba != nullptr && capacity >= c.rgba.size()) std::memcpy(rgba, c.rgba.data(), c.rgba.size());
    return true;
}
const quelvor_plugin_frame_capture_t k_capture = {capture_request, capture_get};

const void* lookup(const clap::PluginInstance& inst, std::string_view id) {
    // A plugin without an editor panel is offered none of these extensions, not even the timer.
    // The tables returned below are static constants, so the pointers stay valid after the call.
    if (!has_editor_panel(inst.row->id)) return nullptr;
    if (id == CLAP_EXT_GUI) return &k_gui;
    if (id == CLAP_EXT_TIMER_SUPPORT) return &k_timer;
    if (id == QUELVOR_EXT_FRAME_CAPTURE) return &k_capture;
#if !defined(_WIN32)
    if (id == CLAP_EXT_POSIX_FD_SUPPORT) return &k_fd;
#endif
    return nullptr;
}

}  // namespace

// Clamping works in logical units, while the host's numbers are physical. They are converted,
// clamped and converted back in place: at scale 1.5, a width of 1200 is checked as 800.
void adjust_editor_size(std::string_view id, const Editor* ed, std::uint32_t& width, std::uint32_t& height) {
    if (ed == nullptr) {
        LogicalSize s = clamp_editor_size(id, width, height);  // the raw values, as if logical
        width = s.width;
        height = s.height;
        return;
    }
    LogicalSize s = clamp_editor_size(id, to_logical(width, ed->scale), to_logical(height, ed->scale));
    width = to_physical(s.width, ed->scale);
    height = to_physical(s.height, ed->scale);
}

void set_editor_size(Editor& ed, std::uint32_t width, std::uint32_t height) {
    // The clamped logical size is stored and remembered even when no window is open, so a size set
    // before gui_set_parent is kept.
    const std::string& id = ed.inst->row->id;
    ed.size = clamp_editor_size(id, to_logical(width, ed.scale), to_logical(height, ed.scale));
    remember_editor_size(id, ed.size);
    if (ed.window == nullptr) return;
    if (ed.scale > 0.0) ed.window_scale = ed.scale;
    // Pixels are computed from the clamped size, not the host's arguments: 800 logical at scale
    // 1.5 gives 1200. Saturation keeps a huge product within the int32 range.
    resize_editor_window(ed, saturate_i32(ed.size.width * ed.scale), saturate_i32(ed.size.height * ed.scale));
}

const clap_plugin_gui_t* gui_extension() noexcept { return &k_gui; }

// Registers lookup as the single entry point through which the tables above are found by extension
// id.
void install_editor_host() noexcept { clap::install_editor_extensions(&lookup); }

}  // namespace quelvor::gui
