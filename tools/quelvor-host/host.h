#pragma once
// The host side of quelvor-host: loading a CLAP module, the host record and
// its extensions, and a log of which callbacks the plug-in called.
//
// Threads: in the default synchronous mode one thread plays both roles and
// switches its role around each process call, so renders are repeatable; with
// --threaded a real audio thread processes while the main thread answers
// callbacks. The callback counters are atomics; everything else belongs to
// the main thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "clap/clap_ext.h"
#include "os/module.h"

namespace qhost {

using ojson = nlohmann::ordered_json;

enum Call : int {
    call_request_restart,
    call_request_process,
    call_request_callback,
    call_latency_changed,
    call_params_rescan,
    call_params_clear,
    call_params_request_flush,
    call_state_mark_dirty,
    call_tail_changed,
    call_audio_ports_rescan,
    call_note_ports_rescan,
    call_timer_register,
    call_timer_unregister,
    call_fd_register,
    call_fd_modify,
    call_fd_unregister,
    call_gui_resize_hints_changed,
    call_gui_request_resize,
    call_gui_request_show,
    call_gui_request_hide,
    call_gui_closed,
    call_log,
    call_count_,
};

enum class Role { none, main, audio };
void set_thread_role(Role r);
Role thread_role();

class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    clap_host_t clap{};
    std::atomic<bool> callback_requested{false};
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> process_requested{false};
    std::atomic<std::uint32_t> calls[call_count_] = {};
    std::vector<std::string> extensions_asked;  // main thread only

    // Timers registered by the plug-in (id, period in ms); with timer_support
    // false the host offers no timer-support extension at all.
    bool timer_support = true;
    std::vector<std::pair<clap_id, std::uint32_t>> timers;
    clap_id next_timer = 1;
    // File descriptors registered by the plug-in (fd, flags).
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fds;

    void count(Call c) { calls[c].fetch_add(1, std::memory_order_relaxed); }
    ojson calls_json() const;
};

class Module {
public:
    ~Module();
    bool load(const std::string& path, std::string& error);
    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const { return factory_; }
    const std::string& path() const { return path_; }

private:
    quelvor::platform::LoadedModule module_;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
    bool inited_ = false;
    std::string path_;
};

// A plug-in instance with the extensions the host uses.
struct Instance {
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_tail_t* tail = nullptr;
    const clap_plugin_audio_ports_t* audio_ports = nullptr;
    const clap_plugin_note_ports_t* note_ports = nullptr;
    const clap_plugin_render_t* render = nullptr;
    const clap_plugin_timer_support_t* timer = nullptr;

    ~Instance();
    // Creates and initialises the plug-in `id` (the first one when empty).
    bool create(const Module& m, Host& host, const std::string& id, std::string& error);

    struct Param {
        clap_id id;
        std::string name;
        std::string module;
        double min, max, def;
        std::uint32_t flags;
    };
    std::vector<Param> param_list() const;
    // Finds a parameter by numeric id, by name (case and '_' versus ' ' ignored)
    // or by "module/name".
    bool find_param(const std::string& what, clap_id& id) const;

    bool save_state(std::string& bytes) const;
    bool load_state(const std::string& bytes) const;
};

// Loads the module and creates plug-in `id` on this thread as the main thread.
bool open_instance(const std::string& path, const std::string& id, Module& m, Host& host, Instance& in,
                   std::string& error);

// Reads a whole file; false when it cannot be read.
bool read_file(const std::string& path, std::string& out);
// Replaces the file through a temporary file of its own and a rename after a
// checked flush, sync and close (devices are written in place); the old file
// stays whole when anything fails. Error: "cannot write {path}: {reason}".
bool write_file(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace qhost
