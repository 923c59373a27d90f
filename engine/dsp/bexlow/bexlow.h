#pragma once
// The chord built-in: a note effect on which one trigger key plays a voiced
// chord from the 24-chord table, with strum, humanize, accent, latch, the
// arpeggiator and rhythm patterns, and auditions from the panel and commands.
//
// Threads: construction, set_state and drop run on the main thread; every
// other operation on the audio thread, which never allocates or locks here.
// The audition ring is the only shared writable record: command threads
// push under the link's lock, the audio thread reads without one.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/bexlow/rhythms.h"
#include "dsp/bexlow/voicing.h"

namespace quelvor {

inline constexpr std::string_view bexlow_default_set = "deep-house";

// ---- audition ring

struct AuditionRequest {
    enum Kind : std::uint8_t { slot = 0, chord = 1, step = 2, play = 3, stop = 4 };
    std::uint8_t kind = stop;
    std::uint8_t index = 0;     // slot: table chord 0-23
    std::uint8_t velocity = 100;
    std::uint8_t on = 1;        // slot and chord: pressed / play
    float start = 0.0f;         // step: beats from the sequence start
    float length = 4.0f;        // step: beats
    bexlow::ChordEntry entry;   // chord and step
};

// 256 slots; positions run 0..511 so a full ring differs from an empty one.
struct AuditionRing {
    static constexpr std::uint32_t capacity = 256;
    alignas(128) std::atomic<std::uint32_t> read{0};   // written by the audio thread
    alignas(128) std::atomic<std::uint32_t> write{0};  // written by the producer
    std::array<AuditionRequest, capacity> slots{};
    static std::uint32_t advance(std::uint32_t p) noexcept { return p + 1 < 2 * capacity ? p + 1 : 0; }
    static std::uint32_t distance(std::uint32_t r, std::uint32_t w) noexcept {
        return r <= w ? w - r : 2 * capacity - r + w;
    }
    AuditionRequest& slot(std::uint32_t p) noexcept { return slots[p < capacity ? p : p - capacity]; }
};

// The processor's entry in the process-wide list the chord commands search.
struct AuditionLink {
    std::atomic<std::uint32_t> sample_rate{48000};
    std::mutex lock;  // the producer side only
    std::shared_ptr<AuditionRing> ring = std::make_shared<AuditionRing>();
    std::uint32_t seen_read = 0;   // under lock
    std::uint32_t write_pos = 0;   // under lock
    std::atomic<std::uint64_t> dropped{0};
    std::weak_ptr<DelayBank> taps;
};

// [any thread but audio] Stores the request, or drops and counts it when full.
void push_audition_request(AuditionLink& link, const AuditionRequest& request);
// [main-thread] Adds the link to the process-wide list, dropping dead ones.
void register_audition_link(const std::shared_ptr<AuditionLink>& link);
// [any thread but audio] The live link whose taps record is `taps`, or none.
std::shared_ptr<AuditionLink> find_audition_link(const std::shared_ptr<DelayBank>& taps);

// ---- configuration

struct BexlowConfig {
    std::array<bexlow::ChordEntry, 24> entries{};
    std::array<std::uint8_t, 24> kinds{};
    std::uint64_t count = 0;
    double arp_rate = 0.25;
    double arp_gate = 0.6;
    std::uint64_t arp_pattern = 6;
    float accent = 0, strum_ms = 0, humanize_ms = 0, humanize_vel = 0;
    std::uint16_t scale_mask = 0xFFF;
    bexlow::VoicingSettings voicing;
    bool pads = false, scale_lock_only = false, latch = false;
    std::uint8_t base_note = 48, outside = 1, fixed_velocity = 0, strum_dir = 0, arp_mode = 0, arp_octaves = 1;
};
using BexlowConfigMessage = TypedMessage<BexlowConfig>;

BexlowConfig bexlow_config_from_params(const ParamMap* params, const bexlow::ResolvedState& state) noexcept;
BexlowConfig bexlow_config_from_params(const ParamMap* params, const bexlow::State& state);

// ---- state text

namespace bexlow {
// [thread-safe] No text, or text that is not a state, gives the empty state.
State parse_bexlow_state_json(std::optional<std::string_view> text);
std::string bexlow_state_to_json(const State& state);
std::string default_bexlow_state_json();
}  // namespace bexlow
using bexlow::parse_bexlow_state_json;

// [main-thread] The chord built-in's engine update, none for any other id.
std::unique_ptr<Message> build_bexlow_update(std::string_view builtin_id, const ParamMap& params,
                                             const std::optional<std::string>& state_text);

// ---- processor

struct ChordSlot {
    std::uint8_t active = 0;
    std::uint8_t arpeggiated = 0;
    std::uint8_t released_latched = 0;
    std::array<std::uint8_t, 12> notes{};
    std::uint8_t count = 0;
    std::uint8_t chord = 255;
};

struct PendingNote {
    std::uint64_t time = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint8_t slot = 255;
    std::uint8_t is_on = 0;
};

struct SequenceStep {
    bexlow::ChordEntry entry;
    float start = 0;
    float length = 0;
    std::uint8_t velocity = 100;
};

struct BexlowProcessor {
    // arpeggiator clock
    bool arp_running = false;
    std::uint64_t next_step_time = 0, arp_step = 0, arp_anchor = 0;
    bool arp_synced = false;
    // sequence
    bool seq_playing = false;
    std::uint64_t seq_start = 0;
    double seq_tempo = 120.0;
    std::array<SequenceStep, 32> steps{};
    std::uint64_t step_count = 0;
    std::array<bool, 32> step_started{}, step_ended{};

