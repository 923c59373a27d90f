// The chord processor's note path: trigger map, chords, strum and latch, the
// audition ring reader, and the scheduler of everything played later
// (pending notes, the arpeggiator and queued sequences).
//
// [audio-thread] Everything here works in the processor's fixed arrays.
#include <algorithm>
#include <cmath>

#include "dsp/bexlow/bexlow.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

using Out = EventList;

struct Ctx {
    BexlowProcessor& p;
    Out& out;
    const ProcessContext& pc;
};

// Turns an absolute time into an offset from the block start: with the clock at 960, time 1000
// becomes offset 40, and a time already past becomes 0. When the list is full the event is counted
// in dropped instead.
void emit(Ctx& c, std::uint64_t time, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    BexlowProcessor& p = c.p;
    if (c.out.size() >= c.out.capacity()) {
        ++p.dropped;
        return;
    }
    std::uint64_t off = time > p.clock ? time - p.clock : 0;
    c.out.push({static_cast<std::uint32_t>(std::min<std::uint64_t>(off, 0xFFFFFFFFu)), status, d1, d2, 3});
}

// Counts the owners of a note. A second turn_on sends a note-off and a fresh note-on at the same
// time and raises the count to 2; the first turn_off is then silent and the second ends the note.
void turn_on(Ctx& c, std::uint64_t t, std::uint8_t note, int velocity) {
    std::uint8_t& h = c.p.held[note & 0x7F];
    if (h > 0) {
        emit(c, t, 0x80, note, 0);
        if (h < 255) ++h;
    } else {
        h = 1;
    }
    emit(c, t, 0x90, note, static_cast<std::uint8_t>(std::clamp(velocity, 1, 127)));
}

void turn_off(Ctx& c, std::uint64_t t, std::uint8_t note) {
    std::uint8_t& h = c.p.held[note & 0x7F];
    if (h == 0) return;
    if (--h == 0) emit(c, t, 0x80, note, 0);
}

bool add_pending(BexlowProcessor& p, const PendingNote& n) {
    if (p.pending_count >= p.pending.size()) {
        ++p.dropped;
        return false;
    }
    p.pending[p.pending_count++] = n;
    return true;
}

// Fills the gap with the last entry, so order is not kept and index i means another note
// afterwards. Needs i below pending_count.
void remove_pending(BexlowProcessor& p, std::size_t i) {
    p.pending[i] = p.pending[--p.pending_count];
}

// Ends the slot's notes: a waiting note-on is withdrawn, a sounding one ended.
void end_slot_notes(Ctx& c, std::uint8_t s, const ChordSlot& slot, std::uint64_t t) {
    BexlowProcessor& p = c.p;
    for (std::uint8_t i = 0; i < slot.count; ++i) {
        bool waiting = false;
        // Matches note-ons queued by this slot, so another slot waiting on the same pitch keeps
        // its note. The search stops after one removal because the entries have moved.
        for (std::size_t k = 0; k < p.pending_count; ++k)
            if (p.pending[k].is_on && p.pending[k].slot == s && p.pending[k].note == slot.notes[i]) {
                remove_pending(p, k);
                waiting = true;
                break;
            }
        if (!waiting) turn_off(c, t, slot.notes[i]);
    }
}

void release_slot(Ctx& c, std::uint8_t s, std::uint64_t t, bool force) {
    BexlowProcessor& p = c.p;
    ChordSlot& slot = p.slots[s];
    if (!slot.active) return;
    // With latch on, a chord or arpeggiated slot is just marked and keeps sounding, while a single
    // note outside the table ends at once. force skips this for restrikes, sequence steps and
    // chords that must make way.
    if (!force && p.latch && (slot.arpeggiated || slot.chord < 128 || slot.count > 1)) {
        slot.released_latched = 1;
        return;
    }
    ChordSlot old = slot;
    // The slot is emptied first and its notes are ended from the copy. An arpeggiated slot has
    // none to end here, since arp_step queues the note-offs for what it starts.
    slot = ChordSlot{};
    if (old.arpeggiated) return;
    end_slot_notes(c, s, old, t);
}

// One xorshift32 step. The upper 24 bits fit a float exactly, so the result is at least 0 and
// below 1. A state of 0 would stay 0, so rng needs another seed.
float draw(BexlowProcessor& p) {
    std::uint32_t x = p.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    p.rng = x;
    return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
}

