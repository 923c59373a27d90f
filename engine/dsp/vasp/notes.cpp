// MIDI handling: voice allocation and stealing, mono and legato, the pedal.
#include <algorithm>

#include "dsp/vasp/engine.h"

namespace quelvor {

namespace {

namespace R = vasp_row;

// Negative and NaN row values become 0, so the casts to mode and voice count are defined for them.
int trunc_raw(float v) { return v > 0.0f ? static_cast<int>(v) : 0; }

// Compacts the stack in place and keeps the order of the remaining keys, on which the return to
// the newest held key depends.
void remove_from_stack(VaspEngine& e, std::uint8_t note) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < e.stack_count; ++i)
        if (e.stack[i].note != note) e.stack[w++] = e.stack[i];
    e.stack_count = w;
}

// Prefers a free voice, then the quietest stolen one, then the quietest of all, so the cut is as
// soft as possible. Null comes back only when there are no voices.
VaspVoice* pick_slot(VaspEngine& e) {
    for (VaspVoice& v : e.voices)
        if (v.state == VoiceState::free) return &v;
    VaspVoice* best = nullptr;
    float best_level = 0.0f;
    for (VaspVoice& v : e.voices) {
        if (v.state != VoiceState::stolen) continue;
        float l = v.env[0].level * v.fade;
        if (best == nullptr || l < best_level) {
            best = &v;
            best_level = l;
        }
    }
    if (best) return best;
    for (VaspVoice& v : e.voices) {
        float l = v.env[0].level * v.fade;
        if (best == nullptr || l < best_level) {
            best = &v;
            best_level = l;
        }
    }
    return best;
}

// Makes room under the voice limit by marking one voice as stolen. At limit 8 with 8 sounding, one
// mark leaves 7 and the new note makes 8 again. Stolen voices are not counted.
void steal_if_full(VaspEngine& e) {
    int limit = std::min(trunc_raw(e.raw[R::voices]), 32);
    if (limit < 1) limit = 1;
    int sounding = 0;
    for (const VaspVoice& v : e.voices)
        if (v.state == VoiceState::held || v.state == VoiceState::released) ++sounding;
    if (sounding < limit) return;
    VaspVoice* victim = nullptr;
    // Released voices go before held ones, and within a state the lowest serial, the oldest, goes
    // first.
    for (VoiceState wanted : {VoiceState::released, VoiceState::held}) {
        for (VaspVoice& v : e.voices)
            if (v.state == wanted && (victim == nullptr || v.serial < victim->serial)) victim = &v;
        if (victim) break;
    }
    if (victim) victim->state = VoiceState::stolen;
}

void note_on(VaspEngine& e, std::uint8_t k, std::uint8_t ch, float velocity) {
    // A new note on a member channel must not start with the pressure left by the previous note
    // there. Channel 0 sends its pressure to the shared aftertouch target instead.
    if (ch != 0) e.channel_pressure[ch] = 0.0f;
    e.idle = false;
    e.silent = 0;
    ++e.serial;
    e.random = xorshift32(e.random);
    const std::uint32_t seed = e.random;
    const int mode = trunc_raw(e.raw[R::mode]);
    const bool glide_on = e.effective[R::glide_ms] > 0.5f;
    const bool glide_legato = e.raw[R::glide_legato] > 0.5f;
    if (mode == 0) {
        // held_count still counts the earlier keys here, as it rises at the end of this function.
        // Legato glide therefore starts from the last note only while another key is down.
        const float start = glide_on && (!glide_legato || e.held_count > 0) ? e.last_note : static_cast<float>(k);
        restart_global_lfos(e);
        // Has to run before pick_slot, so that the voice it marks is a candidate when no slot is
        // free.
        steal_if_full(e);
        VaspVoice* v = pick_slot(e);
        if (v == nullptr) return;  // an engine not made by new_vasp has no voices
        vasp_voice_start(*v, e, k, ch, velocity, start, e.serial, seed);
        // A flag left from an earlier lift of this key under the pedal would make pedal up release
        // the key that is now down.
        e.sustained[k] = false;
    } else {
        // Taking the key out first keeps it on the stack once, and a repeated note moves to the
        // top.
        remove_from_stack(e, k);
        // A full stack drops its oldest key, so the newest one still finds a place.
        if (e.stack_count == e.stack.size()) {
            std::move(e.stack.begin() + 1, e.stack.end(), e.stack.begin());
            --e.stack_count;
        }
        e.stack[e.stack_count++] = {k, velocity};
        if (e.voices.empty()) return;
        // The mono modes play on the first voice alone.
        VaspVoice& v = e.voices[0];
        switch (v.state) {
            case VoiceState::free: {
                const float start = glide_on && !glide_legato ? e.last_note : static_cast<float>(k);
                restart_global_lfos(e);
                vasp_voice_start(v, e, k, ch, velocity, start, e.serial, seed);
                e.sustained[k] = false;
                break;
            }
            case VoiceState::released:
            case VoiceState::stolen:
                restart_global_lfos(e);
                vasp_voice_change(v, e, k, velocity, true, e.serial);
                break;
            case VoiceState::held:
                // Mode 1 restarts the global LFOs and passes true on a held voice; the other
                // nonzero modes pass false and let the LFOs run on.
                if (mode == 1) {
                    restart_global_lfos(e);
                    vasp_voice_change(v, e, k, velocity, true, e.serial);
                } else {
                    vasp_voice_change(v, e, k, velocity, false, e.serial);
                }
                break;
        }
    }
    // Stored after the voice has started, because the glide start above needs the previous note.
    e.last_note = k;
    ++e.held_count;
}

