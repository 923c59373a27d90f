#pragma once
// One plug-in instance: the record behind the CLAP plug-in pointer.
//
// Who touches what:
//  - SharedParams (params/editor_link.h) is shared by the instance, the audio
//    side, the editor and background panel work; every field is an atomic cell.
//  - The PluginInstance fields are the host main thread's (the editor and
//    commands run there too), except `audio`, which the audio thread owns
//    between activate and deactivate.
//  - Panels push ParamEvents through `param_event_tx` (UI thread); process or
//    the params flush drains `param_event_rx` (one reader at a time, chosen
//    by `SharedParams.active`).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/threads/guarded_ref.h"
#include "builtin/builtin.h"
#include "clap/clap_ext.h"
#include "desc.h"
#include "params.h"
#include "params/editor_link.h"
#include "services/result.h"

namespace quelvor::clap {

// Request bits of SharedParams.flags for the main thread.
enum Flag : std::uint32_t {
    LATENCY_CHANGED = 1,
    REGENERATE = 2,
    TABLES_REFRESHED = 4,
    FREE_GARBAGE = 8,
    REBUILD = 16,
    STATE_DIRTY = 32,
};

// The instance's view for the editor and its panels lives below the plug-in
// layer (params/editor_link.h).
using quelvor::k_midi_learn_slots;
using quelvor::ParamEvent;
using quelvor::ParamEventRing;
using quelvor::ParamView;
using quelvor::SharedParams;

// An engine travelling between the threads; freed only on the main thread.
struct EngineHandle {
    BuiltinPtr builtin;
    ParamMap params;
    bool sc_external = false;
    bool fade = false;
};
using EnginePtr = std::unique_ptr<EngineHandle>;
using MessagePtr = std::unique_ptr<Message>;

using EngineRing = SpscRing<EnginePtr>;
using MessageRing = SpscRing<MessagePtr>;

inline constexpr std::uint32_t k_engine_ring_slots = 8;
inline constexpr std::uint32_t k_param_event_slots = 1024;

struct AudioSide;
struct AudioSideDeleter {
    void operator()(AudioSide* side) const noexcept;
};

// The editor's own record; the editor host fills the slot when it opens.
struct EditorSlot {
    void* editor = nullptr;
    void (*close)(void* editor) = nullptr;  // closes and frees it
};

// The instance is the view its editor's panels work on (row, params, shared,
// state_text, state_revision, sample_rate, param_event_tx, deferred_events).
struct PluginInstance : ParamView {
    clap_plugin_t plugin{};
    const clap_host_t* host = nullptr;
    std::size_t row_index = 0;
    std::vector<std::shared_ptr<const void>> wavetable_cache;
    std::optional<std::chrono::steady_clock::time_point> last_push;
    EngineRing::Producer engine_tx;
    EngineRing::Consumer retired_engine_rx;
    MessageRing::Producer message_tx;
    MessageRing::Consumer retired_message_rx;
    const clap_host_latency_t* host_latency = nullptr;
    const clap_host_params_t* host_params = nullptr;
    const clap_host_state_t* host_state = nullptr;
    const clap_host_log_t* host_log = nullptr;
    bool offline = false;
    bool generates_updates = false;
    bool rebuild_pending = false;
    bool push_pending = false;
    bool restart_requested = false;
    std::unique_ptr<AudioSide, AudioSideDeleter> audio;
    EditorSlot editor;
    ParamEventRing::Consumer param_event_rx;

    std::string plugin_id() const { return clap::plugin_id(*row); }
};

// [main-thread] A new instance of the row; the host is not called.
PluginInstance* create_instance(std::size_t row_index, const clap_host_t* host);
// The same for a given row and parameter set, which must outlive the instance.
PluginInstance* create_instance_for(const PluginRow& row, const ParamSet& set, std::size_t row_index,
                                    const clap_host_t* host, const clap_plugin_descriptor_t* desc);
// The instance behind a plug-in pointer, or null.
PluginInstance* instance_of(const clap_plugin_t* plugin) noexcept;

// Host calls, each only when the host provides the function. [thread-safe]
void host_request_callback(const clap_host_t* host) noexcept;
void host_request_process(const clap_host_t* host) noexcept;
void host_request_restart(const clap_host_t* host) noexcept;
// [thread-safe] One line through the host's log, else to the standard error
// stream with the prefix "quelvor: ".
void host_log_line(const PluginInstance& inst, clap_log_severity severity, const std::string& line) noexcept;

// ---- real-time bridge, main thread (rt.cpp) -----------------------------------
// Null only while the row's built-in is accepted but not part of this build.
EnginePtr build_engine(PluginInstance& inst);
bool push_engine_now(PluginInstance& inst);
void rebuild_engine_throttled(PluginInstance& inst, bool force);
ParamMap engine_param_map(const PluginInstance& inst);
void refresh_wavetable_cache(PluginInstance& inst);
// The wavetable synth's tables for the current table values, or none.
MessagePtr table_handover(const PluginInstance& inst);
void on_main_thread(PluginInstance& inst);

// ---- activation and processing (process.cpp) ----------------------------------
bool activate(PluginInstance& inst, double sample_rate);
void deactivate(PluginInstance& inst);
void reset(PluginInstance& inst);
clap_process_status process(PluginInstance& inst, const clap_process_t* proc);
// [audio-thread or main-thread] the params extension's flush
void params_flush(PluginInstance& inst, const clap_input_events_t* in, const clap_output_events_t* out);

// ---- state (state.cpp) ----------------------------------------------------------
std::string save_state_text(const PluginInstance& inst);
// Applies a saved state; the error text on refusal (nothing changed then).
quelvor::Status load_state_text(PluginInstance& inst, std::string_view bytes);
const clap_plugin_state_t* state_extension() noexcept;

}  // namespace quelvor::clap