// Slots 156 to 187 belong to the 32 sequence steps. The step list is emptied too, so steps sent
// afterwards start a new sequence.
void stop_sequence(Ctx& c, std::uint64_t t) {
    for (std::uint8_t s = 156; s < 188; ++s) release_slot(c, s, t, true);
    c.p.step_count = 0;
    c.p.seq_playing = false;
    c.p.taps.record->set_readout(12, 0.0f);
}

constexpr std::uint8_t single_note = 254;  // play_chord's marker for a one-note slot

// The slot s is the owner that a later release names: 0 to 127 are trigger notes, 128 to 151
// auditioned table chords, 152 a free audition chord, 156 to 187 sequence steps. A null entry
// plays s itself as a single note, so it suits trigger slots alone. A slot still active is ended
// first, whatever latch says.
void play_chord(Ctx& c, std::uint8_t s, int velocity, std::uint64_t t, const bexlow::ChordEntry* entry,
                std::uint8_t kind, std::uint8_t chord) {
    BexlowProcessor& p = c.p;
    if (p.slots[s].active) release_slot(c, s, t, true);
    if (entry == nullptr) {
        int n = s;
        // Finds the nearest scale note, trying the lower one first at each distance: in C major 66
        // fails at distance 0 and gives 65 at distance 1, not 67. With an empty mask the note
        // stays as it is.
        if (p.scale_lock_only || p.outside == 2) {
            int found = -1;
            for (int d = 0; d <= 6 && found < 0; ++d)
                for (int cand : {n - d, n + d}) {
                    int x = std::max(cand, 0);
                    if (p.scale_mask & (1u << (x % 12))) {
                        found = x;
                        break;
                    }
                }
            if (found >= 0) n = found;
            n = std::min(n, 127);
        }
        turn_on(c, t, static_cast<std::uint8_t>(n), velocity == 0 ? 1 : velocity);
        ChordSlot& slot = p.slots[s];
        slot = ChordSlot{};
        slot.active = 1;
        slot.notes[0] = static_cast<std::uint8_t>(n);
        slot.count = 1;
        return;
    }
    // Chords that latch kept after their keys went up make way for this one; those still held down
    // stay. Single notes returned above, so they do not end a latched chord.
    if (p.latch)
        for (std::uint8_t k = 0; k < 192; ++k)
            if (p.slots[k].active && p.slots[k].released_latched) release_slot(c, k, t, true);
    bexlow::VoicingSettings vs = p.voicing;
    vs.kind = kind;
    bexlow::Voicing v = bexlow::voice_chords(*entry, kind, vs, p.last_voicing);
    p.last_voicing.count = v.count;
    p.last_voicing.notes = v.notes;
    bexlow::NoteSet notes = bexlow::sorted_voicing_notes(v);
    ++p.chords_played;
    if (chord < 128) p.last_chord = chord;
    ChordSlot& slot = p.slots[s];
    slot = ChordSlot{};
    slot.active = 1;
    slot.arpeggiated = p.arp_mode != 0 ? 1 : 0;
    slot.notes = notes.notes;
    slot.count = notes.count;
    slot.chord = chord;
    if (p.arp_mode != 0) {
        // Only a chord that finds the clock stopped sets its anchor; later ones join the running
        // steps. arp_step plays the notes, so none is started here.
        if (!p.arp_running) {
            p.arp_anchor = t;
            p.arp_step = 0;
        }
        return;
    }
    const int E = p.fixed_velocity != 0 ? p.fixed_velocity : velocity;
    bool down = p.strum_dir == 1;
    if (p.strum_dir == 2) {
        down = p.strum_toggle != 0;
        p.strum_toggle ^= 1;
    }
    const double S = static_cast<double>(p.strum_ms) * p.sample_rate / 1000.0;
    const int n = notes.count;
    const bool has_bass = v.bass != 0;
    for (int i = 0; i < n; ++i) {
        int position;
        // The notes are sorted with the bass first. It keeps position 0 and the rest are strummed
        // among themselves: five notes with a bass get 0, 0, 1, 2, 3 upwards and 0, 3, 2, 1, 0
        // downwards.
        if (has_bass) position = i == 0 ? 0 : (down ? n - 1 - i : i - 1);
        else position = down ? n - 1 - i : i;
        std::int64_t delay = S > 0 ? std::llround(position * S) : 0;
        double vel = E;
        if (p.accent > 0) {
            double f = (has_bass && i == 0) ? -0.1 : (i == n - 1 ? 0.18 : -0.2);
            vel = (1.0 + p.accent * f) * E;
        }
        // The random delay is added and not subtracted, so no note falls before t. The velocity
        // moves both ways, by up to 20 at humanize_vel 1.
        if (p.humanize_ms > 0) delay += static_cast<std::int64_t>(p.humanize_ms * draw(p) * p.sample_rate / 1000.0f);
        if (p.humanize_vel > 0) vel += p.humanize_vel * (2.0 * draw(p) - 1.0) * 20.0;
        int w = std::clamp(static_cast<int>(std::lround(vel)), 1, 127);
        std::uint8_t note = notes.notes[static_cast<std::size_t>(i)];
        if (delay <= 0) turn_on(c, t, note, w);
        else add_pending(p, {t + static_cast<std::uint64_t>(delay), note, static_cast<std::uint8_t>(w), s, 1});
    }
}