void note_off(VaspEngine& e, std::uint8_t k) {
    // A stray note-off must not wrap the count below zero.
    if (e.held_count > 0) --e.held_count;
    const int mode = trunc_raw(e.raw[R::mode]);
    if (mode != 0) {
        remove_from_stack(e, k);
        if (e.voices.empty()) return;
        VaspVoice& v = e.voices[0];
        // Lifting a key that is not the one sounding changes the stack and nothing else.
        if (v.note != k || v.state != VoiceState::held) return;
        if (e.stack_count > 0) {
            ++e.serial;
            // Falls back to the newest key still down: hold 60, then 64, lift 64, and the voice
            // returns to 60 with the velocity 60 was played with.
            const VaspNoteEntry top = e.stack[e.stack_count - 1];
            vasp_voice_change(v, e, top.note, top.velocity, mode == 1, e.serial);
            e.last_note = top.note;
        } else if (e.pedal) {
            e.sustained[k] = true;
        } else {
            vasp_voice_release(v);
        }
        return;
    }
    if (e.pedal) {
        e.sustained[k] = true;
        return;
    }
    // Several voices can hold the same key after repeated notes, so the search does not stop at
    // the first.
    for (VaspVoice& v : e.voices)
        if (v.state == VoiceState::held && v.note == k) vasp_voice_release(v);
}

void pedal(VaspEngine& e, std::uint8_t value) {
    if (value >= 64) {
        e.pedal = true;
        return;
    }
    if (e.pedal) {
        // Keys still down have no flag and sound on. The release needs the flags, so they are
        // cleared afterwards.
        for (VaspVoice& v : e.voices)
            if (v.state == VoiceState::held && e.sustained[v.note]) vasp_voice_release(v);
        e.sustained.fill(false);
    }
    e.pedal = false;
}

void all_notes_off(VaspEngine& e) {
    for (VaspVoice& v : e.voices)
        if (v.state == VoiceState::held) vasp_voice_release(v);
    e.pedal = false;
    e.sustained.fill(false);
    e.stack_count = 0;
    e.held_count = 0;
}

}  // namespace

void vasp_handle_midi(VaspEngine& e, const MidiEvent& ev) noexcept {
    // Drops stray data bytes and system messages, which carry no channel.
    if (ev.status < 0x80 || ev.status >= 0xF0) return;
    const std::uint8_t kind = ev.status & 0xF0;
    const std::uint8_t ch = ev.status & 0x0F;
    const std::uint8_t d1 = ev.data1 & 0x7F;
    const std::uint8_t d2 = ev.data2 & 0x7F;
    switch (kind) {
        case 0x90:
            // By MIDI convention a note-on with velocity 0 is a note-off, hence the fall through.
            if (d2 > 0) {
                note_on(e, d1, ch, static_cast<float>(d2) / 127.0f);
                break;
            }
            [[fallthrough]];
        case 0x80: note_off(e, d1); break;
        case 0xA0: e.aftertouch_target = static_cast<float>(d2) / 127.0f; break;
        case 0xB0:
            switch (d1) {
                case 1: e.modwheel_target = static_cast<float>(d2) / 127.0f; break;
                case 64: pedal(e, d2); break;
                case 74: e.channel_slide[ch] = static_cast<float>(d2) / 127.0f; break;
                case 120:
                case 123: all_notes_off(e); break;
                default: break;
            }
            break;
        case 0xD0:
            if (ch == 0)
                e.aftertouch_target = static_cast<float>(d1) / 127.0f;
            else
                e.channel_pressure[ch] = static_cast<float>(d1) / 127.0f;
            break;
        case 0xE0: {
            // Joins the two 7-bit halves around the centre: 64 and 0 give 8192 - 8192 = 0. The
            // range is -1 to 8191/8192, just short of 1.
            const float b = static_cast<float>(static_cast<int>(d2) * 128 + static_cast<int>(d1) - 8192) / 8192.0f;
            if (ch == 0)
                e.bend_target = b;
            else
                e.channel_bend[ch] = b;
            break;
        }
        default: break;
    }
}

}  // namespace quelvor
