/*
 * Turns parameter rows and wavetables into the state the renderer reads, and builds, prepares and
 * resets the synth around it. A new value lands in raw; a smoothed row then only gets a normalised
 * target and glides there, while any other row writes effective at once. From raw come the
 * compiled modulation routes, the effect chain order and fx_values, whose spans are handed to the
 * effect units. An engine has to go through new_vasp, vasp_prepare and a first vasp_apply_params
 * in that order, and both new_vasp and vasp_prepare end in reset_vasp_synth, so each leaves an
 * idle synth with its smoothing settled.
 */
#include "dsp/vasp/engine.h"

#include "dsp/vasp/output.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace quelvor {

namespace {

namespace R = vasp_row;

// NaN has to be replaced before the clamp, because std::clamp compares false on NaN and would pass
// it through. Infinities and huge values end at the row's limits. The clamp runs in double and
// narrows to float last.
float clamp_row(std::size_t row, double value, std::span<const ParamDescriptor> table) {
    const ParamDescriptor& d = table[row];
    double v = value;
    if (std::isnan(v)) v = d.default_value;
    v = std::clamp(v, d.min, d.max);
    return static_cast<float>(v);
}

bool is_table_row(std::size_t row) {
    return row == R::osc(0) + R::osc_table || row == R::osc(1) + R::osc_table || row == R::osc(2) + R::osc_table;
}

// The rows that only take effect through apply-parameters.
bool apply_only_row(std::size_t row) {
    // Both ranges include their ends and rely on consecutive row numbers, so a row inserted
    // between them becomes apply-only as well.
    return is_table_row(row) || (row >= R::fx_comp_threshold_db && row <= R::fx_comp_makeup_db) ||
           (row >= R::fx_reverb_size && row <= R::fx_reverb_width);
}

// Sorts a fresh identity order by the raw position rows, so raw must be up to date before the
// call. While the engine is not idle the result is parked in pending_order instead of replacing an
// order that is being played.
void commit_sorted_order(VaspEngine& e, bool at_once) noexcept {
    std::array<std::uint8_t, vasp_fx_unit_count> sorted{};
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::uint8_t>(i);
    // Starts at 1 because a prefix of one unit is already sorted; each call grows the sorted
    // prefix by one unit, in place.
    for (std::size_t i = 1; i < sorted.size(); ++i) sort_fx_units_by_slot(sorted, i, e.raw.data());
    if (sorted == e.order) return;
    if (at_once || e.idle) {
        e.order = sorted;
        e.pending = false;
    } else {
        e.pending_order = sorted;
        e.pending = true;
    }
}

// Units cleared and faded out, the chain at full level, a pending order committed.
void reset_rack(VaspEngine& e) noexcept {
    for (auto& u : e.units)
        if (u) u->reset();
    e.unit_fade.fill(0.0f);
    e.chain_level = 1.0f;
    if (e.pending) {
        e.order = e.pending_order;
        e.pending = false;
    }
}

// The units get spans into fx_values, so callers copy the effect rows from raw into it first.
void hand_unit_values(VaspEngine& e) {
    for (std::size_t u = 0; u < vasp_fx_unit_count; ++u)
        if (e.units[u]) e.units[u]->set_values(vasp_unit_values(e, u));
}

// Ends all gliding by jumping to the newest values. Only destination rows need this, since they
// are the smoothed ones; other rows wrote effective when they changed. target must already hold
// the new normalised value.
void snap_smoothing(VaspEngine& e) {
    for (std::uint16_t row : e.destinations) {
        e.current[row] = e.target[row];
        e.effective[row] = e.raw[row];
    }
    for (int j = 0; j < 4; ++j) e.macros[j] = e.raw[R::macro1 + j];
    // Decibels to linear gain: -6 dB gives 10^(-0.3), about 0.501, and 0 dB gives 1.
    e.out_gain = std::pow(10.0f, e.raw[R::level_db] / 20.0f);
    e.level_value = e.raw[R::level_db];
    e.smoothing_pending = false;
    e.fx_dirty = true;
}

bool any_voice_in_use(const VaspEngine& e) {
    for (const VaspVoice& v : e.voices)
        if (v.state != VoiceState::free) return true;
    return false;
}

// Points each oscillator at the table its parameter names and remembers a key for what it plays,
// so an unchanged choice costs one comparison. Negative values become 0 and values above 162
// become 162.
void fetch_tables(VaspEngine& e, const std::array<float, vasp_row_count>& values) {
    for (int k = 0; k < 3; ++k) {
        float t = values[R::osc(k) + R::osc_table];
        std::uint64_t idx = t > 0.0f ? static_cast<std::uint64_t>(t) : 0;
        std::uint64_t m = std::min<std::uint64_t>(idx, 162);
        if (m >= 160) {
            // A user slot's key mixes in the hash, so new user tables are fetched even when the
            // slot number stays the same. Hash 7 and slot 161 give 7 * 31 + 161 = 378, while a
            // built-in table's key is its plain index.
            std::uint64_t key = e.user_hash * 31u + m;
            if (key != e.table_keys[k]) {
                const WavetablePtr& user = e.user_tables[m - 160];
                // An empty user slot plays the fallback. The key is stored all the same, so the
                // slot is not looked up again until the hash or the slot changes.
                e.osc_tables[k] = user ? user : e.fallback;
                e.table_keys[k] = key;
            }
        } else if (m != e.table_keys[k]) {
            if (!e.tables_handed_over) {
                e.osc_tables[k] = builtin_wavetable(m);
                e.table_keys[k] = m;
                continue;
            }
            // Only what was handed over; otherwise the old table plays on
            // until the handover for m arrives.
            for (std::size_t j = 0; j < e.handed.size(); ++j)
                if (e.handed[j] && e.handed_index[j] == m) {
                    // The key changes only on a hit. After a miss it still differs from m, so the
                    // next apply-parameters searches again.
                    e.osc_tables[k] = e.handed[j];
                    e.table_keys[k] = m;
                    break;
                }
        }
    }
}

}  // namespace

