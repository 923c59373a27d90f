/*
 * Wraps one CLAP plug-in as a VST3 component and controller in a single object. initialize()
 * creates the plug-in and its parameter tables, setActive() brackets processing, and process()
 * turns host changes and events into a time-ordered CLAP event list, runs the block and reports
 * the plug-in's own changes. Controller edits wait in atomic arrays until a block, or
 * flush_on_main() when no block runs, takes them. The audio_busy_ flag keeps these two apart, as
 * both use the same event slots. Requests from the plug-in are flags that service_main_thread()
 * acts on later.
 */
#include "plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#if QUELVOR_VST3_VIEW
#include "view.h"
#endif

namespace quelvor::vst3 {

namespace {

// True while this thread is inside process(), or inside a flush for an active plug-in. It is per
// thread, so one thread's block does not make another look like the audio thread.
thread_local bool t_in_process = false;

// The constructor stores the wrapper in host_data; every callback below depends on that to find
// its object.
Plugin* owner(const clap_host_t* h) { return static_cast<Plugin*>(h->host_data); }

// ---- the CLAP host the wrapped plug-in sees -------------------------------------

void host_latency_changed(const clap_host_t* h) { owner(h)->on_latency_changed(); }
const clap_host_latency_t k_host_latency = {host_latency_changed};

// The rescan flags are not handed on, so on_rescan() cannot tell a value change from other kinds.
void host_params_rescan(const clap_host_t* h, clap_param_rescan_flags) { owner(h)->on_rescan(); }
void host_params_clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
void host_params_request_flush(const clap_host_t* h) { owner(h)->on_request_flush(); }
const clap_host_params_t k_host_params = {host_params_rescan, host_params_clear, host_params_request_flush};

void host_mark_dirty(const clap_host_t* h) { owner(h)->on_mark_dirty(); }
const clap_host_state_t k_host_state = {host_mark_dirty};

// A tail change takes the latency path, so the wrapper does not tell the two apart.
void host_tail_changed(const clap_host_t* h) { owner(h)->on_latency_changed(); }
const clap_host_tail_t k_host_tail = {host_tail_changed};

bool host_is_main(const clap_host_t* h) { return owner(h)->on_main_thread_now(); }
// Answers from the thread's own mark and needs no wrapper object.
bool host_is_audio(const clap_host_t*) { return t_in_process; }
const clap_host_thread_check_t k_host_thread_check = {host_is_main, host_is_audio};

#if QUELVOR_VST3_TIMERS
bool host_timer_register(const clap_host_t* h, uint32_t ms, clap_id* id) { return owner(h)->register_timer(ms, id); }
bool host_timer_unregister(const clap_host_t* h, clap_id id) { return owner(h)->unregister_timer(id); }
const clap_host_timer_support_t k_host_timer = {host_timer_register, host_timer_unregister};
#endif

#if QUELVOR_VST3_RUN_LOOP

bool host_fd_register(const clap_host_t* h, int fd, clap_posix_fd_flags_t f) { return owner(h)->register_fd(fd, f); }
bool host_fd_modify(const clap_host_t* h, int fd, clap_posix_fd_flags_t f) { return owner(h)->modify_fd(fd, f); }
bool host_fd_unregister(const clap_host_t* h, int fd) { return owner(h)->unregister_fd(fd); }
const clap_host_posix_fd_support_t k_host_fd = {host_fd_register, host_fd_modify, host_fd_unregister};
#endif

// Compares ids by content, since the plug-in's string may lie at another address. Null tells the
// plug-in that the host lacks the extension, so an entry here must have working callbacks behind
// it.
const void* host_get_extension(const clap_host_t*, const char* id) {
    if (id == nullptr) return nullptr;
    std::string_view e(id);
    if (e == CLAP_EXT_LATENCY) return &k_host_latency;
    if (e == CLAP_EXT_PARAMS) return &k_host_params;
    if (e == CLAP_EXT_STATE) return &k_host_state;
    if (e == CLAP_EXT_TAIL) return &k_host_tail;
    if (e == CLAP_EXT_THREAD_CHECK) return &k_host_thread_check;
#if QUELVOR_VST3_TIMERS
    // Only a run loop or the wrapper's own thread timer drives these.
    if (e == CLAP_EXT_TIMER_SUPPORT) return &k_host_timer;
#endif
#if QUELVOR_VST3_RUN_LOOP
    if (e == CLAP_EXT_POSIX_FD_SUPPORT) return &k_host_fd;
#endif
    return nullptr;
}
void host_request_restart(const clap_host_t* h) { owner(h)->on_request_restart(); }
// Nothing to do: the VST3 host decides when process() is called.
void host_request_process(const clap_host_t*) {}
void host_request_callback(const clap_host_t* h) { owner(h)->on_request_callback(); }

bool iid_is(const TUID a, const FUID& b) { return FUnknownPrivate::iidEqual(a, b); }

// A MIDI controller parameter rests at the middle for the pitch bend, at 0 otherwise.
double midi_param_default(Vst::ParamID id) {
    // The remainder is the controller number: channel 2 with pitch bend is 2 * 130 + 129 = 389,
    // and 389 % 130 = 129. The id must lie in the MIDI block.
    return (id - k_midi_param_base) % k_midi_controllers == Vst::kPitchBend ? 0.5 : 0.0;
}

}  // namespace

// Fills the host table the CLAP plug-in will see and allocates the event slots, so that process()
// needs no memory for events. The plug-in itself is created in initialize(). host_ is passed by
// address, so this object must not move.
Plugin::Plugin(const clap_plugin_descriptor_t* desc) : desc_(desc) {
    host_.clap_version = CLAP_VERSION_INIT;
    host_.host_data = this;
    host_.name = "Quelvor VST3";
    host_.vendor = "Quelvor";
    host_.url = "";
    host_.version = "1.0";
    host_.get_extension = host_get_extension;
    host_.request_restart = host_request_restart;
    host_.request_process = host_request_process;
    host_.request_callback = host_request_callback;
    in_slots_.reset(new Slot[k_event_slots]);
    in_order_.reset(new std::uint32_t[k_event_slots]);
    out_slots_.reset(new Slot[k_event_slots]);
}

// Covers a host that drops its last reference without calling terminate(); after a terminate() it
// finds nothing left to do.
Plugin::~Plugin() { terminate(); }

uint32 PLUGIN_API Plugin::release() {
    uint32 r = --refs_;
    if (r == 0) delete this;
    return r;
}

// Each interface is a separate base with its own address, so the cast has to match the requested
// id before the pointer becomes void*. FUnknown resolves through IComponent, which gives the
// object one identity.
tresult PLUGIN_API Plugin::queryInterface(const TUID iid, void** obj) {
    void* p = nullptr;
    if (iid_is(iid, FUnknown::iid) || iid_is(iid, IPluginBase::iid) || iid_is(iid, Vst::IComponent::iid))
        p = static_cast<Vst::IComponent*>(this);
    else if (iid_is(iid, Vst::IAudioProcessor::iid))
        p = static_cast<Vst::IAudioProcessor*>(this);
    else if (iid_is(iid, Vst::IEditController::iid))
        p = static_cast<Vst::IEditController*>(this);
    else if (iid_is(iid, Vst::IMidiMapping::iid))
        p = static_cast<Vst::IMidiMapping*>(this);
    else if (iid_is(iid, Vst::IProcessContextRequirements::iid))
        p = static_cast<Vst::IProcessContextRequirements*>(this);
#if QUELVOR_VST3_RUN_LOOP
    else if (iid_is(iid, Linux::ITimerHandler::iid))
        p = static_cast<Linux::ITimerHandler*>(this);
#endif
    if (p == nullptr) {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = p;
    return kResultOk;
}

// ---- life cycle -------------------------------------------------------------------

tresult PLUGIN_API Plugin::initialize(FUnknown* context) {
    // A second call without terminate() in between is refused, so a live plug-in is not
    // overwritten.
    if (plugin_ != nullptr) return kResultFalse;
    // The thread that initializes counts as the main thread from here on.
    main_thread_ = std::this_thread::get_id();
    const ClapSide& s = clap_side();
    if (s.factory == nullptr) return kResultFalse;
    plugin_ = s.factory->create_plugin(s.factory, &host_, desc_->id);
    if (plugin_ == nullptr) return kResultFalse;
    if (!plugin_->init(plugin_)) {
        // CLAP wants destroy() even after a failed init(). Clearing the pointer lets the host try
        // initialize() again.
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        return kResultFalse;
    }
    // Extensions may be asked for only after init(). A missing one stays null, and its users below
    // check for that.
    auto ext = [&](const char* id) { return plugin_->get_extension(plugin_, id); };
    params_ = static_cast<const clap_plugin_params_t*>(ext(CLAP_EXT_PARAMS));
    state_ = static_cast<const clap_plugin_state_t*>(ext(CLAP_EXT_STATE));
    latency_ = static_cast<const clap_plugin_latency_t*>(ext(CLAP_EXT_LATENCY));
    tail_ = static_cast<const clap_plugin_tail_t*>(ext(CLAP_EXT_TAIL));
    audio_ports_ = static_cast<const clap_plugin_audio_ports_t*>(ext(CLAP_EXT_AUDIO_PORTS));
    note_ports_ = static_cast<const clap_plugin_note_ports_t*>(ext(CLAP_EXT_NOTE_PORTS));
    render_ = static_cast<const clap_plugin_render_t*>(ext(CLAP_EXT_RENDER));
    timer_ = static_cast<const clap_plugin_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
    gui_ = static_cast<const clap_plugin_gui_t*>(ext(CLAP_EXT_GUI));
    fd_ = static_cast<const clap_plugin_posix_fd_support_t*>(ext(CLAP_EXT_POSIX_FD_SUPPORT));

    // A host may initialize again after terminate: start from nothing.
    params_list_.clear();
    param_index_.clear();
    shown_index_.clear();
    in_channels_.clear();
    out_channels_.clear();
    has_note_input_ = false;
    clap_notes_ = true;
    any_pending_.store(false);
    if (params_ != nullptr) {
        std::uint32_t n = params_->count(plugin_);
        for (std::uint32_t i = 0; i < n; ++i) {
            clap_param_info_t info{};
            // A parameter without information is left out, so a position in params_list_ need not
            // equal the plug-in's own index. The tables here therefore use the list position.
            if (!params_->get_info(plugin_, i, &info)) continue;
            // The second id is the shown id; it holds the CLAP id for now and gets its final value
            // once the whole list is mapped.
            Param p{info.id, info.id, info.min_value, info.max_value, info.default_value, info.flags, info.name, info.module, 0};
            // A stepped range of 0 to 3 gives 3 steps, that is four values. Parameters that are
            // not stepped keep 0, which to_plain() and to_norm() read as continuous.
            if (info.flags & CLAP_PARAM_IS_STEPPED) p.steps = static_cast<int>(std::lround(info.max_value - info.min_value));
            param_index_.emplace(p.id, params_list_.size());
            params_list_.push_back(std::move(p));
        }
    }
    std::vector<std::uint32_t> clap_ids;
    for (const Param& p : params_list_) clap_ids.push_back(p.id);
    ShownIds shown = map_param_ids(clap_ids);
    // Checked for every class at module load; a plug-in whose list changed since stops here.
    if (shown.collision != ShownIds::npos) stop_on_id_collision(desc_->id, params_list_[shown.collision].name.c_str());
    // The mapping returns ids in input order, so the same index fits both lists. shown_index_
    // serves ids from the host, param_index_ those from the plug-in.
    for (std::size_t i = 0; i < params_list_.size(); ++i) {
        params_list_[i].shown_id = shown.ids[i];
        shown_index_.emplace(shown.ids[i], i);
    }
    // Atomics cannot be moved, so these are plain arrays of fixed size and not growing vectors.
    // The extra element keeps the size above zero for a plug-in without parameters.
    values_.reset(new std::atomic<double>[params_list_.size() + 1]);
    pending_value_.reset(new std::atomic<double>[params_list_.size() + 1]);
    pending_set_.reset(new std::atomic<bool>[params_list_.size() + 1]);
    // Defaults go in first, so an entry has a defined value even if the plug-in does not answer
    // for it in refresh_values().
    for (std::size_t i = 0; i < params_list_.size(); ++i) {
        values_[i].store(params_list_[i].def);
        pending_value_[i].store(params_list_[i].def);
        pending_set_[i].store(false);
    }
    refresh_values();

    if (audio_ports_ != nullptr) {
        for (bool is_in : {true, false}) {
            auto& v = is_in ? in_channels_ : out_channels_;
            std::uint32_t n = audio_ports_->count(plugin_, is_in);
            for (std::uint32_t i = 0; i < n; ++i) {
                clap_audio_port_info_t info{};
                if (audio_ports_->get(plugin_, i, is_in, &info)) v.push_back(info.channel_count);
            }
        }
    }
    // Sized once here; process() only fills the entries and does not allocate.
    in_bufs_.resize(in_channels_.size());
    out_bufs_.resize(out_channels_.size());
    if (note_ports_ != nullptr && note_ports_->count(plugin_, true) > 0) {
        has_note_input_ = true;
        clap_note_port_info_t np{};
        // The first note port decides between CLAP notes and MIDI bytes. If it gives no
        // information, CLAP notes stay in use.
        if (note_ports_->get(plugin_, 0, true, &np)) clap_notes_ = (np.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0;
    }

    if (context != nullptr) {
        context_ = context;
        // This reference is given back in terminate().
        context_->addRef();
#if QUELVOR_VST3_RUN_LOOP
        void* rl = nullptr;
        // The reference from queryInterface is kept in run_loop_ until terminate(). The 16 ms
        // period has to agree with the step that tick_timers() adds per call.
        if (context_->queryInterface(Linux::IRunLoop::iid, &rl) == kResultOk && rl != nullptr) {
            run_loop_ = static_cast<Linux::IRunLoop*>(rl);
            run_loop_->registerTimer(static_cast<Linux::ITimerHandler*>(this), 16);
        }
#endif
    }
    return kResultOk;
}

// Takes things down from the outside in: view and timers first, so they no longer call into the
// plug-in, then the plug-in, then the host's interfaces. Each pointer is cleared as it goes, so a
// second call does no harm.
tresult PLUGIN_API Plugin::terminate() {
#if QUELVOR_VST3_VIEW
    if (view_ != nullptr) {
        // The view can outlive this object because the host holds it, so it is told that its owner
        // is gone.
        view_->owner_gone();
        view_ = nullptr;
    }
#endif
#if QUELVOR_VST3_UI_TIMER
    ui_timer_.stop();
#endif
#if QUELVOR_VST3_RUN_LOOP
    if (run_loop_ != nullptr) {
        run_loop_->unregisterTimer(static_cast<Linux::ITimerHandler*>(this));
        run_loop_->release();
        run_loop_ = nullptr;
    }
#endif
    if (plugin_ != nullptr) {
        // CLAP requires deactivation before destroy(). setActive() may still report to the host
        // through handler_, which is why the handler is released after this.
        if (active_) setActive(false);
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
    }
    if (handler_ != nullptr) {
        handler_->release();
        handler_ = nullptr;
    }
    if (context_ != nullptr) {
        context_->release();
        context_ = nullptr;
    }
    return kResultOk;
}

// Acts on what the plug-in asked for since the last call. exchange() clears each flag before the
// work, so a request that arrives during the work is kept for the next call. Several host calls
// run it on the way, so it works without a timer too.
void Plugin::service_main_thread() {
    if (plugin_ == nullptr) return;
    if (callback_requested_.exchange(false)) plugin_->on_main_thread(plugin_);
    // Edits from the plug-in's own editor: a running process() hands them to
    // the host; with none running they go out from here.
    if (flush_requested_.exchange(false) && params_ != nullptr && (!active_ || audio_stopped()) && !flush_on_main(false))
        flush_requested_.store(true);
    // Values are read again before the host is told, because the host may answer by calling
    // getParamNormalized(), which reads values_.
    if (rescan_requested_.exchange(false)) {
        refresh_values();
        if (handler_ != nullptr) handler_->restartComponent(Vst::kParamValuesChanged);
    }
    // exchange() stands first, so the request is cleared even when there is no handler to tell.
    if (latency_changed_.exchange(false) && handler_ != nullptr) handler_->restartComponent(Vst::kLatencyChanged);
    if (dirty_.exchange(false) && handler_ != nullptr) {
        void* h2 = nullptr;
        // setDirty() belongs to an optional interface. A host without it simply is not told; with
        // it, the reference from the query is returned at once.
        if (handler_->queryInterface(Vst::IComponentHandler2::iid, &h2) == kResultOk && h2 != nullptr) {
            static_cast<Vst::IComponentHandler2*>(h2)->setDirty(true);
            static_cast<Vst::IComponentHandler2*>(h2)->release();
        }
    }
}

#if QUELVOR_VST3_RUN_LOOP
// The host's run loop calls this every 16 ms, as registered in initialize().
void PLUGIN_API Plugin::onTimer() { tick_timers(); }
#endif

#if QUELVOR_VST3_TIMERS
void Plugin::tick_timers() {
    service_main_thread();
    if (timer_ != nullptr)
        for (auto& t : timers_) {
            // Time is counted in ticks, not measured, so a period is rounded up to a multiple of
            // 16 ms: 40 ms fires on the third tick, at 48. The remainder is dropped when the count
            // restarts.
            t.elapsed_ms += 16;
            if (t.elapsed_ms >= t.period_ms) {
                t.elapsed_ms = 0;
                timer_->on_timer(plugin_, t.id);
            }
        }
}

bool Plugin::register_timer(uint32_t period_ms, clap_id* id) {
    if (id == nullptr) return false;
    // A period of 0 is raised to 1 ms, which in practice means every tick.
    timers_.push_back({next_timer_, std::max<uint32_t>(period_ms, 1), 0});
#if QUELVOR_VST3_UI_TIMER
    // If the thread timer cannot start, the entry is taken out again and the id stays unused, so
    // false leaves no trace.
    if (!update_ui_timer()) {
        timers_.pop_back();
        return false;
    }
#endif
    *id = next_timer_++;
    return true;
}

bool Plugin::unregister_timer(clap_id id) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) return false;
    timers_.erase(it);
#if QUELVOR_VST3_UI_TIMER
    // Removing the last timer stops the thread timer, unless an attached view still needs it.
    update_ui_timer();
#endif
    return true;
}
#endif

#if QUELVOR_VST3_UI_TIMER
// The thread timer runs on this (the host's GUI) thread while the plug-in has
// timers or an attached editor view: the editor draws on its window's own
// timer, but its edits and requests still want main-thread service while it
// is open.
bool Plugin::update_ui_timer() {
    // Brings the timer into line with what is needed now, so it can be called after any change and
    // does nothing if the state already fits. False is possible only when a start was tried.
    const bool wanted = !timers_.empty() || view_attached_;
    if (wanted == ui_timer_.running()) return true;
    if (!wanted) {
        ui_timer_.stop();
        return true;
    }
    // The callback gets a bare pointer to this object, so terminate() has to stop the timer before
    // the object goes away.
    return ui_timer_.start(16, [](void* self) { static_cast<Plugin*>(self)->tick_timers(); }, this);
}

// The caller is not told whether the timer started; the view works either way.
void Plugin::set_view_attached(bool attached) {
    view_attached_ = attached;
    update_ui_timer();
}
#endif

// ---- component ----------------------------------------------------------------------

tresult PLUGIN_API Plugin::getControllerClassId(TUID) { return kNotImplemented; }
tresult PLUGIN_API Plugin::setIoMode(Vst::IoMode) { return kResultOk; }

// Audio buses follow the CLAP ports. Notes have at most one input bus, and event outputs do not
// exist.
int32 PLUGIN_API Plugin::getBusCount(Vst::MediaType type, Vst::BusDirection dir) {
    if (type == Vst::kAudio) return static_cast<int32>(dir == Vst::kInput ? in_channels_.size() : out_channels_.size());
    if (type == Vst::kEvent && dir == Vst::kInput) return has_note_input_ ? 1 : 0;
    return 0;
}

tresult PLUGIN_API Plugin::getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) {
    // The count depends on type and direction, so this check also rejects event outputs before the
    // channel list is indexed.
    if (index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = type;
    bus.direction = dir;
    if (type == Vst::kEvent) {
        bus.channelCount = static_cast<int32>(k_midi_channels);
        utf8_to_utf16("Notes", bus.name);
        bus.busType = Vst::kMain;
        bus.flags = Vst::BusInfo::kDefaultActive;
        return kResultOk;
    }
    const auto& chans = dir == Vst::kInput ? in_channels_ : out_channels_;
    bus.channelCount = static_cast<int32>(chans[static_cast<std::size_t>(index)]);
    // Fallback names, used when the port gives no information or an empty name.
    std::string name = index == 0 ? (dir == Vst::kInput ? "Input" : "Output") : "Sidechain";
    if (audio_ports_ != nullptr) {
        clap_audio_port_info_t info{};
        if (audio_ports_->get(plugin_, static_cast<uint32_t>(index), dir == Vst::kInput, &info) && info.name[0] != 0)
            name = info.name;
    }
    utf8_to_utf16(name, bus.name);
    // Only the first bus is the main one and active by default; the rest count as auxiliary and
    // are off until the host turns them on.
    bus.busType = index == 0 ? Vst::kMain : Vst::kAux;
    bus.flags = index == 0 ? Vst::BusInfo::kDefaultActive : 0;
    return kResultOk;
}

tresult PLUGIN_API Plugin::getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) { return kNotImplemented; }
// Accepted without a stored state: process() looks at the buffers it is given to see which buses
// are there.
tresult PLUGIN_API Plugin::activateBus(Vst::MediaType, Vst::BusDirection, int32, TBool) { return kResultOk; }

