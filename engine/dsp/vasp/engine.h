#pragma once
// The wavetable synth engine: 40 voice slots, 32 modulation slots, four
// global LFOs, chaos, macros and a 17-unit effect rack, driven by MIDI and by
// 501 parameter rows.
//
// Threads: new_vasp, vasp_prepare, the first vasp_apply_params and
// vasp_set_user_tables run on the main thread before the engine goes to the
// audio thread; afterwards vasp_process, vasp_set_param, vasp_apply_params and
// reset_vasp_synth run there without allocating or locking. Built-in tables
// are built on the main thread only: the plug-in hands them over with a
// VaspTableHandover, and an engine that has had one never builds a table in
// apply-parameters again (a table not handed over yet leaves the old one
// playing). The meter block is shared with the panel.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/vasp/fx_unit.h"
#include "dsp/vasp/lfo.h"
#include "dsp/vasp/params.h"
#include "dsp/vasp/voice.h"
#include "dsp/vasp/wavetable.h"
#include "services/filters/biquad.h"

namespace quelvor {

inline constexpr std::size_t vasp_voice_slots = 40;
inline constexpr std::size_t vasp_fx_row_count = vasp_row_count - vasp_row::fx_first;  // 139

struct VaspModRoute {
    float amount = 0.0f;
    std::uint16_t row = 0;
    std::uint8_t source = 0;
    std::uint8_t via = 0;  // 0 none
};

// The built-in tables the oscillators' table parameters named when the main
// thread looked, built there and lent to the engine through apply_message.
// [audio-thread] The engine moves every table it lets go of into `released`,
// so that the last reference goes with the message on the main thread.
struct VaspTableHandover {
    static constexpr std::size_t none = ~std::size_t{0};
    std::array<std::size_t, 3> index{none, none, none};  // what each table was built for; none for a user slot
    std::array<WavetablePtr, 3> tables;
    mutable std::array<WavetablePtr, 6> released;
};

struct VaspNoteEntry {
    std::uint8_t note = 0;
    float velocity = 0.0f;
};

// Make engines with new_vasp: a default-made record has no voices, tables or
// meter block and stays silent.
struct VaspEngine {
    // Parameter rows.
    std::array<float, vasp_row_count> raw{};
    std::array<float, vasp_row_count> target{};     // normalised
    std::array<float, vasp_row_count> current{};    // normalised, where smoothing stands
    std::array<float, vasp_row_count> effective{};  // value before modulation
    std::array<std::uint8_t, vasp_row_count> smoothed{};
    bool smoothing_pending = false;
    bool routes_dirty = false;
    bool configured = false;
    std::span<const RowRange> ranges;
    std::span<const std::uint16_t> destinations;

    // Wavetables.
    std::array<WavetablePtr, 3> osc_tables;
    std::array<std::uint64_t, 3> table_keys{};
    WavetablePtr fallback;  // built-in table 0, also the sub's table
    std::array<WavetablePtr, 3> user_tables;
    std::uint64_t user_hash = 0;
    // The latest handover's tables: every built-in table an oscillator plays
    // is also held here, so switching tables never frees one on the audio thread.
    std::array<std::size_t, 3> handed_index{VaspTableHandover::none, VaspTableHandover::none, VaspTableHandover::none};
    std::array<WavetablePtr, 3> handed;
    bool tables_handed_over = false;

    // Voices and notes.
    std::vector<VaspVoice> voices;  // 40 slots
    std::array<VaspNoteEntry, 32> stack{};
    std::size_t stack_count = 0;
    std::uint32_t held_count = 0;
    std::uint64_t serial = 0;
    float last_note = 60.0f;
    std::uint32_t random = 0x2F6E2B1Du;
    bool pedal = false;
    std::array<bool, 128> sustained{};
    std::array<float, 16> channel_bend{};
    std::array<float, 16> channel_pressure{};
    std::array<float, 16> channel_slide{};
    float bend_target = 0.0f, modwheel_target = 0.0f, aftertouch_target = 0.0f;

    // Modulation.
    std::array<VaspModRoute, vasp_mod_slots> voice_routes{};
    std::size_t voice_route_count = 0;
    // Every row a voice route has reached since the engine was made: a
    // voice's offset of any other row is always 0, so reading its value
    // needs no voice memory.
    std::array<std::uint64_t, (vasp_row_count + 63) / 64> routed_rows{};
    std::array<VaspModRoute, vasp_mod_slots> global_routes{};
    std::size_t global_route_count = 0;
    std::array<bool, 23> source_used{};
    std::array<bool, 4> env_used{};
    std::array<bool, 4> lfo_used{};
    std::array<bool, 4> modulator_needed{};  // osc1-3, sub feed an FM or ring warp
    std::array<VaspLfoSettings, 4> lfo_settings{};
    std::array<VaspLfoState, 4> lfo_states{};
    std::array<float, 4> lfo_out{};
    std::array<float, 4> macros{};
    float bend = 0.0f, modwheel = 0.0f, aftertouch = 0.0f;
    ChaosState chaos;
    float follower = 0.0f;
    std::array<float, vasp_source_count> sources{};

