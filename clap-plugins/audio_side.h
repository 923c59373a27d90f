#pragma once
// The audio thread's record of an activated instance. Made and dropped on the
// main thread by activate and deactivate; between them only the audio thread
// touches it. Every list has its capacity fixed at activation: an append to a
// full list is dropped, nothing grows on the audio thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "plugin.h"
#include "services/tempo/tempo_map.h"

namespace quelvor::clap {

template <class T>
class FixedList {
public:
    explicit FixedList(std::size_t capacity) : items_(new T[capacity]()), capacity_(capacity) {}
    // [audio-thread]
    bool push(const T& item) noexcept {
        if (size_ >= capacity_) return false;
        items_[size_++] = item;
        return true;
    }
    void clear() noexcept { size_ = 0; }
    std::size_t size() const noexcept { return size_; }
    bool full() const noexcept { return size_ >= capacity_; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }

private:
    std::unique_ptr<T[]> items_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

struct ParamChange {
    double value = 0.0;  // already cleaned
    std::uint32_t time = 0;
    std::uint32_t index = 0;
};

struct NoteEvent {
    std::uint32_t time = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t length = 3;
};

struct ParkedEngine {
    EnginePtr engine;
    std::uint64_t rendered = 0;
    std::uint64_t quiet = 0;  // samples in whole chunks whose peak stayed below 1e-5
};

inline constexpr std::size_t k_chunk_frames = 1024;
inline constexpr std::size_t k_event_capacity = 4096;
inline constexpr std::size_t k_pending_notes = 32;
inline constexpr std::size_t k_parked_slots = 4;

struct AudioSide {
    std::optional<std::uint64_t> kit_watch;
    FixedList<ParamChange> param_events{k_event_capacity};
    FixedList<NoteEvent> note_events{k_event_capacity};
    EventList chunk_midi{k_event_capacity};
    EventList note_output{k_event_capacity};
    std::vector<float> work_left = std::vector<float>(k_chunk_frames);
    std::vector<float> work_right = std::vector<float>(k_chunk_frames);
    std::vector<float> sidechain_left = std::vector<float>(k_chunk_frames);
    std::vector<float> sidechain_right = std::vector<float>(k_chunk_frames);
    EventList pending_notes{k_pending_notes};
    std::vector<float> fade_left = std::vector<float>(k_chunk_frames);
    std::vector<float> fade_right = std::vector<float>(k_chunk_frames);
    std::vector<float> dry_left = std::vector<float>(k_chunk_frames);
    std::vector<float> dry_right = std::vector<float>(k_chunk_frames);
    EventList ring_out_events{k_event_capacity};
    EnginePtr engine;
    EngineRing::Consumer engine_rx;
    EngineRing::Producer retired_engine_tx;
    MessageRing::Consumer message_rx;
    MessageRing::Producer retired_message_tx;
    const PluginRow* row = nullptr;
    const ParamSet* params = nullptr;
    std::uint64_t song_samples = 0;
    // The host's beats for the current block as a one-segment tempo map,
    // filled in place; its lists are sized here and never grow.
    TempoMap host_timeline{std::vector<TempoSegment>(1), std::vector<MeterSection>(1)};
    std::array<ParkedEngine, k_parked_slots> parked;
    float sample_rate = 48000.0f;
    std::uint32_t latency = 0;
    bool generates_updates = false;
    bool regen_requested = false;
};

// [audio-thread] Writes one value into the current engine; true when the
// engine needs apply_params.
bool set_engine_param(AudioSide& side, std::uint32_t index, double value) noexcept;

// [audio-thread] Gathers one block's parameter and note events from the host
// and the panels (in_process false: from the params flush).
void collect_events(PluginInstance& inst, const clap_input_events_t* in, std::uint32_t frames,
                    const clap_output_events_t* out, bool in_process) noexcept;

}  // namespace quelvor::clap