void vasp_commit_chain_order(VaspEngine& e) noexcept { commit_sorted_order(e, false); }

// A unit ends where the next one begins, so fx_unit_row_offsets needs an entry past the last unit.
// The span points into e.fx_values: it shows later writes there and must not outlive the engine.
std::span<const float> vasp_unit_values(const VaspEngine& e, std::size_t unit) noexcept {
    const std::size_t first = fx_unit_row_offsets[unit] + 2;
    const std::size_t end = fx_unit_row_offsets[unit + 1];
    return std::span<const float>(e.fx_values.data() + first, end - first);
}

// Equal positions go to the lower unit number, which makes the final order independent of the
// starting one. With positions 3, 1, 1 for units 0, 1, 2, step 1 turns 0 1 2 into 1 0 2; step 2
// moves unit 2 past unit 0 but not past unit 1, giving 1 2 0.
void sort_fx_units_by_slot(std::span<std::uint8_t> order, std::size_t i, const float* raw) noexcept {
    auto pos = [raw](std::uint8_t u) { return raw[R::fx_first + fx_unit_row_offsets[u] + 1]; };
    auto before = [&](std::uint8_t a, std::uint8_t b) { return pos(a) < pos(b) || (pos(a) == pos(b) && a < b); };
    std::uint8_t moving = order[i];
    std::size_t j = i;
    while (j > 0 && before(moving, order[j - 1])) {
        order[j] = order[j - 1];
        --j;
    }
    order[j] = moving;
}

// Order matters inside: the destinations must be set before the routes are compiled and before the
// final reset, because both read rows through them.
VaspEngine new_vasp() {
    VaspEngine e;
    auto table = vasp_param_table();
    e.ranges = vasp_param_ranges();
    e.destinations = vasp_mod_destinations();
    for (std::size_t row = 0; row < vasp_row_count; ++row) {
        e.raw[row] = static_cast<float>(table[row].default_value);
        e.effective[row] = e.raw[row];
        e.target[row] = vasp_param_to_normalized(row, e.raw[row]);
        e.current[row] = e.target[row];
    }
    for (std::uint16_t row : e.destinations) e.smoothed[row] = 1;
    for (std::size_t i = 0; i < vasp_fx_row_count; ++i) e.fx_values[i] = e.raw[R::fx_first + i];
    e.fallback = builtin_wavetable(0);
    // table_keys start at 0, which is the key of this same table, so an apply-parameters that
    // names table 0 has nothing to fetch.
    for (auto& t : e.osc_tables) t = e.fallback;
    e.voices.resize(vasp_voice_slots);
    for (VaspVoice& v : e.voices) {
        resize_short_ring(v.filters[0], e.sample_rate);
        resize_short_ring(v.filters[1], e.sample_rate);
    }
    for (std::size_t u = 0; u < vasp_fx_unit_count; ++u) {
        // The unit index doubles as the VaspFxKind value, so that enum and fx_unit_row_offsets
        // must list the units in the same order.
        e.units[u] = new_vasp_fx_unit(static_cast<VaspFxKind>(u));
        e.order[u] = static_cast<std::uint8_t>(u);
    }
    e.taps = new_meter_taps(0, 1);
    compile_vasp_mod_routes(e);
    reset_vasp_synth(e);
    return e;
}

