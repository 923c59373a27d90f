// Controller input, stick morphing, note and pad routing, and the five sounds.
#include <algorithm>
#include <cmath>

#include "dsp/pravolt/pravolt_engine.h"

namespace quelvor {

namespace {

// Turns MIDI events and panel input into stick weights, knob values, pad actions and per-sound
// event lists, then mixes the five sounds. The controller pass stores bend and knob positions, and
// the stick step turns them into weights and decides which sounds are active. Routing and
// on-screen keys queue events only for active sounds, so they rely on the stick step having run.
// The chase step then rebuilds the list of a sound that has just woken, and rendering consumes
// lists and weights. Held velocities and the pad note table carry over between calls, so a release
// finds what its press started.
constexpr std::uint8_t k_layout_first[16] = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
constexpr std::uint8_t k_layout_second[16] = {37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53};
constexpr float k_knob_min[8] = {-1, 0, 0, 0, 0, 0, 0, 0};

// The knob a controller number drives, or -1; the fallback table's mark.
int knob_for(const PravoltEngine& e, std::uint8_t c, std::uint8_t& mark, bool& second_layout) {
    // Assigned knobs win over the fallback ranges and leave mark and second_layout untouched.
    for (int k = 0; k < 8; ++k)
        if (e.knobs[static_cast<std::size_t>(k)] == c) return k;
    if (c >= 70 && c <= 77) { mark = 1; return c - 70; }
    if (c >= 24 && c <= 31) { mark = 2; return c - 24; }
    if (c >= 20 && c <= 23) { mark = 3; second_layout = true; return c - 20; }
    // Controllers 16 to 19 are the upper half of this layout, so 16 gives index 4 and 20 gives
    // index 0.
    if (c >= 16 && c <= 19) { mark = 3; second_layout = true; return c - 16 + 4; }
    return -1;
}

void add_action(PravoltEngine& e, std::uint32_t offset, std::uint8_t kind, std::uint8_t pad) {
    // When the list is full, further actions are dropped, which keeps this free of allocation.
    if (e.action_count < e.actions.size()) e.actions[e.action_count++] = PadAction{offset, kind, pad};
}

// Sends an event to every active sound, transposed by its octave.
void deliver(PravoltEngine& e, MidiEvent ev) {
    std::uint8_t kind = ev.status & 0xF0;
    bool note = kind == 0x80 || kind == 0x90;
    for (SoundSlot& s : e.sounds) {
        if (!s.active) continue;
        MidiEvent out = ev;
        if (note && s.preset) {
            // Each sound has its own octave, so key 120 with octave 1 becomes 132 and is skipped
            // for that sound while others still play it.
            int key = ev.data1 + 12 * s.octave;
            if (key < 0 || key > 127) continue;
            out.data1 = static_cast<std::uint8_t>(key);
        }
        s.events.push(out);
    }
}

// The fallback ranges are withheld from the sounds whichever layout is in use, as are the assigned
// knob and stick controllers.
bool consumed_controller(const PravoltEngine& e, std::uint8_t c) {
    if (c != 0 && std::find(e.knobs.begin(), e.knobs.end(), c) != e.knobs.end()) return true;
    if (c != 0 && (c == e.y_up || c == e.y_down)) return true;
    return (c >= 16 && c <= 31) || (c >= 70 && c <= 77);
}

void synth_note_on(PravoltEngine& e, std::uint32_t off, std::uint8_t k, std::uint8_t v) {
    // The velocity is kept, not just a flag, because pravolt_chase replays the key with it when a
    // sound wakes later.
    e.held_keys[k] = v;
    deliver(e, MidiEvent{off, 0x90, k, v, 3});
}

// Looks the key up in the assigned pad lists, or in a built-in layout if bank A has no list, and
// plays it as an ordinary note when nothing matches. In the built-in layouts the first eight
// entries are bank A and the rest bank B.
void pad_match(PravoltEngine& e, std::uint32_t off, std::uint8_t k, std::uint8_t v, bool on_pad_channel) {
    int bank = -1, pad = -1;
    if (!e.pads_a.empty()) {
        for (std::size_t i = 0; i < std::min<std::size_t>(8, e.pads_a.size()); ++i)
            if (e.pads_a[i] == k) { bank = 0; pad = static_cast<int>(i); break; }
        if (bank < 0)
            for (std::size_t i = 0; i < std::min<std::size_t>(8, e.pads_b.size()); ++i)
                if (e.pads_b[i] == k) { bank = 1; pad = static_cast<int>(i); break; }
    } else {
        const std::uint8_t* layout = e.second_layout ? k_layout_second : k_layout_first;
        for (int i = 0; i < 16; ++i)
            if (layout[i] == k) { bank = i < 8 ? 0 : 1; pad = i % 8; break; }
    }
    if (bank < 0) {
        synth_note_on(e, off, k, v);
        return;
    }
    // Zero means "not a pad", so bank A is stored as 1 to 8 and bank B as 9 to 16. In the first
    // layout key 44 is entry 8, which gives bank B, pad 0, stored as 9 and queued as kind 2.
    e.pad_notes[k] = static_cast<std::uint8_t>(bank == 0 ? 1 + pad : 9 + pad);
    if (e.pads_on == PadsOn::Auto && on_pad_channel) e.pad_channel_seen = true;
    add_action(e, off, bank == 0 ? 0 : 2, static_cast<std::uint8_t>(pad));
}

void note_off(PravoltEngine& e, std::uint32_t off, std::uint8_t k) {
    // The release follows what the press became, not the current layout or channel rule, since
    // either may have changed while the key was down.
    std::uint8_t entry = e.pad_notes[k];
    if (entry == 0) {
        e.held_keys[k] = 0;
        deliver(e, MidiEvent{off, 0x80, k, 0, 3});
        return;
    }
    e.pad_notes[k] = 0;
    // Only bank A queues a release (kind 1); bank B acts on the press alone.
    if (entry <= 8) add_action(e, off, 1, static_cast<std::uint8_t>(entry - 1));
}

void note_on(PravoltEngine& e, std::uint32_t off, std::uint8_t k, std::uint8_t v, bool on_pad_channel) {
    // Key 82 appears only in the second layout. Switching before the lookup lets this same hit
    // match its pad.
    if (on_pad_channel && k == 82 && e.pads_a.empty()) e.second_layout = true;
    switch (e.pads_on) {
        case PadsOn::Auto:
            // Until a pad has been matched on the pad channel, notes from every channel are tried
            // as pads; after that only the pad channel's are.
            if (on_pad_channel || !e.pad_channel_seen) pad_match(e, off, k, v, on_pad_channel);
            else synth_note_on(e, off, k, v);
            break;
        case PadsOn::Channel:
            if (on_pad_channel) pad_match(e, off, k, v, on_pad_channel);
            else synth_note_on(e, off, k, v);
            break;
        case PadsOn::Notes: pad_match(e, off, k, v, on_pad_channel); break;
        case PadsOn::Off: synth_note_on(e, off, k, v); break;
    }
}

void controller(PravoltEngine& e, std::uint32_t off, std::uint8_t c, std::uint8_t v) {
    if (consumed_controller(e, c)) return;
    // Both messages silence notes, so the held keys are forgotten too; otherwise pravolt_chase
    // would press them again in a waking sound.
    if (c == 120 || c == 123) e.held_keys.fill(0);
    if (c == 64) e.sustain = v >= 64;
    deliver(e, MidiEvent{off, 0xB0, c, v, 3});
}

}  // namespace

void pravolt_controller_pass(PravoltEngine& e) noexcept {
    pravolt_each_event(e, [&](const MidiEvent& ev) {
        e.midi_light = 0.5f;
        std::uint8_t kind = ev.status & 0xF0;
        if (kind == 0xE0) {
            // The 14-bit bend is centred on 8192, so 16383 gives just under 1. An offset of 100
            // gives about 0.012, which falls in the dead zone and becomes 0.
            float x = static_cast<float>(ev.data2 * 128 + ev.data1 - 8192) / 8192.0f;
            if (std::fabs(x) < 0.02f) x = 0.0f;
            e.bend_x = x;
            e.controller_touched = true;
        } else if (kind == 0xB0) {
            std::uint8_t c = ev.data1 & 0x7F, v = ev.data2 & 0x7F;
            // Controller number 0 stands for "unassigned" here, so it must never match.
            if (c != 0 && c == e.y_up) {
                e.up_amount = v / 127.0f;
                e.controller_touched = true;
            } else if (c != 0 && c == e.y_down) {
                e.down_amount = v / 127.0f;
                e.controller_touched = true;
            } else if (c == 121) {
                e.bend_x = e.up_amount = e.down_amount = 0.0f;
            } else if (c != 0) {
                std::uint8_t mark = 0;
                bool second = false;
                int k = knob_for(e, c, mark, second);
                if (k >= 0) {
                    if (mark != 0) e.layout_mark = mark;
                    if (second) e.second_layout = true;
                    double m = k_knob_min[k];
                    // Scales 0 to 127 onto the knob's range. Knob 0 spans -1 to 1, where no step
                    // hits 0 exactly: 64 gives about 0.008, so the next line snaps values 61 to 66
                    // to 0.
                    auto value = static_cast<float>(m + (v / 127.0) * (1.0 - m));
                    if (k == 0 && std::fabs(value) < 0.04f) value = 0.0f;
                    e.knob_ctl[static_cast<std::size_t>(k)] = value;
                    e.knob_owned[static_cast<std::size_t>(k)] = true;
                }
            }
        }
    });
}

void pravolt_stick(PravoltEngine& e, std::uint32_t n) noexcept {
    float cx = e.bend_x, cy = e.up_amount - e.down_amount;
    float sx, sy;
    if (e.params[p_hold] > 0.5f) {
        float ex = std::max(std::fabs(cx), std::fabs(cy));
        // While hold is on, the latch follows the stick only as it moves outward. Coming back
        // within 0.12 clears the excursion but keeps the latch, so a later push to 0.25 can
        // replace an earlier one to 1.0.
        if (ex > 0.12f && ex >= e.excursion) {
            e.excursion = ex;
            e.latch_x = cx;
            e.latch_y = cy;
        } else if (ex <= 0.12f) {
            e.excursion = 0.0f;
        }
        sx = e.latch_x;
        sy = e.latch_y;
    } else {
        // Tracking the stick here means that switching hold on starts from the present position.
        e.latch_x = cx;
        e.latch_y = cy;
        e.excursion = 0.0f;
        sx = cx;
        sy = cy;
    }
    float tx, ty;
    LiveLink& link = *e.link;
    // While the panel holds the stick, its position replaces both the parameters and the
    // controllers instead of adding to them.
    if (link.panel_holds_stick.load(std::memory_order_relaxed) != 0) {
        tx = std::clamp(link.panel_x.load(std::memory_order_relaxed), -1.0f, 1.0f);
        ty = std::clamp(link.panel_y.load(std::memory_order_relaxed), -1.0f, 1.0f);
        e.controller_touched = false;
    } else {
        tx = std::clamp(e.params[p_x] + sx, -1.0f, 1.0f);
        ty = std::clamp(e.params[p_y] + sy, -1.0f, 1.0f);
    }
    // One-pole smoothing with a 12 ms time constant. Using n in the exponent keeps the glide speed
    // independent of chunk length: 256 frames at 48 kHz cover about 36% of the remaining distance.
    float c = std::exp(-static_cast<float>(n) / (0.012f * e.rate));
    e.stick_x = std::clamp(e.stick_x + (tx - e.stick_x) * (1.0f - c), -1.0f, 1.0f);
    e.stick_y = std::clamp(e.stick_y + (ty - e.stick_y) * (1.0f - c), -1.0f, 1.0f);
    float x = e.stick_x, y = e.stick_y;
    // The order is home, up, right, down, left. At x = y = 0.5 home, up and right are each 0.5,
    // and dividing by their sum of 1.5 leaves a third each.
    std::array<float, 5> w = {1.0f - std::max(std::fabs(x), std::fabs(y)), std::max(y, 0.0f), std::max(x, 0.0f),
                              std::max(-y, 0.0f), std::max(-x, 0.0f)};
    float sum = w[0] + w[1] + w[2] + w[3] + w[4];
    float div = sum <= 1e-6f ? 1e-6f : sum;
    for (std::size_t i = 0; i < 5; ++i) e.weights[i] = w[i] / div;

    for (std::size_t j = 0; j < 5; ++j) {
        SoundSlot& s = e.sounds[j];
        s.activated_now = false;
        // Sound 0 stays active even at zero weight.
        bool renders = j == 0 || e.weights[j] > 1e-4f;
        if (renders) {
            if (!s.active) {
                reset_vasp_synth(s.synth);
                // Starting from zero gain makes the woken sound ramp in during rendering.
                s.gain = 0.0f;
                s.active = true;
                s.activated_now = true;
            }
            s.idle = 0;
        } else if (s.active) {
            s.idle += n;
            // An unweighted sound runs on for two seconds, so returning to it soon needs no reset
            // or replay of held notes.
            if (static_cast<double>(s.idle) > 2.0 * e.rate) s.active = false;
        }
    }
}

void pravolt_on_screen_keys(PravoltEngine& e) noexcept {
    for (auto& slot : e.link->key_slots) {
        // The exchange takes the key and frees the slot in one step, so a key offered meanwhile is
        // not lost.
        std::uint32_t v = slot.exchange(0, std::memory_order_acq_rel);
        if (v == 0) continue;
        bool pressed = v <= 128;
        // Zero marks an empty slot, so keys are stored one higher: 61 presses key 60 and 189
        // releases it. These keys bypass pad matching.
        auto key = static_cast<std::uint8_t>((v - 1) & 127);
        e.held_keys[key] = pressed ? 100 : 0;
        deliver(e, MidiEvent{0, static_cast<std::uint8_t>(pressed ? 0x90 : 0x80), key,
                             static_cast<std::uint8_t>(pressed ? 100 : 0), 3});
    }
}

void pravolt_routing_pass(PravoltEngine& e, std::uint32_t n) noexcept {
    pravolt_each_event(e, [&](const MidiEvent& ev) {
        // Late events land on the last frame. n must be at least 1, or the unsigned subtraction
        // wraps.
        std::uint32_t off = std::min(ev.offset, n - 1);
        std::uint8_t kind = ev.status & 0xF0;
        bool on_pad_channel = (ev.status & 0x0F) + 1 == e.pad_channel;
        std::uint8_t d1 = ev.data1 & 0x7F, d2 = ev.data2 & 0x7F;
        bool pads_off = e.pads_on == PadsOn::Off;
        switch (kind) {
            case 0x80: note_off(e, off, d1); break;
            case 0x90:
                if (d2 == 0) note_off(e, off, d1);
                else note_on(e, off, d1, d2, on_pad_channel);
                break;
            case 0xA0:
                // Pressure is withheld for a key held as a pad, and for the pad channel unless
                // pads are off.
                if (e.pad_notes[d1] == 0 && (!on_pad_channel || pads_off)) deliver(e, MidiEvent{off, 0xA0, d1, d2, 3});
                break;
            case 0xB0: controller(e, off, d1, d2); break;
            case 0xD0:
                if (!on_pad_channel || pads_off) deliver(e, MidiEvent{off, 0xD0, d1, d2, 3});
                break;
            default: break;  // program change, pitch bend (the stick) and system messages
        }
    });
}

void pravolt_chase(PravoltEngine& e) noexcept {
    for (SoundSlot& s : e.sounds) {
        if (!s.activated_now) continue;
        // The sound was already active during routing, so its list may hold this chunk's notes.
        // They are in held_keys as well, and keeping both would start them twice.
        s.events.clear();
        if (e.sustain) s.events.push(MidiEvent{0, 0xB0, 64, 127, 3});
        for (int k = 0; k < 128; ++k) {
            if (e.held_keys[static_cast<std::size_t>(k)] == 0) continue;
            int key = s.preset ? k + 12 * s.octave : k;
            if (key < 0 || key > 127) continue;
            s.events.push(MidiEvent{0, 0x90, static_cast<std::uint8_t>(key), e.held_keys[static_cast<std::size_t>(k)], 3});
        }
    }
}

void pravolt_render_sounds(PravoltEngine& e, float* left, float* right, std::uint32_t n, const ProcessContext& ctx) noexcept {
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    for (std::size_t j = 0; j < 5; ++j) {
        SoundSlot& s = e.sounds[j];
        if (!s.active) {
            s.gain = 0.0f;
            s.peak = 0.0f;
            continue;
        }
        ProcessContext sc = ctx;
        sc.events = s.events.events();
        // Only this copy of the context loses its sidechain; the caller's is unchanged.
        sc.sidechain.reset();
        vasp_process(s.synth, s.left.data(), s.right.data(), n, sc);
        // The weights sum to 1, so square-root gains keep the summed power steady: two sounds at
        // 0.5 each play at about 0.707.
        float g = std::sqrt(e.weights[j]);
        float g0 = s.gain;
        float peak = 0.0f;
        for (std::uint32_t m = 0; m < n; ++m) {
            // Counting from m + 1 makes the last frame reach g exactly, where the next call's ramp
            // begins, so there is no step between chunks.
            float gm = g0 + (g - g0) * static_cast<float>(m + 1) / static_cast<float>(n);
            float l = gm * s.left[m], r = gm * s.right[m];
            left[m] += l;
            right[m] += r;
            peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
        }
        s.peak = peak;
        s.gain = g;
    }
}

}  // namespace quelvor
