// The pattern player: held keys feed it, it plays the voice on a tempo-locked
// grid that follows the song position while the transport plays.
// [audio-thread] everything here; no allocation.
#include <algorithm>
#include <cmath>

#include "dsp/vintrel/processor.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

// Switch parameters arrive as floats; exactly 0.5 counts as off.
bool on(float v) { return v > 0.5f; }

// Turns the raw float parameters into typed settings once per block, so the step functions need no
// parameter lookups. When both players are switched on the sequencer wins: rate, gate and swing
// are then taken from its own parameters.
PatternSettings read_settings(const VintrelProcessor& v) {
    PatternSettings s;
    for (int i = 0; i < 16; ++i) {
        // Relies on the parameter table keeping each step's five values together in the order
        // note, on, tie, accent, glide; reordering those rows would mix up the fields.
        const float* step = &v.p[vr::seq_s1_note + 5 * i];
        VintrelSeqStep& st = s.steps[i];
        // The clamp comes before the cast because converting a float outside the int8 range is
        // undefined.
        st.note = static_cast<std::int8_t>(std::clamp(std::round(step[0]), -128.0f, 127.0f));
        st.on = on(step[1]);
        st.tie = on(step[2]);
        st.accent = on(step[3]);
        st.glide = on(step[4]);
    }
    s.arp_on = on(v.p[vr::arp_on]);
    s.seq_on = on(v.p[vr::seq_on]);
    s.arp_latch = on(v.p[vr::arp_latch]);
    s.seq_latch = on(v.p[vr::seq_latch]);
    // Only the lower end is limited here. A mode that arp_step has no case for plays as its
    // default order, and octaves are capped at 4 there.
    s.mode = std::max(static_cast<int>(std::round(v.p[vr::arp_mode])), 0);
    s.octaves = std::max(static_cast<int>(std::round(v.p[vr::arp_octaves])), 1);
    int rate = static_cast<int>(std::round(v.p[s.seq_on ? vr::seq_rate : vr::arp_rate]));
    s.step_beats = vintrel_rate_beats[std::clamp(rate, 0, 6)];
    int len = static_cast<int>(std::round(v.p[vr::seq_length]));
    // At least 1 keeps the modulo in sequencer_step from dividing by zero, and at most 16 keeps
    // the result inside the steps array.
    s.length = std::clamp(len, 1, 16);
    s.gate = v.p[s.seq_on ? vr::seq_gate : vr::arp_gate];
    s.swing = v.p[s.seq_on ? vr::seq_swing : vr::arp_swing];
    return s;
}

// Moves a free-running clock onto the song's grid, where step k falls at k * step_length from song
// start. The next step is the first one at or after the position: 50000 / 6000 = 8.33 gives step
// 9. An origin of exactly 0 counts as being on that grid already, so next_step is left alone.
void resync(StepClock& c, std::uint64_t position) {
    if (c.origin != 0.0) {
        c.origin = 0.0;
        c.next_step = static_cast<std::int64_t>(std::ceil(static_cast<double>(position) / c.step_length));
    }
}

}  // namespace

// Resets the play state without telling the voice, so a note still sounding has to be released by
// the caller, as pattern_stop does. Origin, next_step, the tie and glide flags and the arpeggio
// counter stay as they are; pattern_key_down sets them when the clock next starts.
void pattern_clear(PatternPlayer& p) noexcept {
    p.clock.current_step = -1;
    p.gate_off_pending = false;
    p.event_pending = false;
    p.held.clear();
    p.chord.clear();
    p.clock.released = false;
    p.clock.running = false;
    p.sounding = false;
}

void pattern_stop(VintrelProcessor& v) noexcept {
    PatternPlayer& p = v.pattern;
    // Taken before pattern_clear, which resets the sounding flag.
    bool was_sounding = p.sounding;
    std::uint8_t key = p.sounding_key;
    pattern_clear(p);
    if (!was_sounding) return;
    v.voice_keys.remove(key);
    // With other keys left in the voice's list the envelopes go on and the voice moves to one of
    // those, gliding only when a glide time is set.
    if (v.voice_keys.count == 0)
        vintrel_release_envelopes(v);
    else
        select_vintrel_notes(v, v.p[vr::glide_ms] > 0.0f, v.p[vr::glide_ms]);
}