void vasp_prepare(VaspEngine& e, float sample_rate, std::uint32_t max_frames) {
    e.sample_rate = sample_rate;
    e.unit_rate = sample_rate;
    const float ratio = std::round(sample_rate / 48000.0f);
    // 16 frames for each multiple of 48 kHz, between 16 and 64. 44100 rounds to a ratio of 1 and
    // gives 16, 96000 gives 32, 192000 gives 64, and 384000 would give 128 but stops at 64.
    e.control = std::min<std::uint32_t>(64, 16 * static_cast<std::uint32_t>(std::max(1.0f, ratio)));
    for (VaspVoice& v : e.voices) {
        resize_short_ring(v.filters[0], sample_rate);
        resize_short_ring(v.filters[1], sample_rate);
    }
    for (auto& u : e.units)
        if (u) u->prepare(sample_rate, max_frames);
    reset_rack(e);
    // The order is taken at once, without a crossfade, because the units have just been reset and
    // the voices are cleared below.
    commit_sorted_order(e, true);
    for (std::size_t i = 0; i < vasp_fx_row_count; ++i) e.fx_values[i] = e.raw[R::fx_first + i];
    hand_unit_values(e);
    e.taps.set_rate(sample_rate);
    reset_vasp_synth(e);
}

// Builds a complete set of rows from the defaults and the map, compares it with raw and carries
// over only what differs. A key that was in the previous map and is gone now therefore returns its
// row to the default.
void vasp_apply_params(VaspEngine& e, const ParamMap& params) {
    auto table = vasp_param_table();
    std::array<float, vasp_row_count> values;
    for (std::size_t row = 0; row < vasp_row_count; ++row) values[row] = static_cast<float>(table[row].default_value);
    for (const auto& [key, value] : params) {
        auto row = vasp_param_index(key);
        if (!row) continue;
        values[*row] = clamp_row(*row, value, table);
    }
    // Runs before the early return below, since the user tables or the handed-over tables may have
    // changed while every parameter value stayed the same.
    fetch_tables(e, values);
    // The first apply is treated as a change even when all values are defaults, so the routes and
    // units are set up once.
    bool same = e.configured;
    for (std::size_t row = 0; same && row < vasp_row_count; ++row)
        if (!(values[row] == e.raw[row])) same = false;
    if (same) return;
    for (std::size_t row = 0; row < vasp_row_count; ++row) {
        if (values[row] == e.raw[row]) continue;
        e.raw[row] = values[row];
        if (e.smoothed[row]) {
            e.target[row] = vasp_param_to_normalized(row, values[row]);
            e.smoothing_pending = true;
        } else {
            e.effective[row] = values[row];
        }
    }
    // Released and stolen voices count as in use too, so values jump only when there is nothing
    // left to click.
    if (!any_voice_in_use(e)) snap_smoothing(e);
    compile_vasp_mod_routes(e);
    vasp_commit_chain_order(e);
    for (std::size_t i = 0; i < vasp_fx_row_count; ++i) e.fx_values[i] = e.raw[R::fx_first + i];
    hand_unit_values(e);
    e.fx_dirty = true;
    e.configured = true;
}

bool vasp_set_param(VaspEngine& e, std::uint32_t row, double value) noexcept {
    if (row >= vasp_row_count || apply_only_row(row)) return true;
    auto table = vasp_param_table();
    float v = clamp_row(row, value, table);
    // Switches and choices arrive as doubles and need whole numbers: 1.4 for the mode row becomes
    // 1.
    if (vasp_param_kind(row) != VaspParamKind::continuous) v = std::round(v);
    if (v == e.raw[row]) return true;
    e.raw[row] = v;
    if (e.smoothed[row]) {
        e.target[row] = vasp_param_to_normalized(row, v);
        e.smoothing_pending = true;
    } else {
        e.effective[row] = v;
        // The routes are only marked here; compile_vasp_mod_routes rebuilds them and takes the
        // mark away.
        e.routes_dirty = true;
    }
    e.fx_dirty = true;
    return true;
}