    // Effect rack and output.
    std::array<VaspFxUnitPtr, vasp_fx_unit_count> units;
    std::array<std::uint8_t, vasp_fx_unit_count> order{};
    std::array<std::uint8_t, vasp_fx_unit_count> pending_order{};
    bool pending = false;
    std::array<float, vasp_fx_unit_count> unit_fade{};
    float chain_level = 1.0f;
    std::array<float, vasp_fx_row_count> fx_values{};
    float level_value = -6.0f;  // level_db with global modulation, this block
    bool fx_dirty = true;       // effect values and level need refreshing from the rows

    float sample_rate = 48000.0f;
    float unit_rate = 48000.0f;
    double tempo = 120.0;
    std::uint32_t control = 16;
    float out_gain = 0.5f;
    float mono_freq = 0.0f;
    BiquadCoefficients mono_coeffs;
    float mono_state[2][2] = {};
    std::uint64_t silent = 0;
    float cpu_load = 0.0f;
    float note_hz = 220.0f;
    // Control-rate factors kept with the block length or value they were
    // made for: smoothing, controller glide and follower factors, the output
    // gain, the note frequency.
    float memo_dt = -1.0f, memo_smooth = 0.0f, memo_glide = 0.0f, memo_rise = 0.0f, memo_fall = 0.0f;
    float memo_level_db = __builtin_nanf(""), memo_level_gain = 1.0f;
    float memo_note_pitch = __builtin_nanf("");
    bool idle = true;
    MeterTaps taps;
    // False for a synth inside another instrument, whose meter block no
    // panel reads: its blocks then skip the scope ring, peaks and readouts.
    bool publish_meters = true;
};

// [main-thread] Every row at its default, 40 free voices, built-in table 0 on
// every oscillator, the rack's units and a meter block with one ring.
VaspEngine new_vasp();
// [main-thread] may allocate.
void vasp_prepare(VaspEngine& e, float sample_rate, std::uint32_t max_frames);
// [main-thread, audio-thread] an absent key plays its default; unknown keys are ignored.
void vasp_apply_params(VaspEngine& e, const ParamMap& params);
// [audio-thread] always true; table rows and ten compressor and reverb rows only change through apply-parameters.
bool vasp_set_param(VaspEngine& e, std::uint32_t row, double value) noexcept;
// [audio-thread] renders the block's events into both channels (equal counts).
void vasp_process(VaspEngine& e, float* left, std::size_t left_count, float* right, std::size_t right_count,
                  const ProcessContext& ctx) noexcept;
// The same with one frame count for both channels.
inline void vasp_process(VaspEngine& e, float* left, float* right, std::size_t frames,
                         const ProcessContext& ctx) noexcept {
    vasp_process(e, left, frames, right, frames, ctx);
}
// [audio-thread] silence and clear everything that plays; parameters stay.
void reset_vasp_synth(VaspEngine& e) noexcept;
// [main-thread] a new reference to the meter block.
std::shared_ptr<DelayBank> vasp_taps(VaspEngine& e);
// [main-thread] the saved state's three user tables (slots 160-162) and their hash;
// the next apply-parameters hands them to the oscillators.
void vasp_set_user_tables(VaspEngine& e, std::array<WavetablePtr, 3> tables, std::uint64_t hash);

// [audio-thread, or main-thread before the hand-over] Takes the handover's
// tables: each oscillator naming a built-in table plays the handed-over one.
void vasp_take_table_handover(VaspEngine& e, const VaspTableHandover& handover) noexcept;

// Internal steps, exposed for the tests and the product engine.
void compile_vasp_mod_routes(VaspEngine& e) noexcept;
void restart_global_lfos(VaspEngine& e) noexcept;
void vasp_lfo_settings(VaspEngine& e) noexcept;
void vasp_handle_midi(VaspEngine& e, const MidiEvent& ev) noexcept;
void vasp_render_span(VaspEngine& e, float* left, float* right, std::size_t n, const ProcessContext& ctx,
                      std::uint64_t song_position) noexcept;
// One insertion step: moves order[i] down into the sorted prefix order[0..i).
void sort_fx_units_by_slot(std::span<std::uint8_t> order, std::size_t i, const float* raw) noexcept;
// Rows of unit u's values within the effect values (after its on and position rows).
std::span<const float> vasp_unit_values(const VaspEngine& e, std::size_t unit) noexcept;

// The Builtin operation table around an engine, for the factory.
BuiltinPtr new_vasp_builtin();

inline float vasp_voice_value(const VaspEngine& e, const VaspVoice& v, std::uint16_t row) noexcept {
    if (!((e.routed_rows[row >> 6] >> (row & 63)) & 1u)) return e.effective[row];
    const float off = v.offsets[row];
    if (off == 0.0f) return e.effective[row];
    const float at = e.current[row] + off;
    VaspRowMemo& m = v.row_memo;
    const std::size_t k = row % VaspRowMemo::slots;
    if (m.row[k] != row || !(m.position[k] == at)) {
        m.row[k] = row;
        m.position[k] = at;
        m.value[k] = row_range_value(e.ranges[row], at);
    }
    return m.value[k];
}

}  // namespace quelvor
