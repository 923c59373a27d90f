#pragma once
// The record that keeps the product's loops, the panel's MIDI and the panel's
// stick alive across engine rebuilds.
//
// Who writes what:
//  - The owner engine (its serial is `owner_serial`; `live_link_no_owner`
//    until an engine adopts the record) writes every pad field, the running
//    position and the held keys on the audio thread.
//  - The panel writes each pad's `panel_held` byte and `panel_command` byte,
//    the key slots and MIDI inbox (only into a slot that holds 0), and the
//    panel stick. The engine takes slots and commands with an atomic exchange.
//  - Pad revisions change atomically; peaks are only raised by the engine and
//    taken (exchanged with 0) by the panel.
//  - The registry lock and each entry's key lock are taken on the main and UI
//    threads only; the audio thread never takes either.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "builtin/meter_taps.h"

namespace quelvor {

enum PadState : std::uint8_t { pad_empty = 0, pad_recording = 1, pad_playing = 2, pad_muted = 3, pad_overdubbing = 4 };

struct LoopPad {
    std::unique_ptr<std::atomic<float>[]> left;
    std::unique_ptr<std::atomic<float>[]> right;
    std::atomic<std::uint64_t> start{0};
    std::atomic<std::uint32_t> length{0};
    std::atomic<std::uint32_t> recorded{0};
    std::atomic<float> echo_send{0.0f};
    std::atomic<float> space_send{0.0f};
    std::atomic<std::uint32_t> revision{0};
    std::atomic<std::uint32_t> beats{0};
    std::atomic<float> peak{0.0f};
    std::atomic<std::uint8_t> state{pad_empty};
    std::atomic<std::uint8_t> panel_held{0};
    std::atomic<std::uint8_t> panel_command{0};  // 1 erase, 2 toggle mute
    std::atomic<std::uint8_t> held{0};
};

// No engine has adopted the record yet. Serials count from 0, so 0 names an
// engine; this one no engine carries.
inline constexpr std::uint64_t live_link_no_owner = ~std::uint64_t{0};

struct LiveLink {
    std::array<LoopPad, 8> pads;
    std::uint64_t capacity = 0;  // samples per pad buffer
    std::atomic<std::uint64_t> running_position{0};
    std::atomic<std::uint64_t> owner_serial{live_link_no_owner};
    std::array<std::atomic<std::uint64_t>, 2> held_keys{};
    std::array<std::atomic<std::uint32_t>, 8> key_slots{};
    std::array<std::atomic<std::uint32_t>, 48> midi_inbox{};
    float sample_rate = 0.0f;
    std::atomic<float> panel_x{0.0f};
    std::atomic<float> panel_y{0.0f};
    std::atomic<std::uint8_t> panel_holds_stick{0};
    // What the controller taught the engine about its pads; kept here so a
    // rebuilt engine does not turn keyboard notes back into pads.
    std::atomic<std::uint8_t> pad_channel_seen{0};
    std::atomic<std::uint8_t> second_layout{0};

    // [main-thread] guarded by key_lock
    std::mutex key_lock;
    std::weak_ptr<DelayBank> key;
};

using LiveLinkPtr = std::shared_ptr<LiveLink>;

// [main-thread] A new record for `rate`, keyed by `owner`, added to the registry.
LiveLinkPtr create_live_link(float rate, const std::shared_ptr<DelayBank>& owner);

// [main-thread, UI thread] The record whose key is `taps`, or none.
LiveLinkPtr find_live_link(const std::shared_ptr<DelayBank>& taps);

// [main-thread] Gives the record a new key.
void rekey_live_link(LiveLink& link, const std::shared_ptr<DelayBank>& owner);

// [any thread] Offers a message to a free slot; false when every slot is full.
bool offer_panel_midi(LiveLink& link, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
bool offer_panel_key(LiveLink& link, std::uint8_t note, bool pressed);

// For tests: how many records the registry lists.
std::size_t live_link_count();

}  // namespace quelvor