// Prepares the clock for one block: settings first, then the step length built from them, then the
// section bounds counted in those steps. Key and step calls divide or multiply by step_length, so
// this has to run before them.
void pattern_block_start(VintrelProcessor& v, const ProcessContext& ctx) noexcept {
    PatternPlayer& p = v.pattern;
    bool was_active = p.settings.arp_on || p.settings.seq_on;
    p.settings = read_settings(v);
    if (was_active && !p.settings.arp_on && !p.settings.seq_on) {
        pattern_stop(v);
        // pattern_stop returns early when no pattern note sounds and otherwise removes just that
        // note, so the whole key list is emptied here as well.
        v.voice_keys.clear();
        vintrel_release_envelopes(v);
    }
    StepClock& c = p.clock;
    // Samples per step: 0.25 beats at 120 bpm and 48 kHz is 0.25 * 60 / 120 * 48000 = 6000. The
    // floor of 1 bpm keeps a zero tempo from dividing by zero.
    double L = p.settings.step_beats * 60.0 / std::max(ctx.tempo, 1.0) * v.rate;
    // A NaN passes through the max above, so a result that isn't finite falls back on the previous
    // block's length.
    if (!std::isfinite(L)) L = c.step_length;
    // Shifts the origin so that the next step keeps its unswung time when the length changes. With
    // origin 0, next_step 4 and a length going from 6000 to 3000, the origin becomes 12000 and
    // step 4 stays at 24000.
    if (c.running && std::fabs(L - c.step_length) > 1e-9)
        c.origin += static_cast<double>(c.next_step) * (c.step_length - L);
    c.step_length = std::max(L, 1.0);
    L = c.step_length;

    const TempoMap* map = ctx.tempo_map;
    if (map == nullptr || !ctx.playing) {
        c.section_start = 0;
        c.next_section_start = INT64_MAX;
        // Only a change of transport state moves a running clock. On a start it joins the song
        // grid; on a stop it counts from step 0 at the internal clock's present sample.
        if (ctx.playing != v.was_playing && c.running) {
            if (ctx.playing) {
                resync(c, ctx.position);
            } else {
                c.origin = static_cast<double>(v.internal_clock);
                c.next_step = 0;
            }
        }
    } else if (map->meters.size() < 2) {
        // With fewer than two meters there is no change to restart at, so one section covers the
        // whole song.
        c.section_start = 0;
        c.next_section_start = INT64_MAX;
        if (!v.was_playing && c.running) resync(c, ctx.position);
    } else {
        std::span<const TempoSegment> seg(map->segments);
        double b = seconds_to_beats(seg, static_cast<double>(ctx.position) / v.rate);
        const auto& meters = map->meters;
        // Binary search for the last meter that starts at or before this block. The 1e-9 beat of
        // slack keeps a block that begins right on a change from landing in the old meter through
        // rounding in the conversion.
        std::size_t lo = 0, hi = meters.size();
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            if (meters[mid].start_beat <= b + 1e-9)
                lo = mid;
            else
                hi = mid;
        }
        double start = beats_to_seconds(seg, meters[lo].start_beat) * v.rate;
        // Converts the meter's start from samples to a step number: beat 32 at 120 bpm is sample
        // 768000, and 768000 / 6000 gives step 128.
        c.section_start = static_cast<std::int64_t>(std::llround((start - c.origin) / L));
        if (lo + 1 < meters.size()) {
            double next = beats_to_seconds(seg, meters[lo + 1].start_beat) * v.rate;
            c.next_section_start = static_cast<std::int64_t>(std::llround((next - c.origin) / L));
        } else {
            c.next_section_start = INT64_MAX;
        }
        if (!v.was_playing && c.running) resync(c, ctx.position);
    }
    // Written last because the branches above compare it with ctx.playing to see a start or stop.
    // pattern_key_down reads it until the next block.
    v.was_playing = ctx.playing;
}

// Adds a key to both lists: held is what is physically down, chord is what the arpeggiator plays
// and latch preserves. The first key starts the clock; later ones join without moving the grid.
void pattern_key_down(VintrelProcessor& v, std::uint8_t key, std::uint8_t velocity, double position) noexcept {
    PatternPlayer& p = v.pattern;
    bool latch = p.settings.seq_on ? p.settings.seq_latch : p.settings.arp_latch;
    // Under latch, a key pressed after all others were let go begins a new chord, while one
    // pressed with others still down adds to the present one.
    if (latch && (p.held.count == 0 || p.clock.released)) {
        p.chord.clear();
        p.clock.released = false;
    }
    p.held.add_unique(key, velocity);
    p.chord.add_unique(key, velocity);
    StepClock& c = p.clock;
    if (!c.running) {
        c.running = true;
        c.released = false;
        p.prev_tie = p.prev_glide = false;
        c.arp_counter = 0;
        if (v.was_playing) {
            c.origin = 0.0;
            // While playing, the first note waits for the grid: a key at sample 1000 with
            // 6000-sample steps starts at step 1, sample 6000. The small subtraction lets a key
            // right on a step still play that step despite rounding.
            c.next_step = std::max(static_cast<std::int64_t>(std::ceil((position - 0.000001) / c.step_length)),
                                   std::int64_t{0});
        } else {
            // With the transport stopped the key press itself is step 0, so the note starts at
            // once.
            c.origin = position;
            c.next_step = 0;
        }
    }
    v.quiet = false;
}