// Switches the oscillators first and replaces the held references second. At most six tables can
// be let go, one per oscillator and one per handed entry, which is the size of released.
void vasp_take_table_handover(VaspEngine& e, const VaspTableHandover& handover) noexcept {
    std::size_t out = 0;
    auto release = [&](WavetablePtr& t) {
        if (t && out < handover.released.size()) handover.released[out++] = std::move(t);
        t.reset();  // only when released is full: then another owner still holds it
    };
    for (std::size_t k = 0; k < 3; ++k) {
        // An empty entry leaves its oscillator on the table it is playing.
        if (!handover.tables[k]) continue;
        const std::uint64_t key = handover.index[k];
        // The pointer is compared as well as the key, so an equal table built a second time still
        // replaces the old object and the oscillator plays the one that handed holds.
        if (e.table_keys[k] != key || e.osc_tables[k] != handover.tables[k]) {
            // A table that was built-in (not a user slot, not the fallback) goes back with the message.
            const bool user_or_fallback = e.table_keys[k] >= 160;
            WavetablePtr old = std::exchange(e.osc_tables[k], handover.tables[k]);
            if (!user_or_fallback && old != e.fallback) release(old);
            // Written last, because the old key decides above whether the old table goes back.
            e.table_keys[k] = key;
        }
    }
    for (std::size_t j = 0; j < e.handed.size(); ++j) {
        release(e.handed[j]);
        if (handover.tables[j]) {
            e.handed[j] = handover.tables[j];
            e.handed_index[j] = handover.index[j];
        } else if (e.table_keys[j] < 160 && e.osc_tables[j] != e.fallback) {
            // The main thread saw a user slot here, but the oscillator still
            // plays its built-in table: keep holding it, so that switching
            // away from it later frees nothing on the audio thread.
            e.handed[j] = e.osc_tables[j];
            e.handed_index[j] = e.table_keys[j];
        } else {
            e.handed_index[j] = VaspTableHandover::none;
        }
    }
    e.tables_handed_over = true;
}

// Only stores the tables; fetch_tables picks them up. Different tables need a different hash,
// otherwise an oscillator already on that slot sees an unchanged key and keeps its old table.
void vasp_set_user_tables(VaspEngine& e, std::array<WavetablePtr, 3> tables, std::uint64_t hash) {
    e.user_tables = std::move(tables);
    e.user_hash = hash;
}

std::shared_ptr<DelayBank> vasp_taps(VaspEngine& e) { return e.taps.record; }

void reset_vasp_synth(VaspEngine& e) noexcept {
    for (VaspVoice& v : e.voices) vasp_voice_clear(v);
    reset_rack(e);
    e.pedal = false;
    e.sustained.fill(false);
    e.bend_target = e.modwheel_target = e.aftertouch_target = 0.0f;
    e.channel_bend.fill(0.0f);
    e.channel_pressure.fill(0.0f);
    e.channel_slide.fill(0.0f);
    e.bend = e.modwheel = e.aftertouch = 0.0f;
    e.chaos = ChaosState{};
    e.follower = 0.0f;
    std::memset(e.mono_state, 0, sizeof e.mono_state);
    e.sources.fill(0.0f);
    for (auto& s : e.lfo_states) s = VaspLfoState{};
    e.lfo_out.fill(0.0f);
    e.stack_count = 0;
    e.held_count = 0;
    e.serial = 0;
    e.last_note = 60.0f;
    // The same seed a new engine starts with, so the random sequence repeats after each reset.
    e.random = 0x2F6E2B1Du;
    e.silent = 0;
    e.idle = true;
    snap_smoothing(e);
}