// Repeated calls with the same state change nothing. Requests are served before and after, because
// the plug-in can raise new ones while it is switched.
tresult PLUGIN_API Plugin::setActive(TBool state) {
    if (plugin_ == nullptr) return kNotInitialized;
    service_main_thread();
    if (state && !active_) {
        // The render mode is set before activate(), so the plug-in can prepare for it. Rate and
        // block size are the last ones from setupProcessing(); a later set-up takes effect at the
        // next activation.
        if (render_ != nullptr) render_->set(plugin_, offline_ ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
        if (!plugin_->activate(plugin_, rate_, 1, max_block_)) return kResultFalse;
        active_ = true;
    } else if (!state && active_) {
        // CLAP's order: processing stops before the plug-in is deactivated. The flag is cleared so
        // that the first block after the next activation starts it again.
        if (processing_started_) {
            plugin_->stop_processing(plugin_);
            processing_started_ = false;
        }
        plugin_->deactivate(plugin_);
        active_ = false;
        // Edits that no block picked up would otherwise wait until the next activation. active_ is
        // already false, so the flush counts as a main-thread one.
        if (any_pending_.load()) flush_on_main(false);
    }
    service_main_thread();
    return kResultOk;
}

namespace {
// The read position for clap_read; the bytes belong to setState() and outlive the load.
struct InStream {
    const std::string* bytes;
    std::size_t pos;
};
// Gives out what is left, up to the size asked. At the end n is 0, which CLAP reads as the end of
// the stream.
int64_t clap_read(const clap_istream_t* s, void* buf, uint64_t size) {
    auto* in = static_cast<InStream*>(s->ctx);
    std::size_t n = std::min<std::size_t>(size, in->bytes->size() - in->pos);
    std::memcpy(buf, in->bytes->data() + in->pos, n);
    in->pos += n;
    return static_cast<int64_t>(n);
}
// Takes the whole piece each time, so the plug-in never sees a partial write.
int64_t clap_write(const clap_ostream_t* s, const void* buf, uint64_t size) {
    static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buf), size);
    return static_cast<int64_t>(size);
}
}  // namespace