double beats_at(const ProcessContext& pc, double seconds) {
    if (pc.tempo_map) return seconds_to_beats(pc.tempo_map->segments, seconds);
    return seconds * pc.tempo / 60.0;
}

// The absolute time of grid step k of a synchronised clock.
std::uint64_t grid_time(const BexlowProcessor& p, const ProcessContext& pc, std::uint64_t k) {
    // Clock minus song position turns a song time into clock time. With clock 100000,
    // song_position 48000, 48 kHz, 120 bpm and arp_rate 0.25, step 8 is beat 2, which is 1 second
    // or 48000 samples, and the result is 100000.
    double beats = static_cast<double>(k) * p.arp_rate;
    double s = pc.tempo_map ? beats_to_seconds(pc.tempo_map->segments, beats) : beats * 60.0 / std::max(pc.tempo, 1.0);
    double t = static_cast<double>(p.clock) - static_cast<double>(p.song_position) + std::round(p.sample_rate * s);
    return t < 1 ? 0 : static_cast<std::uint64_t>(t);
}

// With the transport stopped, step 0 falls on the anchor itself; with it playing, the first step
// is the next grid line at or after the anchor.
void start_arp_clock(BexlowProcessor& p, const ProcessContext& pc, std::uint64_t until) {
    p.arp_synced = pc.playing;
    std::uint64_t step_time;
    if (pc.playing) {
        std::uint64_t pos = p.song_position + (p.arp_anchor > p.clock ? p.arp_anchor - p.clock : 0);
        double beats = beats_at(pc, static_cast<double>(pos) / p.sample_rate);
        // At beat 1.1 with arp_rate 0.25 the quotient 4.4 rounds up to step 5, at beat 1.25. The
        // small subtraction keeps a chord on a grid line from slipping one step through rounding
        // error.
        double k = std::ceil(beats / p.arp_rate - 0.000001);
        p.arp_step = k > 0 ? static_cast<std::uint64_t>(k) : 0;
        step_time = grid_time(p, pc, p.arp_step);
    } else {
        p.arp_step = 0;
        step_time = p.arp_anchor;
    }
    p.next_step_time = std::max(std::min(p.arp_anchor, until), step_time);
    p.arp_running = true;
}

