#pragma once
// One CLAP plug-in instance presented as a VST3 component and edit controller.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "wrapper.h"

#if QUELVOR_VST3_UI_TIMER
#include "os/ui_timer.h"
#endif

namespace quelvor::vst3 {

class EditorView;

class Plugin final : public Vst::IComponent,
                     public Vst::IAudioProcessor,
                     public Vst::IEditController,
                     public Vst::IMidiMapping,
                     public Vst::IProcessContextRequirements
#if QUELVOR_VST3_RUN_LOOP
                   , public Linux::ITimerHandler
#endif
{
public:
    explicit Plugin(const clap_plugin_descriptor_t* desc);
    virtual ~Plugin();

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return ++refs_; }
    uint32 PLUGIN_API release() override;

    // IPluginBase [main-thread]
    tresult PLUGIN_API initialize(FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // IComponent [main-thread]
    tresult PLUGIN_API getControllerClassId(TUID class_id) override;
    tresult PLUGIN_API setIoMode(Vst::IoMode mode) override;
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override;
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override;
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo& in, Vst::RoutingInfo& out) override;
    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override;
    tresult PLUGIN_API setActive(TBool state) override;
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 num_ins,
                                          Vst::SpeakerArrangement* outputs, int32 num_outs) override;
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override;
    tresult PLUGIN_API canProcessSampleSize(int32 size) override;
    uint32 PLUGIN_API getLatencySamples() override;
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(TBool state) override;
    // [audio-thread]
    tresult PLUGIN_API process(Vst::ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    // IEditController [main-thread]
    tresult PLUGIN_API setComponentState(IBStream* state) override;
    int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue norm, Vst::String128 out) override;
    tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& norm) override;
    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue norm) override;
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id, Vst::ParamValue plain) override;
    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override;
    tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* handler) override;
    IPlugView* PLUGIN_API createView(FIDString name) override;

    // IMidiMapping [main-thread]
    tresult PLUGIN_API getMidiControllerAssignment(int32 bus, int16 channel, Vst::CtrlNumber cc,
                                                   Vst::ParamID& id) override;

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override;

#if QUELVOR_VST3_RUN_LOOP
    // ITimerHandler [main-thread], from the host's run loop
    void PLUGIN_API onTimer() override;
#endif

    // The CLAP host callbacks reach these.
    void on_request_callback() { callback_requested_.store(true); }
    void on_request_flush() { flush_requested_.store(true); }
    void on_latency_changed() { latency_changed_.store(true); }
    void on_rescan() { rescan_requested_.store(true); }
    void on_mark_dirty() { dirty_.store(true); }
    void on_request_restart() { latency_changed_.store(true); }
    bool on_main_thread_now() const { return std::this_thread::get_id() == main_thread_; }
#if QUELVOR_VST3_TIMERS
    bool register_timer(uint32_t period_ms, clap_id* id);
    bool unregister_timer(clap_id id);
    // One 16 ms tick: main-thread work, then the plug-in's timers that are due.
    void tick_timers();
    void view_closed(EditorView* view) {
        if (view_ == view) view_ = nullptr;
    }
#endif
#if QUELVOR_VST3_UI_TIMER
    // The editor view is attached to a host window (main-thread service runs meanwhile).
    void set_view_attached(bool attached);
#endif
#if QUELVOR_VST3_RUN_LOOP
    // The CLAP editor's X connection, watched through the host's run loop.
    bool register_fd(int fd, clap_posix_fd_flags_t flags);
    bool modify_fd(int fd, clap_posix_fd_flags_t flags);
    bool unregister_fd(int fd);
    void on_fd(int fd);

    // The editor view's link to its owner [main-thread].
    bool has_context_run_loop() const { return run_loop_ != nullptr; }
    void set_view_run_loop(Linux::IRunLoop* loop);
#endif