tresult PLUGIN_API Plugin::setState(IBStream* state) {
    if (plugin_ == nullptr || state_ == nullptr) return kResultFalse;
    std::string bytes;
    // The stream is read in full before anything changes, so a failed read leaves the plug-in and
    // the waiting edits untouched.
    if (!read_stream(state, bytes)) return kResultFalse;
    drop_pending();  // the loaded state replaces edits not yet delivered
    InStream in{&bytes, 0};
    clap_istream_t s{&in, clap_read};
    bool ok = state_->load(plugin_, &s);
    // Done after a failed load as well, so the host sees what the plug-in then reports.
    refresh_values();
    service_main_thread();
    return ok ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Plugin::getState(IBStream* state) {
    if (plugin_ == nullptr || state_ == nullptr) return kResultFalse;
    service_main_thread();
    // Edits the host has made but no block has taken must reach the plug-in first, or the saved
    // state would miss them.
    deliver_pending();
    std::string bytes;
    clap_ostream_t s{&bytes, clap_write};
    if (!state_->save(plugin_, &s)) return kResultFalse;
    return write_stream(state, bytes) ? kResultOk : kResultFalse;
}

// ---- processor ----------------------------------------------------------------------

namespace {
// Only mono and stereo have a speaker layout here; any other channel count is reported as 0, no
// named arrangement.
Vst::SpeakerArrangement arrangement_for(std::uint32_t channels) {
    return channels == 1 ? Vst::SpeakerArr::kMono : channels == 2 ? Vst::SpeakerArr::kStereo : 0;
}
// Counts the speakers, one bit each: a & (a - 1) clears the lowest set bit, so stereo, 0b11, takes
// two rounds.
int channels_of(Vst::SpeakerArrangement a) {
    int n = 0;
    for (; a != 0; a &= a - 1) ++n;
    return n;
}
}  // namespace

// The CLAP ports are fixed, so a proposal is accepted only if it has the same buses with the same
// channel counts. Which speakers are meant is not compared. Nothing is stored.
tresult PLUGIN_API Plugin::setBusArrangements(Vst::SpeakerArrangement* inputs, int32 num_ins,
                                              Vst::SpeakerArrangement* outputs, int32 num_outs) {
    if (num_ins != static_cast<int32>(in_channels_.size()) || num_outs != static_cast<int32>(out_channels_.size()))
        return kResultFalse;
    for (int32 i = 0; i < num_ins; ++i)
        if (channels_of(inputs[i]) != static_cast<int>(in_channels_[static_cast<std::size_t>(i)])) return kResultFalse;
    for (int32 i = 0; i < num_outs; ++i)
        if (channels_of(outputs[i]) != static_cast<int>(out_channels_[static_cast<std::size_t>(i)])) return kResultFalse;
    return kResultOk;
}

tresult PLUGIN_API Plugin::getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) {
    const auto& chans = dir == Vst::kInput ? in_channels_ : out_channels_;
    if (index < 0 || static_cast<std::size_t>(index) >= chans.size()) return kInvalidArgument;
    arr = arrangement_for(chans[static_cast<std::size_t>(index)]);
    return kResultOk;
}