// Plays the step due at time J. The notes of all active arpeggiated slots form one pool of at most
// 64 distinct pitches, sorted so that step numbers pick from low to high.
void arp_step(Ctx& c, std::uint64_t J) {
    BexlowProcessor& p = c.p;
    std::array<std::uint8_t, 64> list{};
    int N = 0;
    for (const ChordSlot& s : p.slots) {
        if (!s.active || !s.arpeggiated) continue;
        for (std::uint8_t i = 0; i < s.count && N < 64; ++i) {
            bool have = false;
            for (int k = 0; k < N; ++k) have = have || list[static_cast<std::size_t>(k)] == s.notes[i];
            if (!have) list[static_cast<std::size_t>(N++)] = s.notes[i];
        }
    }
    std::sort(list.begin(), list.begin() + N);
    const std::uint64_t P = p.arp_step;
    p.arp_step = P + 1;
    std::uint64_t Tn;
    // Worked out from the grid or the anchor, not added to J, so rounding does not build up. It
    // must be stored before the return for an empty pool, or advance_to would pick this same step
    // again without end.
    if (p.arp_synced) Tn = grid_time(p, c.pc, P + 1);
    else
        Tn = p.arp_anchor + static_cast<std::uint64_t>(std::llround(static_cast<double>(P + 1) * p.sample_rate * p.arp_rate *
                                                                    60.0 / std::max(c.pc.tempo, 1.0)));
    p.next_step_time = Tn;
    p.arp_running = true;
    if (N == 0) return;
    const std::uint64_t L = Tn > J ? std::max<std::uint64_t>(Tn - J, 1) : 1;
    std::uint64_t G = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(p.arp_gate * static_cast<double>(L))), 1);
    const int B = p.fixed_velocity != 0 ? p.fixed_velocity : 100;
    if (p.arp_mode >= 1 && p.arp_mode <= 4) {
        const std::uint64_t U = static_cast<std::uint64_t>(N) * p.arp_octaves;
        std::uint64_t x = 0;
        switch (p.arp_mode) {
            case 1: x = P % U; break;
            case 2: x = U - 1 - (P % U); break;
            case 3:
                // Up and down without repeating the ends: three notes run 0, 1, 2, 1 with a period
                // of 4. A single note is handled apart because 2 * U - 2 would be a zero divisor.
                if (U == 1) x = 0;
                else {
                    std::uint64_t y = P % (2 * U - 2);
                    x = y < U ? y : 2 * U - 2 - y;
                }
                break;
            default: x = static_cast<std::uint64_t>(static_cast<double>(U) * draw(p)) % U; break;
        }
        // With three notes, place 4 is the second note one octave up: 12 + list[1].
        int note = std::min<int>(12 * static_cast<int>(x / static_cast<std::uint64_t>(N)) + list[x % static_cast<std::uint64_t>(N)], 127);
        turn_on(c, J, static_cast<std::uint8_t>(note), std::min(B, 127));
        // The note-off carries slot 255 and end_slot_notes withdraws note-ons alone, so the gate
        // still ends this note after its chord is released.
        add_pending(p, {J + G, static_cast<std::uint8_t>(note), 0, 255, 0});
        return;
    }
    double scale = 1.0;
    if (p.arp_mode == 6) {
        const Rhythm& r = k_rhythms[std::min<std::uint64_t>(p.arp_pattern, 19)];
        double b = std::fmod(static_cast<double>(P) * p.arp_rate, 4.0);
        const RhythmHit* hit = nullptr;
        for (std::uint8_t i = 0; i < r.count; ++i) {
            double d = static_cast<double>(r.hits[i].start) - b;
            // A hit goes to the step it lies nearest to: at arp_rate 0.25, step 5 is beat 1.25 and
            // takes the first hit from 1.125 to just below 1.375. A step without one stays silent.
            if (d >= -p.arp_rate / 2 - 1e-9 && d < p.arp_rate / 2 - 1e-9) {
                hit = &r.hits[i];
                break;
            }
        }
        if (hit == nullptr) return;
        scale = hit->velocity;
        // The hit's length is in beats and replaces the gate: 0.5 beats at arp_rate 0.25 spans two
        // steps.
        G = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(static_cast<double>(L) * hit->length / p.arp_rate)), 1);
    }
    int vel = std::clamp(static_cast<int>(std::lround(scale * B)), 1, 127);
    for (int k = 0; k < N; ++k) {
        turn_on(c, J, list[static_cast<std::size_t>(k)], vel);
        add_pending(p, {J + G, list[static_cast<std::size_t>(k)], 0, 255, 0});
    }
}

