#pragma once
// The product instrument: five wavetable synths morphed by the stick, eight
// pad loopers, the eight-knob effect chain with its echo and reverb, and the
// scene settings.
//
// Threads: construction, attach_link, prepare, set_state and the first
// apply_params run on the main thread before the engine reaches the audio
// thread; process, set_param, reset and later apply_params run on the audio
// thread without allocating or locking. The LiveLink is the only state shared
// with the panel (see live_link.h); meter readouts are relaxed atomics.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/echo/echo.h"
#include "dsp/pravolt/live_link.h"
#include "dsp/pravolt/pravolt_state.h"
#include "dsp/space/reverb.h"
#include "dsp/vasp/engine.h"

namespace quelvor {

constexpr std::size_t pravolt_param_count = 11;
constexpr std::size_t pravolt_slot_events = 512;
constexpr std::size_t pravolt_chunk_events = 512;
constexpr std::size_t pravolt_preroll = 384;
constexpr std::size_t pravolt_max_actions = 1024;

enum PravoltParam : std::uint8_t { p_tone, p_drive, p_pump, p_wide, p_echo, p_space, p_loops, p_level, p_x, p_y, p_hold };

struct PadPlayState {
    std::uint64_t length = 0;
    std::uint64_t start = 0;
    std::uint64_t recorded = 0;
    std::uint64_t hold_counter = 0;
    float gain = 0.0f;
    float layer_tail = 0.0f;
    float echo_send = 0.0f;
    float space_send = 0.0f;
    std::uint8_t state = pad_empty;
    bool held = false;
    bool length_fixed = false;
    bool was_muted = false;
    bool erase_pending = false;
    std::uint8_t panel_held = 0;
};

struct PadAction {
    std::uint32_t offset = 0;
    std::uint8_t kind = 0;  // 0 press, 1 release, 2 erase
    std::uint8_t pad = 0;
};

struct SoundSlot {
    VaspEngine synth;
    std::vector<float> left, right;
    EventList events{pravolt_slot_events};
    std::optional<std::string> preset;
    std::int8_t octave = 0;
    std::uint64_t idle = 0;
    float gain = 0.0f;
    float peak = 0.0f;
    bool active = false;
    bool activated_now = false;
};

struct PravoltEngine {
    // Controller map.
    std::array<std::uint8_t, 8> knobs{};
    std::vector<std::uint8_t> pads_a, pads_b;
    PadsOn pads_on = PadsOn::Auto;
    std::uint8_t pad_channel = 10;
    std::uint8_t y_up = 1;
    std::uint8_t y_down = 0;

    std::array<SoundSlot, 5> sounds;

    // Knob chain.
    std::vector<float> ens_left, ens_right;
    std::uint64_t ens_write = 0;
    std::vector<float> hist_left, hist_right;
    std::uint64_t hist_write = 0;
    std::vector<float> loop_left, loop_right, echo_left, echo_right, rev_left, rev_right;
    EchoState echo;
    ReverbState reverb;
    std::array<float, 8> knob_smooth{0.0f, 0.0f, 0.0f, 0.25f, 0.15f, 0.25f, 0.8f, 0.75f};
    float lp_s1[2] = {}, lp_s2[2] = {}, hp_s1[2] = {}, hp_s2[2] = {};
    float lp_g = 1.0f, lp_k = 1.4f, hp_g = 0.001f, hp_k = 1.4f;
    // The filters' per-frame factors (a1, a2, a3, k), made with the tunings.
    std::array<float, 4> lp_factors{}, hp_factors{};
    std::uint32_t tone_countdown = 0;
    // The drive's level normalisation for the smoothed drive it was made for
    // (the knob holds still far more often than it moves).
    float drive_for = -1.0f, drive_norm = 1.0f;
    float phase1 = 0.0f, phase2 = 0.33f;
    double beat_pos = 0.0;
    double tempo_use = 120.0;

    // Pads.
    std::array<std::array<float, pravolt_preroll>, 8> pre_left{}, pre_right{};
    std::array<PadPlayState, 8> pads;
    // Each pad's last play index and what it was computed from: the next
    // sample's index follows by one step instead of a 64-bit remainder.
    struct PadCursor {
        std::uint64_t position = 0, start = 0, length = 0, index = 0;
        bool valid = false;
    };
    std::array<PadCursor, 8> pad_cursor{};
    std::vector<PadAction> actions;  // capacity fixed in construction
    std::size_t action_count = 0;
    std::size_t action_next = 0;
    std::uint64_t last_end = 0;
    float pad_fade = 1.0f;
    std::array<float, 8> pad_peak{};

    // Events.
    // The panel's inbox ahead of the host's events: both passes walk the
    // inbox messages and then the host's own list, so no host event is lost
    // to a bounded copy.
    std::array<MidiEvent, 48> inbox_events{};
    std::size_t inbox_count = 0;
    std::span<const MidiEvent> host_events;
    std::vector<MidiEvent> chunk;   // events of one chunk of a long block
    std::size_t chunk_count = 0;

