#pragma once
// The operation table every built-in processor implements.
//
// Threads: the main thread builds a processor (factory, attach_link, prepare,
// taps, set_state, apply_params, poll) and releases it; the audio thread calls
// set_param, apply_params, apply_message, process or process_notes, reset and
// latency. The two never use one processor at the same time: the real-time
// bridge hands it over. Operations marked [audio-thread] must not allocate,
// lock, wait or free.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "builtin/meter_taps.h"
#include "services/param_map.h"  // ParamMap

namespace quelvor {

struct TempoMap;  // engine services

struct MidiEvent {
    std::uint32_t offset = 0;  // frame within the call
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t length = 3;   // valid bytes, 1 to 3
};

// A fixed-capacity event list: an append to a full list is dropped.
class EventList {
public:
    explicit EventList(std::size_t capacity) : events_(new MidiEvent[capacity]), capacity_(capacity) {}
    // [audio-thread]
    bool push(const MidiEvent& e) noexcept {
        if (size_ >= capacity_) return false;
        events_[size_++] = e;
        return true;
    }
    void clear() noexcept { size_ = 0; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    std::span<const MidiEvent> events() const noexcept { return {events_.get(), size_}; }

private:
    std::unique_ptr<MidiEvent[]> events_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

struct ProcessContext {
    std::span<const MidiEvent> events;  // offsets relative to the call's first frame
    double tempo = 120.0;
    std::uint32_t time_sig_num = 4;
    std::uint32_t time_sig_den = 4;
    std::uint64_t position = 0;  // song position of the first frame, in samples
    std::optional<std::pair<std::span<const float>, std::span<const float>>> sidechain;
    const TempoMap* tempo_map = nullptr;  // when set, beat positions come from it
    float sample_rate = 48000.0f;
    bool playing = false;

    // The beat position of the call's first frame.
    double beat_position() const noexcept;
};

// A message made on the main thread and lent to apply_message on the audio
// thread; the caller keeps it and frees it on the main thread.
struct Message {
    virtual ~Message() = default;
    virtual const void* type() const noexcept = 0;
};

template <class T>
struct TypedMessage final : Message {
    T value;
    explicit TypedMessage(T v) : value(std::move(v)) {}
    static const void* tag() noexcept {
        static const char t = 0;
        return &t;
    }
    const void* type() const noexcept override { return tag(); }
};

class Builtin {
public:
    virtual ~Builtin() = default;  // release: frees the record and its taps reference

    // [main-thread] size what depends on the rate and the largest block
    virtual void prepare(float sample_rate, std::uint32_t max_frames) = 0;
    // [main-thread, audio-thread] every key the built-in knows; missing keys keep the defaults
    virtual void apply_params(const ParamMap& params) = 0;
    // [main-thread]
    virtual void set_state(std::optional<std::string_view> /*text*/) {}
    virtual void reserved() {}
    // [audio-thread] the cheap path for one value; false makes the caller apply the whole map
    virtual bool set_param(std::uint32_t /*index*/, double /*value*/) { return false; }
    // [audio-thread] render into, or transform, the two slices in place
    virtual void process(std::span<float> /*left*/, std::span<float> /*right*/, const ProcessContext& /*ctx*/) {}
    // [audio-thread] note effects: default passes the context's and the input events through
    virtual void process_notes(std::uint32_t frames, const ProcessContext& ctx, std::span<const MidiEvent> in,
                               bool flag, EventList& out);
    // [audio-thread]
    virtual void reset() = 0;
    // [audio-thread] true when the message was of this built-in's type and was applied
    virtual bool apply_message(const Message& /*message*/) { return false; }
    // [audio-thread] latency in samples now; called every block
    virtual std::uint32_t latency() const { return 0; }
    // [main-thread] with wait, finish background loading before returning
    virtual void poll(bool /*wait*/) {}
    // [main-thread] a new reference to the taps record, or none
    virtual std::shared_ptr<DelayBank> taps() { return nullptr; }
    // [main-thread] the taps record published before this processor's
    virtual void attach_link(const std::shared_ptr<DelayBank>& /*previous*/) {}
};

using BuiltinPtr = std::unique_ptr<Builtin>;

// The processor for a built-in id, or none for an id that is not accepted.
// [main-thread or worker] allocates; never on the audio thread.
BuiltinPtr create_builtin(std::string_view id);

// Ids the factory accepts but whose processor is not part of this build yet.
bool builtin_is_pending(std::string_view id);

}  // namespace quelvor