    bexlow::State state;
    bexlow::ResolvedState resolved;  // the state read ahead for the audio thread
    std::array<bexlow::ChordEntry, 24> table{};
    std::array<std::uint8_t, 24> kinds{};

    std::array<ChordSlot, 192> slots{};
    std::array<PendingNote, 384> pending{};
    std::size_t pending_count = 0;
    std::array<std::uint8_t, 128> held{};
    std::uint64_t clock = 0;
    std::uint64_t song_position = 0;
    bool playing = false;
    float sample_rate = 48000.0f;

    std::uint16_t scale_mask = 0xFFF;
    bexlow::VoicingSettings voicing;
    bool pads = false, scale_lock_only = false, latch = false;
    std::uint8_t base_note = 48, outside = 1, fixed_velocity = 0, strum_dir = 0, arp_mode = 0, arp_octaves = 1;
    double arp_rate = 0.25, arp_gate = 0.6;
    std::uint64_t arp_pattern = 6;
    float accent = 0, strum_ms = 0, humanize_ms = 0, humanize_vel = 0;

    std::uint8_t strum_toggle = 0, prev_latch = 0;
    std::uint32_t rng = 0x9E3779B9u;
    std::uint32_t chords_played = 0, last_chord = 0xFFFFFFFFu, dropped = 0;
    bexlow::NoteSet last_voicing;

    MeterTaps taps = new_meter_taps(0, 0);
    std::shared_ptr<AuditionLink> audition = std::make_shared<AuditionLink>();
    std::uint32_t ring_read = 0;
    std::uint32_t ring_write_seen = 0;
};

// [main-thread] rates below 1000 Hz count as 1000 Hz.
void bexlow_prepare(BexlowProcessor& p, float rate) noexcept;
// [main-thread] the set defaults to "deep-house"; takes effect at the next apply.
void bexlow_set_state(BexlowProcessor& p, std::optional<std::string_view> text);
// [audio-thread] builds the config from the map and the processor's state and copies it in.
void apply_bexlow_params(BexlowProcessor& p, const ParamMap* params) noexcept;
// [audio-thread]
void apply_bexlow_config(BexlowProcessor& p, const BexlowConfig& c) noexcept;
void bexlow_process_notes(BexlowProcessor& p, std::uint32_t frames, const ProcessContext& ctx,
                          std::span<const MidiEvent> in, EventList& out) noexcept;
void bexlow_reset(BexlowProcessor& p) noexcept;

// [main-thread] a processor at its defaults, its link registered.
std::unique_ptr<BexlowProcessor> new_bexlow_processor();
BuiltinPtr new_bexlow();

}  // namespace quelvor
