#pragma once
// A small CLAP host and test built-ins for driving the plug-in layer
// directly: counters for every host callback, input and output event lists
// that never allocate while a block runs, and a test engine whose
// observations outlive it.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_side.h"
#include "builtin/builtin.h"
#include "params.h"
#include "plugin.h"
#include "services/tempo/tempo_map.h"
#include <mutex>
#include <string>
#include <vector>

#include "test_hooks.h"

namespace quelvor::clap::testing {

struct FixtureHost {
    FixtureHost();
    const clap_host_t* get() const { return &host; }

    clap_host_t host{};
    bool provide_extensions = true;
    std::atomic<int> callbacks{0};
    std::atomic<int> process_requests{0};
    std::atomic<int> restarts{0};
    std::atomic<int> latency_changes{0};
    std::atomic<int> rescans{0};
    std::atomic<std::uint32_t> last_rescan_flags{0};
    std::atomic<int> dirty_marks{0};
    clap_host_latency_t latency_ext{};
    clap_host_params_t params_ext{};
    clap_host_state_t state_ext{};
    clap_host_log_t log_ext{};
    std::mutex log_lock;
    std::vector<std::string> log_lines;  // "<severity> <message>"
    std::vector<std::string> logs() {
        std::lock_guard hold(log_lock);
        return log_lines;
    }
};

// Events handed to process, kept in insertion order.
class InputEvents {
public:
    InputEvents();
    void clear() { events_.clear(); }
    void note(std::uint16_t type, std::uint32_t time, int key, int channel = 0, double velocity = 1.0);
    void param(std::uint32_t time, clap_id id, double value);
    void midi(std::uint32_t time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2);
    void gesture(std::uint32_t time, clap_id id, bool begin);
    const clap_input_events_t* get() const { return &list_; }
    std::size_t size() const { return events_.size(); }

private:
    struct alignas(8) Slot {
        unsigned char bytes[64];
    };
    static std::uint32_t size_cb(const clap_input_events_t* list);
    static const clap_event_header_t* get_cb(const clap_input_events_t* list, std::uint32_t index);
    std::vector<Slot> events_;
    clap_input_events_t list_{};
};

// What the plug-in sent to the host; room is reserved so pushes do not allocate.
class OutputEvents {
public:
    OutputEvents();
    const clap_output_events_t* get() const { return &list_; }
    void clear() { events_.clear(); }
    std::size_t size() const { return events_.size(); }
    const clap_event_header_t& at(std::size_t i) const {
        return *reinterpret_cast<const clap_event_header_t*>(events_[i].bytes);
    }
    template <class T>
    const T& as(std::size_t i) const {
        return *reinterpret_cast<const T*>(events_[i].bytes);
    }

private:
    struct alignas(8) Slot {
        unsigned char bytes[64];
    };
    static bool push_cb(const clap_output_events_t* list, const clap_event_header_t* event);
    std::vector<Slot> events_;
    clap_output_events_t list_{};
};

// Audio buses for one block.
struct Buses {
    Buses(std::uint32_t frames, std::uint32_t inputs, std::uint32_t outputs, std::uint32_t channels = 2);
    std::vector<std::vector<std::vector<float>>> in, out;  // [bus][channel][frame]
    std::vector<std::vector<float*>> in_ptrs, out_ptrs;
    std::vector<clap_audio_buffer_t> in_bufs, out_bufs;
    void fill_input(std::uint32_t bus, float value);
};

clap_process_t make_process(std::uint32_t frames, Buses* buses, const InputEvents* in, const OutputEvents* out,
                            const clap_event_transport_t* transport = nullptr);

// Observations of one test engine, shared with the test.
struct Probe {
    std::string id;
    int serial = 0;
    std::atomic<int> alive{1};
    std::atomic<int> prepares{0};
    std::atomic<float> prepared_rate{0.0f};
    std::atomic<int> apply_params_calls{0};
    std::atomic<int> set_param_calls{0};
    std::atomic<int> process_calls{0};
    std::atomic<int> resets{0};
    std::atomic<int> messages{0};
    std::atomic<int> attach_links{0};
    std::atomic<int> polls_waiting{0};
    std::atomic<std::uint64_t> frames_rendered{0};
    std::atomic<std::uint32_t> latency{0};
    std::atomic<double> level{0.0};  // the "level" entry: added to the input
    std::atomic<float> right_gain{1.0f};  // the right channel gets level times this
    std::atomic<bool> note_off_silences{false};
    std::optional<std::string> state;  // main thread only
    std::atomic<double> pkey{-100.0};  // "_pkey" and "_pscale" as last applied
    std::atomic<double> pscale{-100.0};
    // Chunk lengths and events seen by process, recorded without allocating.
    std::array<std::uint32_t, 256> chunks{};
    std::atomic<std::size_t> chunk_count{0};
    struct Seen {
        std::uint32_t offset, chunk;
        std::uint8_t status, data1, data2, length;
    };
    std::array<Seen, 1024> events{};
    std::atomic<std::size_t> event_count{0};
    std::array<double, 256> level_at_chunk{};
    std::array<bool, 256> sidechain_at_chunk{};
    std::array<std::uint64_t, 256> position_at_chunk{};
    std::array<double, 256> beat_at_chunk{};     // the context's beat position
    std::array<bool, 256> timeline_at_chunk{};   // the context carried a tempo map
    std::size_t timeline_segments = 0;           // of the last map seen
    std::size_t timeline_meters = 0;
    MeterSection timeline_meter;                 // its first meter section
    // The first frames of input the engine was handed, main and sidechain
    // (0 where a chunk had none), exactly as they came.
    static constexpr std::size_t k_seen_frames = 4096;
    std::array<float, k_seen_frames> seen_left{}, seen_right{}, seen_side_left{}, seen_side_right{};
    std::atomic<std::size_t> seen_frames{0};
};

// Every test engine made while the hooks are installed, in creation order.
struct EngineLog {
    std::vector<std::shared_ptr<Probe>> probes;
    std::size_t level_index = 0;      // set_param answers true for this descriptor index
    bool note_output_echo = true;     // process_notes echoes the input with +12 semitones
    std::shared_ptr<DelayBank> taps;  // published by every engine when set
    std::shared_ptr<Probe> last() const { return probes.empty() ? nullptr : probes.back(); }
    int alive() const;
};

// Installs the test hooks for the lifetime of the object.
class TestEngines {
public:
    TestEngines();
    ~TestEngines();
    EngineLog& log() { return *log_; }
    TestHooks hooks;

private:
    std::unique_ptr<EngineLog> log_;
};

// An owned instance with its own row and parameter set.
struct TestPlugin {
    TestPlugin(PluginRow row, std::vector<ParamDescriptor> table, FixtureHost& host, bool init = true);
    ~TestPlugin();
    PluginInstance& inst() { return *instance; }
    const clap_plugin_t* plugin() const { return &instance->plugin; }
    std::uint32_t id_of(std::string_view key) const;
    std::uint32_t index_of(std::string_view key) const;

    PluginRow row;
    std::vector<ParamDescriptor> table;
    ParamSet set;
    PluginInstance* instance = nullptr;
};

PluginRow instrument_row(std::string id = "pravolt");
PluginRow effect_row(std::string id = "compressor");
PluginRow note_effect_row(std::string id = "bexlow");
// The product's eleven parameters: tone .. level, x, y, hold.
std::vector<ParamDescriptor> product_table();
// A small effect table: mix (%), time_ms, freq_hz, mode (enum 0..2), level.
std::vector<ParamDescriptor> effect_table();

}  // namespace quelvor::clap::testing