void pattern_key_up(VintrelProcessor& v, std::uint8_t key) noexcept {
    PatternPlayer& p = v.pattern;
    bool latch = p.settings.seq_on ? p.settings.seq_latch : p.settings.arp_latch;
    p.held.remove(key);
    if (latch) {
        // Under latch the chord and the clock carry on; this mark only tells the next key press to
        // replace the chord.
        if (p.held.count == 0) p.clock.released = true;
        return;
    }
    p.chord.remove(key);
    if (p.chord.count == 0) pattern_stop(v);
}

// Odd steps come later by swing times a step: with origin 0, 6000-sample steps and swing 0.5, step
// 1 falls at 6000 + 3000 = 9000. Times are whole samples and not below 0.
double pattern_step_time(const StepClock& c, double swing, std::int64_t k) noexcept {
    double t = std::round(c.origin + static_cast<double>(k) * c.step_length + ((k & 1) ? swing * c.step_length : 0.0));
    return t < 0.0 ? 0.0 : t;
}

namespace {

// A note-on of `key` at step time t; returns whether an event was made.
void play_note(PatternPlayer& p, PatternEvent& out, std::uint8_t key, std::uint8_t vel, bool accent, bool legato,
               bool glide_flag) {
    // Event kind 0 starts a note from silence, 1 moves the sounding note to a new key without
    // ending it, and 2 ends a note.
    if (!p.sounding) {
        out = {0, key, vel, accent, false};
    } else if (legato) {
        out = {1, key, vel, accent, glide_flag};
    } else {
        // Out holds a single event, so the old note's end goes out now and the new note waits in
        // pending, which pattern_next_event hands over on its next call.
        out = {2, p.sounding_key, 0, false, false};
        p.pending = {0, key, vel, accent, false};
        p.event_pending = true;
    }
    p.sounding = true;
    p.sounding_key = key;
}

bool sequencer_step(PatternPlayer& p, std::int64_t k, double t, PatternEvent& out) {
    const PatternSettings& s = p.settings;
    StepClock& c = p.clock;
    // The pattern restarts at every meter section.
    std::int64_t a = k;
    bool found = false;
    if (c.section_start <= k) {
        a = c.section_start;
        found = true;
    }
    // If the block runs past the next meter change, steps from there on count from the new
    // section. With sections at 0 and 128 and length 5, step 127 plays index 2 and step 128 plays
    // index 0.
    if (c.next_section_start <= k) a = found ? std::max(a, c.next_section_start) : c.next_section_start;
    std::int64_t i = (k - a) % s.length;
    if (i < 0) i += s.length;
    c.current_step = static_cast<std::int32_t>(i);
    // The last key in the held list transposes the pattern. With none held it is the last key of
    // the latched chord, and failing that key 60.
    VintrelKey root{60, 100};
    if (p.held.count > 0)
        root = p.held.keys[p.held.count - 1];
    else if (p.chord.count > 0)
        root = p.chord.keys[p.chord.count - 1];
    // Capped at 100 so that an accented step, played at 127, stands out however hard the key was
    // struck.
    root.velocity = std::min<std::uint8_t>(root.velocity, 100);
    const VintrelSeqStep& st = s.steps[static_cast<std::size_t>(i)];
    if (!st.on) {
        // A tie carries the note through one rest without a gate-off. Clearing the flags means a
        // second rest ends it, and a note on the next step starts afresh.
        if (p.prev_tie) {
            p.prev_tie = p.prev_glide = false;
            return false;
        }
        bool was = p.sounding;
        p.sounding = false;
        p.gate_off_pending = false;
        if (was) {
            out = {2, p.sounding_key, 0, false, false};
            return true;
        }
        return false;
    }
    auto key = static_cast<std::uint8_t>(std::clamp(root.key + st.note, 0, 127));
    std::uint8_t vel = st.accent ? 127 : root.velocity;
    // Tie and glide belong to the step before: either makes this note legato, but only glide makes
    // it slide. They have to be read before this step's own flags replace them below.
    bool legato = (p.prev_tie || p.prev_glide) && p.sounding;
    bool glide = p.prev_glide && p.sounding;
    play_note(p, out, key, vel, st.accent, legato, glide);
    p.prev_tie = st.tie;
    p.prev_glide = st.glide;
    if (st.tie || st.glide) {
        p.gate_off_pending = false;
    } else {
        p.gate_off_pending = true;
        // A step of 6000 samples at gate 0.5 ends 3000 after its start. At gate 1 and without
        // swing the end falls on the next step's time, and pattern_next_event sends it ahead of
        // that step.
        p.gate_off_at = std::round(t + c.step_length * std::clamp(s.gate, 0.05, 1.0));
    }
    return true;
}

bool arp_step(PatternPlayer& p, std::int64_t k, double t, PatternEvent& out) {
    const PatternSettings& s = p.settings;
    StepClock& c = p.clock;
    // Only reports a position within 16 steps; the note itself is chosen by arp_counter. The
    // second modulo keeps a negative step in range.
    c.current_step = static_cast<std::int32_t>(((k % 16) + 16) % 16);
    std::uint32_t n = std::max<std::uint32_t>(p.chord.count, 1);
    // Sorting works on a copy because p.chord has to keep its own order for mode 3 and for the
    // sequencer's root key.
    VintrelKeyList copy = p.chord;
    if (copy.count == 0) copy.keys[0] = {60, 100};
    if (s.mode != 3)
        std::stable_sort(copy.keys.begin(), copy.keys.begin() + n,
                         [](const VintrelKey& x, const VintrelKey& y) { return x.key < y.key; });
    // n and the octaves are both at least 1, so the modulos by total are defined.
    std::uint64_t total = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(std::clamp(s.octaves, 1, 4));
    std::uint64_t cnt = c.arp_counter, j;
    switch (s.mode) {
    case 1: j = total - 1 - (cnt % total); break;
    case 2:
        // A single note would make the period below 0, so it is handled apart.
        if (total == 1) {
            j = 0;
        } else {
            // Up and down without repeating the ends: with total 3 the period is 4 and j runs 0,
            // 1, 2, 1.
            std::uint64_t period = 2 * total - 2, r = cnt % period;
            j = r < total ? r : period - r;
        }
        break;
    case 4:
        (void)vintrel_uniform(c.random);
        // Picks from the generator's state, not from the value returned by the call above, which
        // is discarded.
        j = c.random % total;
        break;
    default: j = cnt % total; break;
    }
    ++c.arp_counter;
    const VintrelKey& entry = copy.keys[j % n];
    // j counts through the keys first and then the octaves: with three keys, j = 4 is the second
    // key one octave up. Notes past the top stop at 127.
    auto key = static_cast<std::uint8_t>(std::min<std::uint64_t>(entry.key + 12 * (j / n), 127));
    // At full gate no gate-off is set, so each note runs into the next as a legato slide; the
    // first one still starts normally because nothing is sounding.
    bool full_gate = s.gate >= 0.999;
    bool legato = full_gate && p.sounding;
    play_note(p, out, key, entry.velocity, false, legato, legato);
    if (full_gate) {
        p.gate_off_pending = false;
    } else {
        p.gate_off_pending = true;
        p.gate_off_at = std::round(t + c.step_length * std::max(s.gate, 0.05));
    }
    return true;
}

}  // namespace

