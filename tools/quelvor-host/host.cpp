/*
 * Loads a CLAP module, creates one of its plug-ins and answers the calls the plug-in makes back
 * into the host. Control starts in open_instance: Module loads and initialises the library, then
 * Instance creates the plug-in with the Host's clap_host_t and collects its extension pointers.
 * Calls from the plug-in come through static function tables, find their Host through host_data,
 * and are mostly just counted or stored as flags and lists for the main thread. The Module and the
 * Host must outlive the Instance, because the plug-in's code and its host pointer live in them.
 * State and file contents pass through plain byte strings.
 */
#include "host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "text/number_text.h"
#include "verbs.h"

namespace qhost {

namespace {

// Each thread has its own role, so the thread-check answers depend on what the host last declared
// for the calling thread and not on a thread id. That lets one thread play main and audio in turn.
thread_local Role t_role = Role::none;

// Works only for a record filled in by the Host constructor, which stores its own address in
// host_data.
Host* self(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }

// ---- host extensions --------------------------------------------------------

void latency_changed(const clap_host_t* h) { self(h)->count(call_latency_changed); }
const clap_host_latency_t k_latency = {latency_changed};

void params_rescan(const clap_host_t* h, clap_param_rescan_flags) { self(h)->count(call_params_rescan); }
void params_clear(const clap_host_t* h, clap_id, clap_param_clear_flags) { self(h)->count(call_params_clear); }
void params_request_flush(const clap_host_t* h) { self(h)->count(call_params_request_flush); }
const clap_host_params_t k_params = {params_rescan, params_clear, params_request_flush};

void state_mark_dirty(const clap_host_t* h) { self(h)->count(call_state_mark_dirty); }
const clap_host_state_t k_state = {state_mark_dirty};

void tail_changed(const clap_host_t* h) { self(h)->count(call_tail_changed); }
const clap_host_tail_t k_tail = {tail_changed};

// A thread that was given no role gets false here and from thread_is_audio too.
bool thread_is_main(const clap_host_t*) { return t_role == Role::main; }
bool thread_is_audio(const clap_host_t*) { return t_role == Role::audio; }
const clap_host_thread_check_t k_thread_check = {thread_is_main, thread_is_audio};

bool ports_rescan_supported(const clap_host_t*, uint32_t) { return true; }
void audio_ports_rescan(const clap_host_t* h, uint32_t) { self(h)->count(call_audio_ports_rescan); }
const clap_host_audio_ports_t k_audio_ports = {ports_rescan_supported, audio_ports_rescan};

// The two dialect bits are 1 and 2, so the plug-in reads the mask 3 and may choose either kind of
// note event.
uint32_t note_dialects(const clap_host_t*) { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; }
void note_ports_rescan(const clap_host_t* h, uint32_t) { self(h)->count(call_note_ports_rescan); }
const clap_host_note_ports_t k_note_ports = {note_dialects, note_ports_rescan};

// Ids start at 1 and are not reused after a timer is removed: with timers 1 and 2 registered and 1
// removed, the next one gets 3. A null id pointer is refused before a number is taken, so no timer
// exists that the plug-in could not name.
bool timer_register(const clap_host_t* h, uint32_t period_ms, clap_id* id) {
    Host* host = self(h);
    host->count(call_timer_register);
    if (id == nullptr) return false;
    clap_id next = host->next_timer++;
    host->timers.emplace_back(next, period_ms);
    *id = next;
    return true;
}
// An unknown id, or one already removed, returns false and leaves the list as it was. The call is
// counted either way.
bool timer_unregister(const clap_host_t* h, clap_id id) {
    Host* host = self(h);
    host->count(call_timer_unregister);
    auto it = std::find_if(host->timers.begin(), host->timers.end(), [&](auto& t) { return t.first == id; });
    if (it == host->timers.end()) return false;
    host->timers.erase(it);
    return true;
}
const clap_host_timer_support_t k_timer = {timer_register, timer_unregister};

// Returns end() when the descriptor is not registered. The iterator must be used before the list
// changes, since adding or erasing an entry can invalidate it.
std::vector<std::pair<int, clap_posix_fd_flags_t>>::iterator find_fd(Host* host, int fd) {
    return std::find_if(host->fds.begin(), host->fds.end(), [&](auto& f) { return f.first == fd; });
}
bool fd_register(const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
    Host* host = self(h);
    host->count(call_fd_register);
    // One entry per descriptor: a second registration is refused, and new flags for a known
    // descriptor go through fd_modify. Because of this, fd_unregister needs to erase a single
    // entry only.
    if (fd < 0 || find_fd(host, fd) != host->fds.end()) return false;
    host->fds.emplace_back(fd, flags);
    return true;
}
bool fd_modify(const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
    Host* host = self(h);
    host->count(call_fd_modify);
    auto it = find_fd(host, fd);
    if (it == host->fds.end()) return false;
    it->second = flags;
    return true;
}
bool fd_unregister(const clap_host_t* h, int fd) {
    Host* host = self(h);
    host->count(call_fd_unregister);
    auto it = find_fd(host, fd);
    if (it == host->fds.end()) return false;
    host->fds.erase(it);
    return true;
}
const clap_host_posix_fd_support_t k_fd = {fd_register, fd_modify, fd_unregister};

// The plug-in's log lines go to standard error beside the host's own.
void log_line(const clap_host_t* h, clap_log_severity severity, const char* msg) {
    self(h)->count(call_log);
    static const char* const names[] = {"debug", "info", "warning", "error", "fatal", "host misbehaving",
                                        "plugin misbehaving"};
    // The range check keeps an unknown severity from indexing past the seven names: 2 prints
    // "warning", while 9 prints "log".
    const char* level = severity >= 0 && severity <= 6 ? names[severity] : "log";
    std::fprintf(stderr, "%s: plug-in %s: %s\n", program_name(), level, msg != nullptr ? msg : "");
}
const clap_host_log_t k_log = {log_line};

void gui_resize_hints_changed(const clap_host_t* h) { self(h)->count(call_gui_resize_hints_changed); }
// The three gui requests are answered with true and otherwise only counted; the size asked for is
// ignored.
bool gui_request_resize(const clap_host_t* h, uint32_t, uint32_t) { self(h)->count(call_gui_request_resize); return true; }
bool gui_request_show(const clap_host_t* h) { self(h)->count(call_gui_request_show); return true; }
bool gui_request_hide(const clap_host_t* h) { self(h)->count(call_gui_request_hide); return true; }
void gui_closed(const clap_host_t* h, bool) { self(h)->count(call_gui_closed); }
const clap_host_gui_t k_gui = {gui_resize_hints_changed, gui_request_resize, gui_request_show, gui_request_hide,
                               gui_closed};

// The returned tables are static constants, so the plug-in may keep the pointers for as long as
// the module is loaded. An unknown id gives null, which is how CLAP says that an extension is not
// offered.
const void* get_extension(const clap_host_t* h, const char* id) {
    if (id == nullptr) return nullptr;
    Host* host = self(h);
    // The list of names is a plain vector owned by the main thread, so a query from a thread in
    // the audio role is answered but not recorded. Recording it there would allocate and could
    // race with the main thread.
    if (t_role != Role::audio) host->extensions_asked.emplace_back(id);
    std::string_view e(id);
    if (e == CLAP_EXT_LATENCY) return &k_latency;
    if (e == CLAP_EXT_PARAMS) return &k_params;
    if (e == CLAP_EXT_STATE) return &k_state;
    if (e == CLAP_EXT_LOG) return &k_log;
    if (e == CLAP_EXT_TAIL) return &k_tail;
    if (e == CLAP_EXT_THREAD_CHECK) return &k_thread_check;
    if (e == CLAP_EXT_AUDIO_PORTS) return &k_audio_ports;
    if (e == CLAP_EXT_NOTE_PORTS) return &k_note_ports;
    // Withholding the table makes the plug-in see a host without timers, so it has to cope without
    // them.
    if (e == CLAP_EXT_TIMER_SUPPORT) return host->timer_support ? &k_timer : nullptr;
    if (e == CLAP_EXT_POSIX_FD_SUPPORT) return &k_fd;
    if (e == CLAP_EXT_GUI) return &k_gui;
    return nullptr;
}

// The three request functions only raise an atomic flag, so they can be called from any thread;
// the work is left to whoever reads the flag. Repeated requests merge: three calls before the flag
// is read leave it true once, while the counter shows 3.
void request_restart(const clap_host_t* h) {
    self(h)->count(call_request_restart);
    self(h)->restart_requested.store(true);
}
void request_process(const clap_host_t* h) {
    self(h)->count(call_request_process);
    self(h)->process_requested.store(true);
}
void request_callback(const clap_host_t* h) {
    self(h)->count(call_request_callback);
    self(h)->callback_requested.store(true);
}

// Indexed by Call, so the order must match that enum exactly. A name in the wrong place would
// report counts under another call, and a missing one would leave a null pointer at the end, which
// calls_json would use as a key.
const char* const k_call_names[call_count_] = {
    "request_restart",     "request_process",        "request_callback",       "latency.changed",
    "params.rescan",       "params.clear",           "params.request_flush",   "state.mark_dirty",
    "tail.changed",        "audio_ports.rescan",     "note_ports.rescan",      "timer.register",
    "timer.unregister",    "posix_fd.register",      "posix_fd.modify",        "posix_fd.unregister",
    "gui.resize_hints_changed", "gui.request_resize", "gui.request_show",      "gui.request_hide",
    "gui.closed",          "log",
};

}  // namespace

void set_thread_role(Role r) { t_role = r; }
Role thread_role() { return t_role; }

// The record holds this object's own address, and plug-ins are handed a pointer to it, which is
// why Host cannot be copied and must stay in place while an instance exists.
Host::Host() {
    clap.clap_version = CLAP_VERSION_INIT;
    clap.host_data = this;
    clap.name = "quelvor-host";
    clap.vendor = "Quelvor";
    clap.url = "";
    clap.version = "1.0";
    clap.get_extension = get_extension;
    clap.request_restart = request_restart;
    clap.request_process = request_process;
    clap.request_callback = request_callback;
}

// Calls that never happened are left out, so an empty object means that the plug-in called nothing
// that is counted. The ordered JSON type keeps the keys in enum order.
ojson Host::calls_json() const {
    ojson j = ojson::object();
    for (int i = 0; i < call_count_; ++i) {
        std::uint32_t n = calls[i].load();
        if (n != 0) j[k_call_names[i]] = n;
    }
    return j;
}

// deinit is code inside the library, so it has to run before the library is closed. It is called
// only after a successful init, as CLAP requires the two to be paired.
Module::~Module() {
    if (entry_ != nullptr && inited_) entry_->deinit();
    module_.close();
}

// The steps depend on each other: the entry symbol needs the loaded library, the version must be
// checked before any entry function is called, and the factory may be asked for only after init. A
// failure part-way leaves the rest to the destructor, which looks at entry_ and inited_.
bool Module::load(const std::string& path, std::string& error) {
    path_ = path;
    std::string why;
    module_ = quelvor::platform::LoadedModule::load(quelvor::platform::path_from_utf8(path), &why);
    if (!module_.loaded()) {
        error = "cannot load " + path + ": " + (why.empty() ? "unknown error" : why);
        return false;
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(module_.symbol("clap_entry"));
    if (entry_ == nullptr) {
        error = path + " exports no clap_entry";
        return false;
    }
    if (!clap_version_is_compatible(entry_->clap_version)) {
        error = path + ": incompatible CLAP version";
        return false;
    }
    if (!entry_->init(path.c_str())) {
        error = path + ": clap_entry.init failed";
        return false;
    }
    // Set before the factory is looked up, so a module without a factory still gets its deinit.
    inited_ = true;
    factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory_ == nullptr) {
        error = path + ": no plug-in factory";
        return false;
    }
    return true;
}

Instance::~Instance() {
    if (plugin != nullptr) plugin->destroy(plugin);
}

// On success the extension pointers are filled in, and any of them may be null when the plug-in
// lacks that extension, so users test them first. On failure plugin is null and error says why.
bool Instance::create(const Module& m, Host& host, const std::string& id, std::string& error) {
    std::string want = id;
    // An empty id is replaced by the id of descriptor 0, so create_plugin is always called with an
    // explicit one.
    if (want.empty()) {
        if (m.factory()->get_plugin_count(m.factory()) == 0) {
            error = "the module lists no plug-in";
            return false;
        }
        const clap_plugin_descriptor_t* d = m.factory()->get_plugin_descriptor(m.factory(), 0);
        if (d == nullptr || d->id == nullptr) {
            error = "no descriptor at index 0";
            return false;
        }
        want = d->id;
    }
    plugin = m.factory()->create_plugin(m.factory(), &host.clap, want.c_str());
    if (plugin == nullptr) {
        error = "create_plugin refused " + want;
        return false;
    }
    if (!plugin->init(plugin)) {
        error = "init failed for " + want;
        plugin->destroy(plugin);
        // Cleared so that the destructor does not destroy the same plug-in a second time.
        plugin = nullptr;
        return false;
    }
    // Extensions are queried only here because CLAP does not allow it before init has succeeded.
    auto ext = [&](const char* name) { return plugin->get_extension(plugin, name); };
    params = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    latency = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    tail = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
    audio_ports = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    note_ports = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
    render = static_cast<const clap_plugin_render_t*>(ext(CLAP_EXT_RENDER));
    timer = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
    return true;
}

std::vector<Instance::Param> Instance::param_list() const {
    std::vector<Param> out;
    if (params == nullptr) return out;
    std::uint32_t n = params->count(plugin);
    for (std::uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        // A parameter whose info is refused is skipped, so the list can be shorter than count and
        // a position in it need not be the plug-in's own index. Use the id to address a parameter.
        if (!params->get_info(plugin, i, &info)) continue;
        out.push_back({info.id, info.name, info.module, info.min_value, info.max_value, info.default_value, info.flags});
    }
    return out;
}

namespace {
// Makes names comparable: "Filter_Cutoff" and "filter cutoff" both become "filter cutoff". The
// cast to unsigned char is needed because tolower is undefined for negative char values.
std::string fold(std::string s) {
    for (char& c : s) {
        if (c == '_') c = ' ';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}
}  // namespace

bool Instance::find_param(const std::string& what, clap_id& id) const {
    auto list = param_list();
    // Text made only of digits is tried as an id first, so "7" picks the parameter with id 7 even
    // if another one is named "7". When no id matches, the search goes on by name.
    bool numeric = !what.empty() && std::all_of(what.begin(), what.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) {
        auto v = quelvor::read_integer<unsigned long long>(what);
        for (auto& p : list)
            if (v && p.id == *v) { id = p.id; return true; }
    }
    std::string w = fold(what);
    // The first match in plug-in order wins, so when two modules share a parameter name,
    // "module/name" is needed to reach the second.
    for (auto& p : list)
        if (fold(p.name) == w || (!p.module.empty() && fold(p.module + "/" + p.name) == w)) {
            id = p.id;
            return true;
        }
    return false;
}

namespace {
struct OutStream {
    clap_ostream_t s;
    std::string* bytes;
};
// Takes the whole block each time and reports its full size, so the plug-in never sees a partial
// write.
int64_t ostream_write(const clap_ostream_t* s, const void* buf, uint64_t size) {
    auto* o = static_cast<std::string*>(s->ctx);
    o->append(static_cast<const char*>(buf), size);
    return static_cast<int64_t>(size);
}
// pos counts the bytes already handed out and never passes bytes->size(), which keeps the
// subtraction in istream_read from wrapping round.
struct InCtx {
    const std::string* bytes;
    std::size_t pos;
};
int64_t istream_read(const clap_istream_t* s, void* buf, uint64_t size) {
    auto* in = static_cast<InCtx*>(s->ctx);
    // Gives what is left when the plug-in asks for more: with 10 bytes, pos 8 and a request for 4,
    // it copies 2. The next read returns 0, the CLAP sign for end of stream.
    std::size_t n = std::min<std::size_t>(size, in->bytes->size() - in->pos);
    std::memcpy(buf, in->bytes->data() + in->pos, n);
    in->pos += n;
    return static_cast<int64_t>(n);
}
}  // namespace

bool Instance::save_state(std::string& bytes) const {
    if (state == nullptr) return false;
    // Cleared first because the stream appends. After a failed save the string may hold part of a
    // state, so check the result before using it.
    bytes.clear();
    clap_ostream_t s{&bytes, ostream_write};
    return state->save(plugin, &s);
}

bool Instance::load_state(const std::string& bytes) const {
    if (state == nullptr) return false;
    InCtx ctx{&bytes, 0};
    clap_istream_t s{&ctx, istream_read};
    return state->load(plugin, &s);
}

bool open_instance(const std::string& path, const std::string& id, Module& m, Host& host, Instance& in,
                   std::string& error) {
    if (!m.load(path, error)) return false;
    // Set before create, so the plug-in already finds itself on the main thread when it asks
    // during its init.
    set_thread_role(Role::main);
    return in.create(m, host, id, error);
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(quelvor::platform::path_from_utf8(path), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error) {
    // The call returns something only on failure, so a true condition is the error path.
    if (auto failed = quelvor::platform::replace_file_contents(quelvor::platform::path_from_utf8(path), bytes)) {
        error = "cannot write " + quelvor::platform::path_to_utf8(failed->path) + ": " + std::strerror(failed->error);
        return false;
    }
    return true;
}

}  // namespace qhost