// Plays what is due before until in time order, searching again after each item because playing
// one can queue or remove others. The comparisons are strict: an item due exactly at until waits,
// so an incoming event at that time goes first, and on a tie pending notes precede the
// arpeggiator, which precedes the sequence.
void advance_to(Ctx& c, std::uint64_t until) {
    BexlowProcessor& p = c.p;
    for (;;) {
        enum class What { none, pending, arp, start, end } what = What::none;
        std::uint64_t v = until;
        std::size_t which = 0;
        for (std::size_t i = 0; i < p.pending_count; ++i)
            if (p.pending[i].time < v) v = p.pending[i].time, what = What::pending, which = i;
        if (p.arp_mode != 0) {
            bool any = false;
            for (const ChordSlot& s : p.slots) any = any || (s.active && s.arpeggiated);
            if (!any) p.arp_running = false;
            else {
                if (!p.arp_running) start_arp_clock(p, c.pc, until);
                if (p.next_step_time < v) v = p.next_step_time, what = What::arp;
            }
        } else {
            p.arp_running = false;
        }
        if (p.seq_playing) {
            // Uses the tempo stored when play was requested: 24000 samples per beat at 48 kHz and
            // 120 bpm. On a tie the lower step number wins, so step 0 ends before step 1 starts.
            const double P = p.sample_rate * 60.0 / std::max(p.seq_tempo, 1.0);
            for (std::size_t j = 0; j < p.step_count; ++j) {
                const SequenceStep& st = p.steps[j];
                float end_beats = st.start + st.length;
                std::uint64_t start = p.seq_start + static_cast<std::uint64_t>(std::max(0.0, std::round(st.start * P)));
                std::uint64_t end = p.seq_start + static_cast<std::uint64_t>(std::max(0.0, std::round(end_beats * P)));
                if (p.step_started[j] && !p.step_ended[j]) {
                    if (end < v) v = end, what = What::end, which = j;
                } else if (!p.step_started[j]) {
                    if (start < v) v = start, what = What::start, which = j;
                }
            }
        }
        switch (what) {
            case What::none: return;
            case What::pending: {
                PendingNote n = p.pending[which];
                remove_pending(p, which);
                if (n.is_on) turn_on(c, v, n.note, n.velocity);
                else turn_off(c, v, n.note);
                break;
            }
            case What::start: {
                p.step_started[which] = true;
                const SequenceStep& st = p.steps[which];
                play_chord(c, static_cast<std::uint8_t>(156 + which), std::max<int>(st.velocity, 1), v, &st.entry,
                           p.voicing.kind, 255);
                p.taps.record->set_readout(12, static_cast<float>(which + 1));
                p.taps.record->set_readout(22, static_cast<float>(st.entry.root_pc + 1));
                break;
            }
            case What::end: {
                p.step_ended[which] = true;
                release_slot(c, static_cast<std::uint8_t>(156 + which), v, true);
                bool all = true;
                for (std::size_t j = 0; j < p.step_count; ++j) all = all && p.step_ended[j];
                // The step list is kept, so another play request repeats the sequence.
                if (all) {
                    p.seq_playing = false;
                    p.taps.record->set_readout(12, 0.0f);
                }
                break;
            }
            case What::arp: arp_step(c, v); break;
        }
    }
}

void handle_request(Ctx& c, const AuditionRequest& r, std::uint64_t t0) {
    BexlowProcessor& p = c.p;
    switch (r.kind) {
        case AuditionRequest::slot: {
            std::uint8_t k = std::min<std::uint8_t>(r.index, 23);
            auto s = static_cast<std::uint8_t>(128 + k);
            if (r.on & 1) play_chord(c, s, std::max<int>(r.velocity, 1), t0, &p.table[k], p.kinds[k], k);
            else release_slot(c, s, t0, false);
            break;
        }
        case AuditionRequest::chord:
            if (r.on & 1) {
                play_chord(c, 152, std::max<int>(r.velocity, 1), t0, &r.entry, p.voicing.kind, 255);
                p.taps.record->set_readout(22, static_cast<float>(r.entry.root_pc + 1));
            } else {
                release_slot(c, 152, t0, false);
            }
            break;
        case AuditionRequest::step:
            // A step sent during playback ends the old sequence and becomes the first of a new
            // one. Steps past 32 are ignored, as there are 32 step slots.
            if (p.seq_playing) stop_sequence(c, t0);
            if (p.step_count < 32) p.steps[p.step_count++] = {r.entry, r.start, r.length, r.velocity};
            break;
        case AuditionRequest::play:
            p.seq_playing = true;
            p.seq_start = t0;
            p.seq_tempo = c.pc.tempo;
            p.step_started.fill(false);
            p.step_ended.fill(false);
            break;
        default: {
            stop_sequence(c, t0);
            // Clears these slots directly, whatever latch says. Slots below 128 are left alone, so
            // chords held by trigger notes sound on.
            for (std::uint8_t s = 128; s < 192; ++s) {
                ChordSlot old = p.slots[s];
                if (!old.active) continue;
                p.slots[s] = ChordSlot{};
                if (!old.arpeggiated) end_slot_notes(c, s, old, t0);
            }
            break;
        }
    }
}