// Hands out one event per call in time order, and the caller repeats until it returns false. The
// clock should be running, as that isn't checked here.
bool pattern_next_event(VintrelProcessor& v, double before, PatternEvent& event, double& at) noexcept {
    PatternPlayer& p = v.pattern;
    StepClock& c = p.clock;
    const double swing = p.settings.swing;
    if (p.event_pending) {
        p.event_pending = false;
        event = p.pending;
        // The waiting note belongs to the step already consumed, hence next_step - 1; that step's
        // time was found to be before the limit when its note-off went out.
        at = pattern_step_time(c, swing, c.next_step - 1);
        return true;
    }
    for (;;) {
        double tk = pattern_step_time(c, swing, c.next_step);
        // A gate-off at the same sample as the next step goes first, so the old note ends before
        // the new one starts.
        if (p.gate_off_pending && p.gate_off_at <= tk && p.gate_off_at < before) {
            p.gate_off_pending = false;
            if (p.sounding) {
                p.sounding = false;
                event = {2, p.sounding_key, 0, false, false};
                at = p.gate_off_at;
                return true;
            }
        }
        // The step is not consumed yet, so a later call with a higher limit picks it up.
        if (tk >= before) return false;
        // The step counts as played even when it makes no event, such as a rest in silence, and
        // the loop then tries the next one.
        std::int64_t k = c.next_step++;
        bool made = p.settings.seq_on ? sequencer_step(p, k, tk, event) : arp_step(p, k, tk, event);
        if (made) {
            at = tk;
            return true;
        }
    }
}

}  // namespace quelvor