// Sorts the modulation slots into a voice list and a global list and notes which sources are in
// use. A slot without a source, destination or amount is left out.
void compile_vasp_mod_routes(VaspEngine& e) noexcept {
    e.voice_route_count = 0;
    e.global_route_count = 0;
    e.source_used.fill(false);
    for (std::size_t s = 0; s < vasp_mod_slots; ++s) {
        const std::uint16_t b = R::mod(static_cast<int>(s));
        const float src_raw = e.raw[b + R::mod_src];
        const float via_raw = e.raw[b + R::mod_via];
        const int source = src_raw > 0.0f ? static_cast<int>(src_raw) : 0;
        // An out-of-range via is limited to 22, while an out-of-range source drops the whole slot.
        const int via = std::min(via_raw > 0.0f ? static_cast<int>(via_raw) : 0, 22);
        const long dst = std::lround(e.raw[b + R::mod_dst]);
        const float amount = e.raw[b + R::mod_amt];
        if (source < 1 || source > 22 || dst < 1 || dst > static_cast<long>(vasp_mod_destination_count) ||
            amount == 0.0f)
            continue;
        // Destination numbers count from 1, with 0 for none, hence the step down by one.
        const std::uint16_t row = e.destinations[static_cast<std::size_t>(dst - 1)];
        e.source_used[static_cast<std::size_t>(source)] = true;
        e.source_used[static_cast<std::size_t>(via)] = true;
        VaspModRoute route{amount, row, static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(via)};
        if (row >= 1 && row < R::fx_first) {
            e.voice_routes[e.voice_route_count++] = route;
            // Row 88 sets bit 24 of word 1. Bits are only added here, so a row that has lost its
            // route is still read through the voice's offsets.
            e.routed_rows[row >> 6] |= std::uint64_t{1} << (row & 63);
        } else {
            e.global_routes[e.global_route_count++] = route;
        }
    }
    e.env_used[0] = true;
    // Sources 2 to 4 are envelopes 2 to 4 and sources 5 to 8 are the four LFOs; envelope 1 runs
    // whether routed or not.
    for (int j = 1; j < 4; ++j) e.env_used[j] = e.source_used[1 + j];
    for (int j = 0; j < 4; ++j) e.lfo_used[j] = e.source_used[5 + j];
    e.fx_dirty = true;
    e.modulator_needed.fill(false);
    for (int k = 0; k < 3; ++k) {
        const std::uint16_t b = R::osc(k);
        if (!(e.raw[b + R::osc_on] > 0.5f)) continue;
        const float w = e.raw[b + R::osc_warp];
        if (w == 6.0f || w == 7.0f) {
            const float s = e.raw[b + R::osc_warp_src];
            // The modulator's own on switch is not consulted, so an oscillator that is switched
            // off can still feed a warp.
            e.modulator_needed[static_cast<std::size_t>(std::clamp(s > 0.0f ? static_cast<int>(s) : 0, 0, 3))] = true;
        }
    }
    e.routes_dirty = false;
}

void vasp_lfo_settings(VaspEngine& e) noexcept {
    for (int j = 0; j < 4; ++j) {
        const std::uint16_t b = R::lfo(j);
        VaspLfoSettings& s = e.lfo_settings[j];
        const float shape = e.raw[b + R::lfo_shape];
        const float steps = e.raw[b + R::lfo_steps];
        s.shape = shape > 0.0f ? static_cast<std::uint64_t>(shape) : 0;
        s.steps = steps > 0.0f ? static_cast<std::uint64_t>(steps) : 0;
        const float sync_raw = e.raw[b + R::lfo_sync];
        const std::uint64_t sync = sync_raw > 0.0f ? static_cast<std::uint64_t>(sync_raw) : 0;
        // Beats per second divided by beats per cycle: 120 bpm with one beat per cycle gives 2 Hz.
        // Only an unsynced LFO uses its rate row, in the smoothed value.
        s.rate = sync > 0 ? static_cast<float>((e.tempo / 60.0) / lfo_sync_beats(sync)) : e.effective[b + R::lfo_rate];
        s.start_phase = e.raw[b + R::lfo_phase];
        s.fade_ms = e.raw[b + R::lfo_fade];
        s.smooth = e.raw[b + R::lfo_smooth];
    }
}

// The settings are refreshed first because the start phases are read from them. The random state
// moves on once per restarted LFO, so each gets its own seed, and LFOs without retrigger run on
// untouched.
void restart_global_lfos(VaspEngine& e) noexcept {
    vasp_lfo_settings(e);
    for (int j = 0; j < 4; ++j) {
        if (!(e.raw[R::lfo(j) + R::lfo_retrig] > 0.5f)) continue;
        e.random = xorshift32(e.random);
        lfo_seed(e.lfo_states[j], e.lfo_settings[j].start_phase, e.random);
    }
}

}  // namespace quelvor