void drain_ring(Ctx& c, std::uint64_t t0) {
    BexlowProcessor& p = c.p;
    AuditionRing& ring = *p.audition->ring;
    // The end is read once, so requests pushed meanwhile wait for the next block and the loop has
    // a fixed end.
    p.ring_write_seen = ring.write.load(std::memory_order_acquire);
    while (p.ring_read != p.ring_write_seen) {
        AuditionRequest r = ring.slot(p.ring_read);
        p.ring_read = AuditionRing::advance(p.ring_read);
        ring.read.store(p.ring_read, std::memory_order_release);
        handle_request(c, r, t0);
    }
}

// The table chord of trigger note v, or -1 outside the map.
int chord_index_of(const BexlowProcessor& p, int v) {
    if (!p.pads) {
        int d = v - p.base_note;
        // White keys take chords 0 to 13 over two octaves, black keys 14 to 23. With base_note 48,
        // note 61 has d 13 and q 1, the second octave's first black key: 0 + 19.
        if (d < 0 || d > 23) return -1;
        static constexpr int white[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};
        static constexpr int black[12] = {-1, 0, -1, 1, -1, -1, 2, -1, 3, -1, 4, -1};
        int q = d % 12;
        if (white[q] >= 0) return white[q] + (d < 12 ? 0 : 7);
        return black[q] + (d < 12 ? 14 : 19);
    }
    if (v >= 36 && v <= 42) return v - 36;
    if (v >= 43 && v <= 47) return v - 29;
    if (v >= 48 && v <= 51) return v - 41;
    return -1;
}

void handle_event(Ctx& c, const MidiEvent& e, std::uint64_t t, std::uint64_t t0) {
    BexlowProcessor& p = c.p;
    const std::uint8_t type = e.status & 0xF0, channel = e.status & 0x0F;
    const bool note_on = type == 0x90 && e.data2 > 0;
    const bool note_off = type == 0x80 || (type == 0x90 && e.data2 == 0);
    // Channel 16, here 15, plays directly, past the chord map, latch and scale lock. Its notes go
    // out on channel 1 and share the held counts with the chords.
    if ((note_on || note_off) && channel == 0x0F) {
        if (note_on) turn_on(c, t, e.data1 & 0x7F, std::min<int>(e.data2, 127));
        else turn_off(c, t, e.data1 & 0x7F);
        return;
    }
    // All sound off and all notes off: a held note gets one note-off however high its count. Slots
    // and queued notes go too, so nothing queued starts afterwards and later key releases stay
    // silent. The message itself follows the note-offs.
    if (type == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
        for (int n = 0; n < 128; ++n)
            if (p.held[static_cast<std::size_t>(n)] > 0) {
                p.held[static_cast<std::size_t>(n)] = 0;
                emit(c, t, 0x80, static_cast<std::uint8_t>(n), 0);
            }
        p.slots.fill(ChordSlot{});
        p.pending_count = 0;
        p.arp_running = false;
        p.seq_playing = false;
        if (c.out.size() < c.out.capacity())
            c.out.push({static_cast<std::uint32_t>(t - t0), e.status, e.data1, e.data2, e.length});
        return;
    }
    if (!note_on && !note_off) {
        if (c.out.size() < c.out.capacity())
            c.out.push({static_cast<std::uint32_t>(t > t0 ? t - t0 : 0), e.status, e.data1, e.data2, e.length});
        return;
    }
    const auto v = static_cast<std::uint8_t>(e.data1 & 0x7F);
    // A release goes by trigger note and does not ask the map, so a chord still ends if the layout
    // or base note changed while its key was down.
    if (note_off) {
        release_slot(c, v, t, false);
        return;
    }
    if (p.scale_lock_only) {
        play_chord(c, v, e.data2, t, nullptr, 0, 255);
        return;
    }
    int k = chord_index_of(p, v);
    if (k >= 0) {
        play_chord(c, v, e.data2, t, &p.table[static_cast<std::size_t>(k)], p.kinds[static_cast<std::size_t>(k)],
                   static_cast<std::uint8_t>(k));
    } else if (p.outside != 0) {
        play_chord(c, v, e.data2, t, nullptr, 0, 255);
    }
}