private:
    struct Param {
        clap_id id;
        Vst::ParamID shown_id;  // the id the VST3 host sees
        double min, max, def;
        std::uint32_t flags;
        std::string name;
        std::string module;
        int steps;  // 0 continuous
    };

    // Work the CLAP plug-in asked for on the main thread.
    void service_main_thread();
    double to_plain(const Param& p, double norm) const;
    double to_norm(const Param& p, double plain) const;
    const Param* find(Vst::ParamID id) const;
    void refresh_values();

    // Edits made through the controller reach the plug-in: at once through a
    // main-thread flush while inactive, otherwise as pending values that the
    // next process() delivers first. getState delivers what is still pending,
    // so the state, getParamNormalized and later processing agree.
    void forward_edit(std::size_t index, double plain);
    void deliver_pending();
    void drop_pending();
    // [main-thread] The CLAP params flush run here. While active it stands in
    // for the audio thread and runs only while it holds the audio guard (no
    // process() runs then); false when it could not take it.
    bool flush_on_main(bool wait);
    // [main-thread] Takes the audio guard, waiting for a running process()
    // to end when `wait` is set (for a bounded time).
    bool take_audio_guard(bool wait);
    // [main-thread] Waits (for a bounded time) until no process() runs,
    // without keeping the next one from starting.
    void wait_for_block_end();
    // [main-thread] True when no process() call has started for a while: a
    // stopped host.
    bool audio_stopped();
    // [audio-thread, or main-thread holding the guard]
    void take_pending();
    void push_param_value(uint32_t time, const Param& p, double plain);

    std::atomic<uint32> refs_{1};
    const clap_plugin_descriptor_t* desc_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_tail_t* tail_ = nullptr;
    const clap_plugin_audio_ports_t* audio_ports_ = nullptr;
    const clap_plugin_note_ports_t* note_ports_ = nullptr;
    const clap_plugin_render_t* render_ = nullptr;
    const clap_plugin_timer_support_t* timer_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_posix_fd_support_t* fd_ = nullptr;

    FUnknown* context_ = nullptr;
    Vst::IComponentHandler* handler_ = nullptr;
#if QUELVOR_VST3_RUN_LOOP
    Linux::IRunLoop* run_loop_ = nullptr;
#endif
    std::thread::id main_thread_;

    std::vector<Param> params_list_;
    std::unordered_map<clap_id, std::size_t> param_index_;   // by CLAP id
    std::unordered_map<Vst::ParamID, std::size_t> shown_index_;  // by shown id
    std::unique_ptr<std::atomic<double>[]> values_;
    std::unique_ptr<std::atomic<double>[]> pending_value_;
    std::unique_ptr<std::atomic<bool>[]> pending_set_;
    std::atomic<bool> any_pending_{false};
    // Held by process() while it runs, and by the main thread while it runs
    // the plug-in's audio-side flush; the audio thread never waits for it.
    std::atomic<bool> audio_busy_{false};
    std::atomic<std::uint64_t> process_calls_{0};
    std::uint64_t seen_calls_ = 0;                   // main thread
    std::chrono::steady_clock::time_point seen_at_;  // main thread
    std::vector<std::uint32_t> in_channels_, out_channels_;
    bool has_note_input_ = false;
    bool clap_notes_ = true;

    double rate_ = 44100.0;
    std::uint32_t max_block_ = 1024;
    bool offline_ = false;
    bool active_ = false;
    std::atomic<bool> processing_wanted_{false};
    bool processing_started_ = false;  // audio thread

    std::atomic<bool> callback_requested_{false};
    std::atomic<bool> flush_requested_{false};
    std::atomic<bool> latency_changed_{false};
    std::atomic<bool> rescan_requested_{false};
    std::atomic<bool> dirty_{false};

#if QUELVOR_VST3_TIMERS
    struct Timer {
        clap_id id;
        uint32_t period_ms;
        uint32_t elapsed_ms;
    };
    std::vector<Timer> timers_;
    clap_id next_timer_ = 1;
    EditorView* view_ = nullptr;  // the open editor view, not owned
#endif
#if QUELVOR_VST3_UI_TIMER
    platform::UiTimer ui_timer_;  // runs while the plug-in has timers or an attached view
    bool view_attached_ = false;
    bool update_ui_timer();  // starts or stops it; false when it cannot start
#endif
#if QUELVOR_VST3_RUN_LOOP

    class FdHandler;
    struct FdWatch {
        int fd;
        clap_posix_fd_flags_t flags;
        FdHandler* handler;          // owned; released when the watch ends
        Linux::IRunLoop* loop;       // where it is registered, or null
    };
    std::vector<FdWatch> fds_;
    Linux::IRunLoop* view_loop_ = nullptr;  // the editor view's frame run loop
    Linux::IRunLoop* fd_loop() const { return run_loop_ != nullptr ? run_loop_ : view_loop_; }
    void watch(FdWatch& w);
    void unwatch(FdWatch& w);
#endif

    // Event storage for process, sized once so the audio thread never allocates.
    static constexpr std::size_t k_event_slots = 8192;
    struct Slot {
        alignas(8) std::uint8_t bytes[64];
    };
    std::unique_ptr<Slot[]> in_slots_;
    std::unique_ptr<std::uint32_t[]> in_order_;
    std::size_t in_count_ = 0;
    std::unique_ptr<Slot[]> out_slots_;
    std::size_t out_count_ = 0;
    std::vector<clap_audio_buffer_t> in_bufs_, out_bufs_;

    template <class E>
    void push_in(const E& e);
    static uint32_t in_size(const clap_input_events_t* l);
    static const clap_event_header_t* in_get(const clap_input_events_t* l, uint32_t i);
    static bool out_push(const clap_output_events_t* l, const clap_event_header_t* e);
};

}  // namespace quelvor::vst3