tresult PLUGIN_API Plugin::canProcessSampleSize(int32 size) {
    return size == Vst::kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Plugin::getLatencySamples() {
    return latency_ != nullptr && plugin_ != nullptr ? latency_->get(plugin_) : 0;
}

// Stores values for the next setActive(true). A block size below 1 is raised to 1, because
// activate() is given 1 as its smallest block.
tresult PLUGIN_API Plugin::setupProcessing(Vst::ProcessSetup& setup) {
    if (setup.symbolicSampleSize != Vst::kSample32) return kResultFalse;
    rate_ = setup.sampleRate;
    max_block_ = static_cast<std::uint32_t>(std::max(1, setup.maxSamplesPerBlock));
    offline_ = setup.processMode == Vst::kOffline;
    return kResultOk;
}

tresult PLUGIN_API Plugin::setProcessing(TBool state) {
    // Only notes the wish: CLAP wants start_processing() on the audio thread, so process() makes
    // that call.
    processing_wanted_.store(state != 0);
    return kResultOk;
}

uint32 PLUGIN_API Plugin::getTailSamples() {
    if (tail_ == nullptr || plugin_ == nullptr) return Vst::kNoTail;
    uint32_t t = tail_->get(plugin_);
    // CLAP treats a tail of INT32_MAX or more as endless, and VST3 has a value of its own for
    // that.
    return t >= static_cast<uint32_t>(INT32_MAX) ? Vst::kInfiniteTail : t;
}

uint32 PLUGIN_API Plugin::getProcessContextRequirements() {
    using R = Vst::IProcessContextRequirements::Flags;
    // These match the fields process() reads for the transport and the steady time. A field used
    // there in future needs its flag here, or hosts may leave it unset.
    return R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedTempo | R::kNeedTimeSignature |
           R::kNeedTransportState | R::kNeedContinousTimeSamples;
}

namespace {
// Clears the outputs for both sample sizes, because it also serves blocks in the format the
// wrapper refuses. Missing channel pointers are skipped.
void silence(Vst::ProcessData& data) {
    if (data.outputs == nullptr || data.numSamples <= 0) return;
    std::size_t bytes = static_cast<std::size_t>(data.numSamples) *
                        (data.symbolicSampleSize == Vst::kSample64 ? sizeof(double) : sizeof(float));
    for (int32 i = 0; i < data.numOutputs; ++i) {
        Vst::AudioBusBuffers& bus = data.outputs[i];
        void** chans = data.symbolicSampleSize == Vst::kSample64 ? reinterpret_cast<void**>(bus.channelBuffers64)
                                                                 : reinterpret_cast<void**>(bus.channelBuffers32);
        if (chans != nullptr)
            for (int32 c = 0; c < bus.numChannels; ++c)
                if (chans[c] != nullptr) std::memset(chans[c], 0, bytes);
        // One bit per silent channel: two channels give (1 << 2) - 1 = 3. Shifting a 64-bit value
        // by 64 is undefined, so 64 or more channels set all bits directly.
        bus.silenceFlags = bus.numChannels >= 64 ? ~0ull : (1ull << bus.numChannels) - 1;
    }
}
}  // namespace

// Copies an event into the next free slot and sorts only the small index list, so slots stay where
// they are. Events at times 0, 64 and then 32 give the order 0, 2, 1. E must begin with a CLAP
// event header named header.
template <class E>
void Plugin::push_in(const E& e) {
    static_assert(sizeof(E) <= sizeof(Slot));
    // When the slots are full, the event is dropped; allocating is no option on the audio thread.
    if (in_count_ == k_event_slots) return;
    std::memcpy(in_slots_[in_count_].bytes, &e, sizeof(E));
    // keep the order list sorted by time, stable for equal times
    std::size_t k = in_count_;
    // The strict comparison leaves equal times in arrival order. take_pending() depends on this:
    // its edits at time 0 stay ahead of the host's changes at time 0.
    while (k > 0 && reinterpret_cast<const clap_event_header_t*>(in_slots_[in_order_[k - 1]].bytes)->time > e.header.time) {
        in_order_[k] = in_order_[k - 1];
        --k;
    }
    in_order_[k] = static_cast<std::uint32_t>(in_count_);
    ++in_count_;
}

uint32_t Plugin::in_size(const clap_input_events_t* l) {
    return static_cast<uint32_t>(static_cast<const Plugin*>(l->ctx)->in_count_);
}

// Goes through the order list, so the plug-in sees events by time, as CLAP requires. An index past
// the end gives null.
const clap_event_header_t* Plugin::in_get(const clap_input_events_t* l, uint32_t i) {
    auto* self = static_cast<const Plugin*>(l->ctx);
    if (i >= self->in_count_) return nullptr;
    return reinterpret_cast<const clap_event_header_t*>(self->in_slots_[self->in_order_[i]].bytes);
}

bool Plugin::out_push(const clap_output_events_t* l, const clap_event_header_t* e) {
    auto* self = static_cast<Plugin*>(l->ctx);
    // An event that does not fit a slot, or comes when all are used, is refused with false and not
    // cut.
    if (e == nullptr || e->size > sizeof(Slot) || self->out_count_ == k_event_slots) return false;
    // Copied because the plug-in's event need not live beyond this call. Slots keep the order in
    // which they were pushed.
    std::memcpy(self->out_slots_[self->out_count_++].bytes, e, e->size);
    return true;
}

tresult PLUGIN_API Plugin::process(Vst::ProcessData& data) {
    if (plugin_ == nullptr || !active_) return kNotInitialized;
    if (data.symbolicSampleSize != Vst::kSample32) {
        // 64-bit processing was refused at setup; a host that sends it anyway gets silence.
        silence(data);
        return kInvalidArgument;
    }
    // exchange() returns the old value: true means flush_on_main() holds the event slots. From
    // here on the flag is held and has to be cleared on the way out.
    if (audio_busy_.exchange(true, std::memory_order_acquire)) {
        // The main thread is handing edits to a stopped plug-in; a block that
        // arrives meanwhile stays silent rather than wait.
        silence(data);
        return kResultOk;
    }
    // A sign of life for audio_stopped(), which watches whether this number still moves.
    process_calls_.fetch_add(1, std::memory_order_relaxed);
    t_in_process = true;
    // Made here because this is the audio thread. If the plug-in refuses, the flag stays false and
    // the next block asks again.
    if (processing_wanted_.load() && !processing_started_) processing_started_ = plugin_->start_processing(plugin_);
    in_count_ = 0;
    out_count_ = 0;
    take_pending();  // controller edits first: the host's own changes of this block follow them
    // Keeps event times inside the block, as the plug-in may use them as sample positions. With
    // 512 samples, 600 becomes 511 and -3 becomes 0; with none, everything lands on 0.
    auto clamp_offset = [&](int32 off) -> uint32_t {
        int32 last = std::max(data.numSamples - 1, 0);
        return static_cast<uint32_t>(std::clamp(off, 0, last));
    };
    // Builds a short MIDI message for port 0. The callers have to bring both data bytes into 0 to
    // 127.
    auto midi = [&](uint32_t t, std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
        clap_event_midi_t m{};
        m.header = {sizeof m, t, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        m.port_index = 0;
        m.data[0] = s;
        m.data[1] = d1;
        m.data[2] = d2;
        push_in(m);
    };

    if (data.inputParameterChanges != nullptr) {
        int32 nq = data.inputParameterChanges->getParameterCount();
        for (int32 q = 0; q < nq; ++q) {
            Vst::IParamValueQueue* queue = data.inputParameterChanges->getParameterData(q);
            if (queue == nullptr) continue;
            Vst::ParamID id = queue->getParameterId();
            int32 np = queue->getPointCount();
            for (int32 k = 0; k < np; ++k) {
                int32 off = 0;
                Vst::ParamValue v = 0;
                if (queue->getPoint(k, off, v) != kResultOk) continue;
                uint32_t t = clamp_offset(off);
                // The MIDI block is tested before the table, which has no entry for these ids:
                // map_param_ids() treats a plug-in parameter in that block as a collision.
                if (is_midi_param(id)) {
                    if (!std::isfinite(v)) continue;  // no controller value to send
                    // Undoes midi_param_id(): an offset of 137 is channel 137 / 130 = 1 and
                    // controller 137 % 130 = 7.
                    std::uint32_t rel = id - k_midi_param_base;
                    auto ch = static_cast<std::uint8_t>(rel / k_midi_controllers);
                    std::uint32_t cc = rel % k_midi_controllers;
                    double c = std::clamp(v, 0.0, 1.0);
                    if (cc < 128) {
                        // 0 to 1 becomes 0 to 127 with rounding: 0.5 * 127 = 63.5 gives 64.
                        midi(t, static_cast<std::uint8_t>(0xB0 | ch), static_cast<std::uint8_t>(cc),
                             static_cast<std::uint8_t>(std::lround(c * 127.0)));
                    } else if (cc == Vst::kAfterTouch) {
                        midi(t, static_cast<std::uint8_t>(0xD0 | ch), static_cast<std::uint8_t>(std::lround(c * 127.0)), 0);
                    } else {
                        // Pitch bend has 14 bits, sent as the low seven and then the high seven.
                        // The middle, 0.5 * 16383 = 8191.5, rounds to 8192, which is 0 and 64:
                        // exactly MIDI's centre.
                        auto bend = static_cast<std::uint32_t>(std::lround(c * 16383.0));
                        midi(t, static_cast<std::uint8_t>(0xE0 | ch), static_cast<std::uint8_t>(bend & 0x7F),
                             static_cast<std::uint8_t>(bend >> 7));
                    }
                    continue;
                }
                auto it = shown_index_.find(id);
                // An id the plug-in does not have is ignored.
                if (it == shown_index_.end()) continue;
                const Param& p = params_list_[it->second];
                double plain = to_plain(p, v);
                // Stored at once, so the controller side shows automation without having to ask
                // the plug-in.
                values_[it->second].store(plain, std::memory_order_relaxed);
                push_param_value(t, p, plain);
            }
        }
    }

    if (data.inputEvents != nullptr) {
        int32 ne = data.inputEvents->getEventCount();
        for (int32 i = 0; i < ne; ++i) {
            Vst::Event e{};
            if (data.inputEvents->getEvent(i, e) != kResultOk) continue;
            uint32_t t = clamp_offset(e.sampleOffset);
            if (e.type == Vst::Event::kNoteOnEvent || e.type == Vst::Event::kNoteOffEvent) {
                bool on = e.type == Vst::Event::kNoteOnEvent;
                int16 ch = on ? e.noteOn.channel : e.noteOff.channel;
                int16 key = on ? e.noteOn.pitch : e.noteOff.pitch;
                float vel = on ? e.noteOn.velocity : e.noteOff.velocity;
                // A velocity that is not a number turns into 0, and the rule below then makes such
                // a note-on a note-off.
                if (!std::isfinite(vel)) vel = 0.0f;
                int32 note_id = on ? e.noteOn.noteId : e.noteOff.noteId;
                // Follows the MIDI habit that a note-on with velocity 0 ends the note.
                if (on && vel <= 0.0f) on = false;
                // Checked before the casts: a channel above 15 would otherwise run into the status
                // bits.
                if (key < 0 || key > 127 || ch < 0 || ch > 15) continue;
                if (clap_notes_) {
                    clap_event_note_t n{};
                    n.header = {sizeof n, t, CLAP_CORE_EVENT_SPACE_ID,
                                static_cast<uint16_t>(on ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF), 0};
                    // The host's note id is kept, so the plug-in can match a note-off to its note
                    // even when the same key sounds twice.
                    n.note_id = note_id;
                    n.port_index = 0;
                    n.channel = ch;
                    n.key = key;
                    n.velocity = vel;
                    push_in(n);
                } else {
                    // A note-on keeps at least 1, because 0 would mean note-off in MIDI: 0.001 *
                    // 127 rounds to 0 and is raised to 1. A note-off may be 0.
                    auto v7 = static_cast<std::uint8_t>(std::clamp<long>(std::lround(vel * 127.0f), on ? 1 : 0, 127));
                    midi(t, static_cast<std::uint8_t>((on ? 0x90 : 0x80) | ch), static_cast<std::uint8_t>(key), v7);
                }
            } else if (e.type == Vst::Event::kPolyPressureEvent) {
                const auto& pp = e.polyPressure;
                if (pp.pitch < 0 || pp.pitch > 127 || pp.channel < 0 || pp.channel > 15) continue;
                // Poly pressure goes out as a MIDI message whichever form the notes take; a value
                // that is not a number counts as no pressure.
                const float pressure = std::isfinite(pp.pressure) ? std::clamp(pp.pressure, 0.0f, 1.0f) : 0.0f;
                midi(t, static_cast<std::uint8_t>(0xA0 | pp.channel), static_cast<std::uint8_t>(pp.pitch),
                     static_cast<std::uint8_t>(std::lround(pressure * 127.0f)));
            }
        }
    }

    // Both lists point at this object's slots and are valid only during the call.
    clap_input_events_t in_list{this, in_size, in_get};
    clap_output_events_t out_list{this, out_push};

    // Hosts send blocks without samples just to pass parameter changes. These go through flush(),
    // because there is no audio to process.
    if (data.numSamples <= 0) {
        if (params_ != nullptr) params_->flush(plugin_, &in_list, &out_list);
    } else {
        // Starts at zero with no flags; a field counts only if the host marked its source valid,
        // so stale values are not passed on.
        clap_event_transport_t tr{};
        const Vst::ProcessContext* pc = data.processContext;
        if (pc != nullptr) {
            tr.header = {sizeof tr, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
            if (pc->state & Vst::ProcessContext::kTempoValid) {
                tr.flags |= CLAP_TRANSPORT_HAS_TEMPO;
                tr.tempo = pc->tempo;
            }
            if (pc->state & Vst::ProcessContext::kProjectTimeMusicValid) {
                tr.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
                // CLAP counts beats in fixed point, so the value is scaled by the factor and
                // rounded. VST3's musical time is in quarter notes.
                tr.song_pos_beats = static_cast<clap_beattime>(std::llround(pc->projectTimeMusic * CLAP_BEATTIME_FACTOR));
            }
            if (pc->state & Vst::ProcessContext::kBarPositionValid)
                tr.bar_start = static_cast<clap_beattime>(std::llround(pc->barPositionMusic * CLAP_BEATTIME_FACTOR));
            // The rate is the divisor below, so 0 has to be kept out. 96000 samples at 48000 Hz
            // are 2 seconds before scaling.
            if (pc->sampleRate > 0) {
                tr.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
                tr.song_pos_seconds = static_cast<clap_sectime>(
                    std::llround(static_cast<double>(pc->projectTimeSamples) / pc->sampleRate * CLAP_SECTIME_FACTOR));
            }
            if (pc->state & Vst::ProcessContext::kTimeSigValid) {
                tr.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
                tr.tsig_num = static_cast<uint16_t>(pc->timeSigNumerator);
                tr.tsig_denom = static_cast<uint16_t>(pc->timeSigDenominator);
            }
            if (pc->state & Vst::ProcessContext::kPlaying) tr.flags |= CLAP_TRANSPORT_IS_PLAYING;
            if (pc->state & Vst::ProcessContext::kRecording) tr.flags |= CLAP_TRANSPORT_IS_RECORDING;
            if (pc->state & Vst::ProcessContext::kCycleActive) tr.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
        }
        // Describes every port the plug-in has, even if the host passes fewer buses; a missing one
        // gets no data and 0 channels. The smaller of both channel counts is used, so the plug-in
        // does not reach past the host's pointer list.
        auto fill = [&](std::vector<clap_audio_buffer_t>& bufs, const std::vector<std::uint32_t>& chans,
                        Vst::AudioBusBuffers* vst, int32 count) {
            for (std::size_t i = 0; i < bufs.size(); ++i) {
                bool present = static_cast<int32>(i) < count && vst != nullptr && vst[i].channelBuffers32 != nullptr;
                bufs[i].data32 = present ? vst[i].channelBuffers32 : nullptr;
                bufs[i].data64 = nullptr;
                bufs[i].channel_count = present ? static_cast<uint32_t>(std::min<int32>(vst[i].numChannels,
                                                                                        static_cast<int32>(chans[i])))
                                                : 0;
                bufs[i].latency = 0;
                bufs[i].constant_mask = 0;
            }
        };
        fill(in_bufs_, in_channels_, data.inputs, data.numInputs);
        fill(out_bufs_, out_channels_, data.outputs, data.numOutputs);
        clap_process_t proc{};
        // CLAP's value for no steady clock is -1; 0 would look like a real position.
        proc.steady_time = pc && (pc->state & Vst::ProcessContext::kContTimeValid) ? pc->continousTimeSamples : -1;
        proc.frames_count = static_cast<uint32_t>(data.numSamples);
        // Null tells the plug-in that the host gave no transport, which differs from a stopped
        // one.
        proc.transport = pc != nullptr ? &tr : nullptr;
        proc.audio_inputs = in_bufs_.data();
        proc.audio_inputs_count = static_cast<uint32_t>(in_bufs_.size());
        proc.audio_outputs = out_bufs_.data();
        proc.audio_outputs_count = static_cast<uint32_t>(out_bufs_.size());
        proc.in_events = &in_list;
        proc.out_events = &out_list;
        plugin_->process(plugin_, &proc);
        // The wrapper does not examine the output, so no channel is declared silent.
        if (data.outputs != nullptr)
            for (int32 i = 0; i < data.numOutputs; ++i) data.outputs[i].silenceFlags = 0;
    }

    // Parameter changes the plug-in made itself (MIDI learn, its own controls).
    for (std::size_t i = 0; i < out_count_; ++i) {
        auto* h = reinterpret_cast<const clap_event_header_t*>(out_slots_[i].bytes);
        // Only value events are handled here; gesture events reach the host through
        // flush_on_main().
        if (h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
        auto* pv = reinterpret_cast<const clap_event_param_value_t*>(h);
        auto it = param_index_.find(pv->param_id);
        if (it == param_index_.end()) continue;
        // Stored before the queue is checked, so the controller side follows even if the host
        // takes no output changes.
        values_[it->second].store(pv->value, std::memory_order_relaxed);
        if (data.outputParameterChanges == nullptr) continue;
        int32 qi = 0;
        // The host knows the parameter by its shown id, not by the CLAP id in the event.
        Vst::IParamValueQueue* q = data.outputParameterChanges->addParameterData(params_list_[it->second].shown_id, qi);
        if (q != nullptr) {
            int32 pi = 0;
            q->addPoint(static_cast<int32>(h->time), to_norm(params_list_[it->second], pv->value), pi);
        }
    }
    t_in_process = false;
    // The release store goes with the acquire in the next exchange(), so whoever takes the guard
    // next sees everything this block wrote. It has to come after the last use of the slots.
    audio_busy_.store(false, std::memory_order_release);
    return kResultOk;
}

// Builds a change for the parameter as a whole: -1 for note, port, channel and key means that none
// is singled out. Without a cookie the plug-in finds the parameter by its id.
void Plugin::push_param_value(uint32_t time, const Param& p, double plain) {
    clap_event_param_value_t pv{};
    pv.header = {sizeof pv, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    pv.param_id = p.id;
    pv.cookie = nullptr;
    pv.note_id = -1;
    pv.port_index = -1;
    pv.channel = -1;
    pv.key = -1;
    pv.value = plain;
    push_in(pv);
}

// Moves waiting edits into the event list at time 0. The caller must hold audio_busy_ and have
// reset in_count_. Several edits of one parameter arrive as one event with the last value.
void Plugin::take_pending() {
    // The common flag is cleared before the single ones. An edit that arrives during the loop sets
    // it again, so it is taken now or at the next call, but not forgotten.
    if (!any_pending_.exchange(false, std::memory_order_acq_rel)) return;
    for (std::size_t i = 0; i < params_list_.size(); ++i)
        if (pending_set_[i].exchange(false, std::memory_order_acq_rel))
            push_param_value(0, params_list_[i], pending_value_[i].load(std::memory_order_relaxed));
}

// ---- controller edits on their way to the plug-in -------------------------------------

void Plugin::forward_edit(std::size_t index, double plain) {
    if (params_ == nullptr) return;
    double current = 0;
    // The shortcut holds only while nothing waits. If the plug-in has 0.5, 0.8 is waiting and the
    // host sets 0.5 again, the new value must replace 0.8, or 0.8 would still be delivered.
    if (!pending_set_[index].load(std::memory_order_acquire) &&
        params_->get_value(plugin_, params_list_[index].id, &current) && current == plain)
        return;  // the plug-in has it already (a host echoing what it processed)
    // The order matters: first the value, then its flag, then the common flag. take_pending()
    // reads them the other way round, so a flag it sees set has its value in place.
    pending_value_[index].store(plain, std::memory_order_relaxed);
    pending_set_[index].store(true, std::memory_order_release);
    any_pending_.store(true, std::memory_order_release);
    // An inactive plug-in gets no blocks, so the edit is delivered straight away.
    if (!active_) flush_on_main(false);
}

void Plugin::drop_pending() {
    if (any_pending_.exchange(false, std::memory_order_acq_rel))
        for (std::size_t i = 0; i < params_list_.size(); ++i) pending_set_[i].store(false, std::memory_order_relaxed);
    // A process() that took some before they were dropped finishes first.
    if (active_) wait_for_block_end();
}

// Waits for a running block for at most half a second, then returns either way, so a stuck audio
// thread cannot hang the host's main thread.
void Plugin::wait_for_block_end() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (audio_busy_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}

// Compares the block counter with the last look. It says stopped only once the number has stood
// still for 100 ms: a new number seen at 0 ms gives false, still false at 50 ms, true at 120 ms.
// So it has to be asked more than once.
bool Plugin::audio_stopped() {
    auto now = std::chrono::steady_clock::now();
    std::uint64_t calls = process_calls_.load(std::memory_order_relaxed);
    if (calls != seen_calls_) {
        seen_calls_ = calls;
        seen_at_ = now;
        return false;
    }
    return now - seen_at_ >= std::chrono::milliseconds(100);
}

// True means the caller now holds audio_busy_ and has to clear it; blocks are silent until then.
// Without wait it tries once, otherwise for up to half a second.
bool Plugin::take_audio_guard(bool wait) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (audio_busy_.exchange(true, std::memory_order_acquire)) {
        if (!wait || std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// Makes sure that waiting edits have reached the plug-in before its state is saved. It prefers a
// running process() and flushes itself if no block comes within 200 ms or the audio has stopped.
void Plugin::deliver_pending() {
    if (!any_pending_.load(std::memory_order_acquire)) return;
    if (active_) {
        // A running process() takes them at its next block; a stopped host gets them from here.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (any_pending_.load(std::memory_order_acquire) && !audio_stopped() &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (any_pending_.load(std::memory_order_acquire)) {
        // Waits for the guard, since a block may just have begun.
        flush_on_main(true);
    } else if (active_) {
        wait_for_block_end();  // the block that took them has applied them
    }
}

// Exchanges parameter events with the plug-in outside process(). False means that nothing was
// done: there is no plug-in, it has no parameters, or the guard was not free.
// service_main_thread() then keeps the request for later.
bool Plugin::flush_on_main(bool wait) {
    if (plugin_ == nullptr || params_ == nullptr || !take_audio_guard(wait)) return false;
    in_count_ = 0;
    out_count_ = 0;
    take_pending();
    clap_input_events_t in_list{this, in_size, in_get};
    clap_output_events_t out_list{this, out_push};
    // For an active plug-in CLAP counts flush() as an audio-thread call, so the thread check has
    // to answer that way although this is the main thread.
    t_in_process = active_;
    params_->flush(plugin_, &in_list, &out_list);
    t_in_process = false;
    // What the plug-in's editor changed, told to the host once the guard is free.
    struct Edit {
        uint16_t type;
        std::size_t index;
        double value;
    };
    // Copied while the guard is held, because the next block reuses the slots. The host is called
    // only after it is free: its handler may call back into this object, and blocks would be
    // silent meanwhile.
    std::vector<Edit> edits;
    for (std::size_t i = 0; i < out_count_; ++i) {
        auto* h = reinterpret_cast<const clap_event_header_t*>(out_slots_[i].bytes);
        if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        clap_id id = 0;
        double value = 0;
        if (h->type == CLAP_EVENT_PARAM_VALUE) {
            auto* pv = reinterpret_cast<const clap_event_param_value_t*>(h);
            id = pv->param_id;
            value = pv->value;
        } else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) {
            // Gesture events carry no value; theirs stays 0 and is not read below.
            id = reinterpret_cast<const clap_event_param_gesture_t*>(h)->param_id;
        } else {
            continue;
        }
        auto it = param_index_.find(id);
        if (it != param_index_.end()) edits.push_back({h->type, it->second, value});
    }
    audio_busy_.store(false, std::memory_order_release);
    for (const Edit& e : edits) {
        const Param& p = params_list_[e.index];
        // Stored before performEdit(), so a host that reads the parameter back in that call gets
        // the new value. It is also stored when there is no handler.
        if (e.type == CLAP_EVENT_PARAM_VALUE) values_[e.index].store(e.value, std::memory_order_relaxed);
        if (handler_ == nullptr) continue;
        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) handler_->beginEdit(p.shown_id);
        else if (e.type == CLAP_EVENT_PARAM_GESTURE_END) handler_->endEdit(p.shown_id);
        else handler_->performEdit(p.shown_id, to_norm(p, e.value));
    }
    return true;
}

// ---- controller -----------------------------------------------------------------------

double Plugin::to_plain(const Param& p, double norm) const {
    if (!std::isfinite(norm)) return p.def;  // a host's NaN or infinity: the default, as the CLAP side reads it
    norm = std::clamp(norm, 0.0, 1.0);
    // Rounds to the nearest step: with a minimum of 2 and 3 steps, 0.5 gives round(1.5) = 2, so
    // the plain value is 4.
    if (p.steps > 0) return p.min + std::round(norm * p.steps);
    return p.min + norm * (p.max - p.min);
}

double Plugin::to_norm(const Param& p, double plain) const {
    // An empty range would divide by zero. The negated form also catches limits that are not
    // numbers.
    if (!(p.max > p.min)) return 0.0;
    if (!std::isfinite(plain)) plain = p.def;  // a host's NaN or infinity: the default, as to_plain reads one
    // The counterpart of the rounding in to_plain(): 4 with a minimum of 2 and 3 steps gives 2 /
    // 3, which converts back to 4.
    if (p.steps > 0) return std::clamp(std::round(plain - p.min) / p.steps, 0.0, 1.0);
    // Example: -15 in a range from -60 to 0 is 45 / 60 = 0.75. Plain values outside the range end
    // at 0 or 1.
    return std::clamp((plain - p.min) / (p.max - p.min), 0.0, 1.0);
}

// Looks up by shown id. The pointer goes into params_list_, so it must not be kept across
// initialize(), which rebuilds the list.
const Plugin::Param* Plugin::find(Vst::ParamID id) const {
    auto it = shown_index_.find(id);
    return it == shown_index_.end() ? nullptr : &params_list_[it->second];
}

void Plugin::refresh_values() {
    if (params_ == nullptr || plugin_ == nullptr) return;
    for (std::size_t i = 0; i < params_list_.size(); ++i) {
        double v;
        // If the plug-in does not answer for a parameter, its last known value stays.
        if (params_->get_value(plugin_, params_list_[i].id, &v)) values_[i].store(v, std::memory_order_relaxed);
    }
}

tresult PLUGIN_API Plugin::setComponentState(IBStream*) {
    // One object is component and controller: the values come from the plug-in itself.
    refresh_values();
    return kResultOk;
}

int32 PLUGIN_API Plugin::getParameterCount() {
    service_main_thread();
    // The hidden MIDI parameters follow the plug-in's own and exist only with a note input: 10 own
    // parameters make 10 + 130 * 16 = 2090.
    return static_cast<int32>(params_list_.size() + (has_note_input_ ? k_midi_controllers * k_midi_channels : 0));
}

tresult PLUGIN_API Plugin::getParameterInfo(int32 index, Vst::ParameterInfo& info) {
    if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.unitId = 0;  // the root unit
    if (static_cast<std::size_t>(index) < params_list_.size()) {
        const Param& p = params_list_[static_cast<std::size_t>(index)];
        info.id = p.shown_id;
        utf8_to_utf16(p.name, info.title);
        utf8_to_utf16(p.name, info.shortTitle);
        info.stepCount = p.steps;
        info.defaultNormalizedValue = to_norm(p, p.def);
        if (p.flags & CLAP_PARAM_IS_AUTOMATABLE) info.flags |= Vst::ParameterInfo::kCanAutomate;
        // Assigned, not added: a read-only parameter loses the automation flag set just above.
        // Hidden and list are added after this and so survive.
        if (p.flags & CLAP_PARAM_IS_READONLY) info.flags = Vst::ParameterInfo::kIsReadOnly;
        if (p.flags & CLAP_PARAM_IS_HIDDEN) info.flags |= Vst::ParameterInfo::kIsHidden;
        if (p.flags & CLAP_PARAM_IS_ENUM) info.flags |= Vst::ParameterInfo::kIsList;
        return kResultOk;
    }
    // Past the plug-in's own parameters the index runs through the MIDI block. With 10 of them,
    // index 147 is offset 137: channel 1, controller 7, titled "MIDI CC 7 ch 2" because titles
    // count channels from 1.
    auto rel = static_cast<std::uint32_t>(index) - static_cast<std::uint32_t>(params_list_.size());
    std::uint32_t ch = rel / k_midi_controllers, cc = rel % k_midi_controllers;
    info.id = midi_param_id(ch, cc);
    std::string title = cc < 128 ? fmt::format("MIDI CC {} ch {}", cc, ch + 1)
                        : cc == Vst::kAfterTouch ? fmt::format("Channel Pressure ch {}", ch + 1)
                                                 : fmt::format("Pitch Bend ch {}", ch + 1);
    utf8_to_utf16(title, info.title);
    utf8_to_utf16(title, info.shortTitle);
    info.defaultNormalizedValue = midi_param_default(info.id);
    // Automatable, so that hosts may send values for them, and hidden, so that 2080 entries do not
    // fill their parameter lists.
    info.flags = Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsHidden;
    return kResultOk;
}

tresult PLUGIN_API Plugin::getParamStringByValue(Vst::ParamID id, Vst::ParamValue norm, Vst::String128 out) {
    const Param* p = find(id);
    if (p == nullptr) {
        if (!is_midi_param(id)) return kInvalidArgument;
        // MIDI parameters are unknown to the plug-in, so the normalized value itself is shown.
        utf8_to_utf16(fmt::format("{:.3f}", std::isfinite(norm) ? norm : midi_param_default(id)), out);
        return kResultOk;
    }
    char buf[256] = {};
    double plain = to_plain(*p, norm);
    // The plug-in's own text comes first; if it has none, the plain value is shown with three
    // decimals.
    if (params_ == nullptr || !params_->value_to_text(plugin_, p->id, plain, buf, sizeof buf))
        std::snprintf(buf, sizeof buf, "%s", fmt::format("{:.3f}", plain).c_str());
    utf8_to_utf16(buf, out);
    return kResultOk;
}

tresult PLUGIN_API Plugin::getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& norm) {
    const Param* p = find(id);
    if (p == nullptr || params_ == nullptr || text == nullptr) return kInvalidArgument;
    std::string t = utf16_to_utf8(text);
    double plain;
    // The plug-in reads the text, so units and names work as it defines them. On failure norm is
    // left as it was.
    if (!params_->text_to_value(plugin_, p->id, t.c_str(), &plain)) return kResultFalse;
    norm = to_norm(*p, plain);
    return kResultOk;
}

Vst::ParamValue PLUGIN_API Plugin::normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue norm) {
    const Param* p = find(id);
    if (p == nullptr && is_midi_param(id) && !std::isfinite(norm)) return midi_param_default(id);
    // For an id without a table entry the two scales are the same, so the value is returned
    // unchanged.
    return p ? to_plain(*p, norm) : norm;
}

Vst::ParamValue PLUGIN_API Plugin::plainParamToNormalized(Vst::ParamID id, Vst::ParamValue plain) {
    const Param* p = find(id);
    if (p == nullptr && is_midi_param(id) && !std::isfinite(plain)) return midi_param_default(id);
    return p ? to_norm(*p, plain) : plain;
}

Vst::ParamValue PLUGIN_API Plugin::getParamNormalized(Vst::ParamID id) {
    service_main_thread();
    auto it = shown_index_.find(id);
    // No value is stored for MIDI parameters; they report their resting position.
    if (it == shown_index_.end()) return is_midi_param(id) ? midi_param_default(id) : 0.0;
    return to_norm(params_list_[it->second], values_[it->second].load(std::memory_order_relaxed));
}

tresult PLUGIN_API Plugin::setParamNormalized(Vst::ParamID id, Vst::ParamValue value) {
    auto it = shown_index_.find(id);
    // A MIDI parameter set from the controller side is accepted without effect; controllers reach
    // the plug-in through process().
    if (it == shown_index_.end()) return is_midi_param(id) ? kResultOk : kInvalidArgument;
    double plain = to_plain(params_list_[it->second], value);
    // Stored right away, so reading the parameter back gives the new value even while the edit
    // still waits for a block.
    values_[it->second].store(plain, std::memory_order_relaxed);
    forward_edit(it->second, plain);
    return kResultOk;
}

tresult PLUGIN_API Plugin::setComponentHandler(Vst::IComponentHandler* handler) {
    // The same pointer is left alone: releasing it first could drop the last reference before
    // addRef().
    if (handler == handler_) return kResultOk;
    if (handler_ != nullptr) handler_->release();
    handler_ = handler;
    if (handler_ != nullptr) handler_->addRef();
    return kResultOk;
}

IPlugView* PLUGIN_API Plugin::createView(FIDString name) {
#if QUELVOR_VST3_VIEW
    if (name == nullptr || std::strcmp(name, Vst::ViewType::kEditor) != 0) return nullptr;
    // One editor at a time: a second request gets null while view_ is set. The wrapper keeps a
    // plain pointer, as the returned reference belongs to the host.
    if (plugin_ == nullptr || gui_ == nullptr || view_ != nullptr) return nullptr;
    view_ = new EditorView(this, plugin_, gui_);
    return view_;
#else
    // No editor on this system: hosts show their own parameter editor.
    (void)name;
    return nullptr;
#endif
}

#if QUELVOR_VST3_RUN_LOOP

// ---- the editor's file descriptors --------------------------------------------------

class Plugin::FdHandler final : public Linux::IEventHandler {
public:
    // One handler per watched descriptor. The run loop calls it, and it passes the event on to the
    // wrapper that made it.
    FdHandler(Plugin* owner) : owner_(owner) {}
    virtual ~FdHandler() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (iid_is(iid, FUnknown::iid) || iid_is(iid, Linux::IEventHandler::iid)) {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override {
        uint32 r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override { owner_->on_fd(fd); }

private:
    // Begins at 1 for the reference held by the FdWatch entry, which unregister_fd() gives back.
    // The object lives on if the run loop still holds one.
    std::atomic<uint32> refs_{1};
    Plugin* owner_;
};

// Brings a watch onto the loop that fd_loop() names now, leaving the old one first. w.loop records
// where it is registered; null means nowhere, so a failed registration is tried again at the next
// call.
void Plugin::watch(FdWatch& w) {
    Linux::IRunLoop* loop = fd_loop();
    if (w.loop == loop) return;
    unwatch(w);
    if (loop != nullptr && loop->registerEventHandler(w.handler, w.fd) == kResultOk) w.loop = loop;
}

void Plugin::unwatch(FdWatch& w) {
    if (w.loop != nullptr) w.loop->unregisterEventHandler(w.handler);
    w.loop = nullptr;
}

// Each descriptor can be watched once. The result is true even if no run loop is there yet: the
// entry is kept, and set_view_run_loop() attaches it later.
bool Plugin::register_fd(int fd, clap_posix_fd_flags_t flags) {
    if (fd < 0) return false;
    for (auto& w : fds_)
        if (w.fd == fd) return false;
    fds_.push_back({fd, flags, new FdHandler(this), nullptr});
    watch(fds_.back());
    return true;
}

bool Plugin::modify_fd(int fd, clap_posix_fd_flags_t flags) {
    for (auto& w : fds_)
        if (w.fd == fd) {
            w.flags = flags;
            return true;
        }
    return false;
}

bool Plugin::unregister_fd(int fd) {
    for (auto it = fds_.begin(); it != fds_.end(); ++it)
        if (it->fd == fd) {
            // Unregistered before the reference goes, so the loop does not call a handler that has
            // been freed.
            unwatch(*it);
            it->handler->release();
            fds_.erase(it);
            return true;
        }
    return false;
}

void Plugin::on_fd(int fd) {
    if (plugin_ == nullptr || fd_ == nullptr) return;
    // The descriptor is looked up again, because an event may still arrive after the plug-in gave
    // it up.
    for (auto& w : fds_)
        if (w.fd == fd) {
            fd_->on_fd(plugin_, fd, CLAP_POSIX_FD_READ);
            // Leaves at once, since the plug-in may change fds_ inside the callback and the loop
            // must not go on over it.
            return;
        }
}

void Plugin::set_view_run_loop(Linux::IRunLoop* loop) {
    view_loop_ = loop;
    for (auto& w : fds_) {
        // When the view's loop goes away, watches registered there are taken off it. Those on the
        // host context's loop go through watch().
        if (loop == nullptr && w.loop != nullptr && w.loop != run_loop_) unwatch(w);
        else watch(w);
    }
}
#endif

tresult PLUGIN_API Plugin::getMidiControllerAssignment(int32 bus, int16 channel, Vst::CtrlNumber cc, Vst::ParamID& id) {
    if (!has_note_input_ || bus != 0 || channel < 0 || channel >= static_cast<int16>(k_midi_channels) || cc < 0 ||
        cc >= static_cast<Vst::CtrlNumber>(k_midi_controllers))
        return kResultFalse;
    // Hosts ask this to learn which parameter stands for a controller: channel 2 with controller
    // 64 is 2 * 130 + 64 = 324 above the base. process() turns that id back into a MIDI message,
    // so both have to use the same layout.
    id = midi_param_id(static_cast<std::uint32_t>(channel), static_cast<std::uint32_t>(cc));
    return kResultTrue;
}

}  // namespace quelvor::vst3