// Note sets travel as masks of 16 bits, which a float holds exactly: note 60 is bit 12 of readout
// 3.
void publish(BexlowProcessor& p) {
    DelayBank& taps = *p.taps.record;
    for (int k = 0; k < 8; ++k) {
        std::uint32_t m = 0;
        for (int b = 0; b < 16; ++b)
            if (p.held[static_cast<std::size_t>(16 * k + b)] > 0) m |= 1u << b;
        taps.set_readout(static_cast<std::size_t>(k), static_cast<float>(m));
    }
    std::uint32_t lo = 0, hi = 0;
    for (const ChordSlot& s : p.slots)
        if (s.active && s.chord < 24) (s.chord < 12 ? lo : hi) |= 1u << (s.chord < 12 ? s.chord : s.chord - 12);
    taps.set_readout(8, static_cast<float>(lo));
    taps.set_readout(9, static_cast<float>(hi));
    taps.set_readout(10, p.last_chord == 0xFFFFFFFFu ? 0.0f : static_cast<float>(p.last_chord + 1));
    taps.set_readout(11, static_cast<float>(p.chords_played % 1000000u));
    for (int k = 0; k < 8; ++k) {
        std::uint32_t m = 0;
        for (int b = 0; b < 16; ++b)
            if (p.slots[static_cast<std::size_t>(16 * k + b)].active) m |= 1u << b;
        taps.set_readout(static_cast<std::size_t>(13 + k), static_cast<float>(m));
    }
    taps.set_readout(21, static_cast<float>(p.dropped));
}

}  // namespace

// Latch changes, transport changes and audition requests take effect at the block start. Then the
// two event lists, which must be sorted by offset, are merged, and before each event advance_to
// plays what is due earlier.
void bexlow_process_notes(BexlowProcessor& p, std::uint32_t frames, const ProcessContext& ctx,
                          std::span<const MidiEvent> in, EventList& out) noexcept {
    Ctx c{p, out, ctx};
    p.playing = ctx.playing;
    p.song_position = ctx.position;
    const std::uint64_t t0 = p.clock;
    // Latch was just switched off: chords whose keys are already up end now, the others wait for
    // their key release.
    if (p.prev_latch && !p.latch)
        for (std::uint8_t s = 0; s < 192; ++s)
            if (p.slots[s].active && p.slots[s].released_latched) release_slot(c, s, t0, true);
    p.prev_latch = p.latch ? 1 : 0;
    // The transport started or stopped, so the arpeggiator changes between grid and free steps and
    // begins again from this block's start.
    if (ctx.playing != p.arp_synced && p.arp_running) {
        p.arp_running = false;
        p.arp_anchor = t0;
    }
    drain_ring(c, t0);

    const std::uint32_t last = frames == 0 ? 0 : frames - 1;
    std::size_t a = 0, b = 0;
    while (a < ctx.events.size() || b < in.size()) {
        bool from_ctx = b >= in.size() || (a < ctx.events.size() && ctx.events[a].offset <= in[b].offset);
        const MidiEvent& e = from_ctx ? ctx.events[a++] : in[b++];
        std::uint64_t t = t0 + std::min(e.offset, last);
        advance_to(c, t);
        handle_event(c, e, t, t0);
    }
    advance_to(c, t0 + std::max<std::uint32_t>(frames, 0));

    // stable insertion sort by frame offset
    auto events = out.events();
    auto* data = const_cast<MidiEvent*>(events.data());
    for (std::size_t i = 1; i < events.size(); ++i) {
        MidiEvent x = data[i];
        std::size_t j = i;
        // Strictly greater, so a retrigger's note-off stays before the note-on at the same offset.
        while (j > 0 && data[j - 1].offset > x.offset) {
            data[j] = data[j - 1];
            --j;
        }
        data[j] = x;
    }
    // Moved on after the last event, because emit and grid_time measure from the block start.
    p.clock += frames;
    publish(p);
}

// Forgets sounding notes without sending note-offs. The clock, random state, counters and unread
// audition requests are kept, so queued requests play in the next block.
void bexlow_reset(BexlowProcessor& p) noexcept {
    p.slots.fill(ChordSlot{});
    p.held.fill(0);
    p.pending_count = 0;
    p.last_voicing = {};
    p.arp_running = false;
    p.seq_playing = false;
    p.step_count = 0;
}

}  // namespace quelvor