    // Settings.
    std::optional<std::string> last_state;
    bool state_given = false;

    // Controller state.
    std::array<bool, 8> knob_owned{};
    std::array<float, 8> knob_ctl{};
    std::array<std::uint8_t, 128> held_keys{};
    std::array<std::uint8_t, 128> pad_notes{};
    float bend_x = 0.0f, up_amount = 0.0f, down_amount = 0.0f;
    float latch_x = 0.0f, latch_y = 0.0f, excursion = 0.0f;
    float stick_x = 0.0f, stick_y = 0.0f;
    std::array<float, 5> weights{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool controller_touched = false;
    bool sustain = false;
    bool pad_channel_seen = false;
    bool second_layout = false;
    std::uint8_t layout_mark = 0;
    float midi_light = 0.0f;
    float load = 0.0f;

    // A prepared engine takes the loops over in its first audio block, never
    // while the engine it replaces may still be writing them.
    bool adopt_pending = false;
    bool first_block = true;

    std::shared_ptr<DelayBank> taps;
    std::uint32_t block = 1024;
    std::uint64_t serial = 0;
    LiveLinkPtr link;
    float rate = 48000.0f;
    std::array<float, pravolt_param_count> params{0.0f, 0.0f, 0.0f, 0.25f, 0.15f, 0.25f, 0.8f, 0.75f, 0.0f, 0.0f, 0.0f};
};

// [main-thread] The idle engine at 48 kHz: fresh synths without presets, no LiveLink.
std::unique_ptr<PravoltEngine> new_pravolt_engine();

// [main-thread]
void pravolt_prepare(PravoltEngine& e, float rate, std::uint32_t block);
void pravolt_set_state(PravoltEngine& e, std::optional<std::string_view> text);
void pravolt_attach_link(PravoltEngine& e, const std::shared_ptr<DelayBank>& previous);
void load_scene_sounds(PravoltEngine& e, const PravoltState& state);
struct VaspPreset;
// The synth state text that gives a sound's oscillators the preset's listed
// tables (none without listed tables).
std::optional<std::string> scene_sound_tables(const VaspPreset& preset);

// [main-thread, audio-thread]
void pravolt_apply_params(PravoltEngine& e, const ParamMap& map) noexcept;
bool pravolt_set_param(PravoltEngine& e, std::uint32_t index, double value) noexcept;
// [audio-thread]
void pravolt_process(PravoltEngine& e, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void pravolt_reset(PravoltEngine& e) noexcept;

// The block's events in order: the panel's inbox, then the host's.
template <typename F>
void pravolt_each_event(const PravoltEngine& e, F&& f) noexcept {
    for (std::size_t i = 0; i < e.inbox_count; ++i) f(e.inbox_events[i]);
    for (const MidiEvent& ev : e.host_events) f(ev);
}

// Parts of one block, in their order (audio thread).
void pravolt_controller_pass(PravoltEngine& e) noexcept;
void pravolt_stick(PravoltEngine& e, std::uint32_t n) noexcept;
void pravolt_on_screen_keys(PravoltEngine& e) noexcept;
void pravolt_routing_pass(PravoltEngine& e, std::uint32_t n) noexcept;
void pravolt_chase(PravoltEngine& e) noexcept;
void pravolt_render_sounds(PravoltEngine& e, float* left, float* right, std::uint32_t n, const ProcessContext& ctx) noexcept;
void pravolt_raise_output_peaks(PravoltEngine& e, float left, float right) noexcept;
void pravolt_chain(PravoltEngine& e, float* left, float* right, std::uint32_t n, const ProcessContext& ctx,
                   std::uint64_t position, bool owner) noexcept;

// Pad loopers (audio thread).
void pravolt_panel_pad_actions(PravoltEngine& e) noexcept;
void pravolt_sort_actions(PravoltEngine& e) noexcept;
void pravolt_pad_action(PravoltEngine& e, const PadAction& a, std::uint64_t position) noexcept;
void pravolt_publish_pad(PravoltEngine& e, std::size_t pad) noexcept;
struct PadMix {
    float left = 0, right = 0, echo_left = 0, echo_right = 0, space_left = 0, space_right = 0;
};
PadMix pravolt_pads_sample(PravoltEngine& e, float in_left, float in_right, std::uint64_t position) noexcept;
void pravolt_restore_pads(PravoltEngine& e) noexcept;
void pravolt_reset_pads(PravoltEngine& e) noexcept;
void pravolt_end_pads(PravoltEngine& e) noexcept;

// (length in samples, beats) of a recording in whole beats.
std::pair<std::uint64_t, std::uint32_t> loop_length_in_beats(float rate, std::uint64_t recorded, double tempo,
                                                              std::uint64_t capacity) noexcept;

BuiltinPtr new_pravolt();

}  // namespace quelvor
