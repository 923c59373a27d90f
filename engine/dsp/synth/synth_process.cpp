/*
 * Renders the sixteen voices into a block, with MIDI events applied between stretches of audio.
 * synth_process clears the outputs and lets walk_events call render for each stretch and
 * apply_event for each event; both work on the same voices, events setting the stage that render
 * then advances. The meters are filled after the walk, so they show the finished output and the
 * voices still sounding at the block's end.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/event_walk.h"
#include "dsp/synth/synth.h"

namespace quelvor {

namespace {

// Gives the correction that rounds off a jump at the phase wrap. It rises from 0 to 1 over the
// last dt before the wrap, then runs from -1 back to 0 over the first dt after it, and is 0
// elsewhere. Subtracted from the saw, it brings both sides of the jump to 0: 1 - 1 before and -1 +
// 1 after.
float blep(float t, float dt) noexcept {
    if (t < dt) {
        float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

float oscillator(std::uint8_t wave, float p, float dt) noexcept {
    switch (wave) {
        case 0:
            return (2.0f * p - 1.0f) - blep(p, dt);
        case 1: {
            // The square also falls at half a cycle. Shifting the phase by 0.5 puts that edge at
            // q's wrap, so the same correction serves it with the opposite sign.
            float q = p + 0.5f;
            if (q >= 1.0f) q -= 1.0f;
            return (p < 0.5f ? 1.0f : -1.0f) + blep(p, dt) - blep(q, dt);
        }
        case 2:
            return std::sin(2.0f * 3.14159265358979323846f * p);
        default:
            return 4.0f * std::fabs(p - 0.5f) - 1.0f;
    }
}

// Works voice by voice and adds to the buffers, which must be cleared beforehand. The loop
// condition also tests the stage, so a voice that ends partway through stops there.
void render(BasicSynthState& s, std::span<float> left, std::span<float> right, std::size_t from,
            std::size_t to) noexcept {
    for (SynthVoice& v : s.voices) {
        for (std::size_t i = from; i < to && v.stage != k_stage_idle; ++i) {
            switch (v.stage) {
                case k_stage_attack:
                    v.env += s.attack_step;
                    if (v.env >= 1.0f) {
                        v.env = 1.0f;
                        v.stage = k_stage_decay;
                    }
                    break;
                case k_stage_decay:
                    v.env = s.sustain + (v.env - s.sustain) * s.decay_coef;
                    // The curve only approaches the sustain level, so a distance of 0.001 counts
                    // as arrival. The envelope then holds the value it has.
                    if (std::fabs(v.env - s.sustain) < 0.001f) v.stage = k_stage_sustain;
                    break;
                case k_stage_release:
                    v.env *= s.release_coef;
                    if (v.env < 1e-4f) {
                        v.stage = k_stage_idle;
                        v.env = 0.0f;
                        // This continues the sample loop, not the switch; the stage is now idle,
                        // so the loop ends without adding a sample.
                        continue;
                    }
                    break;
                default:
                    break;
            }
            float o = oscillator(s.wave, v.phase, v.increment);
            v.phase += v.increment * s.bend;
            if (v.phase >= 1.0f) v.phase -= 1.0f;
            float y = v.filter.process(o);
            float out = y * v.env * v.velocity * s.gain;
            left[i] += out;
            right[i] += out;
        }
    }
}

// The counter goes up before it is stored, so the newest note has the highest number and the
// lowest marks the oldest. Note 69 is 440 Hz and each 12 notes double it. Clearing the filter
// keeps the stolen voice's ringing out of the new note.
void note_on(BasicSynthState& s, std::uint8_t note, std::uint8_t velocity) noexcept {
    s.note_counter += 1;
    SynthVoice& v = s.voices[synth_pick_voice(s)];
    v.note = note;
    v.velocity = static_cast<float>(velocity) / 127.0f;
    v.increment = 440.0f * std::pow(2.0f, (static_cast<float>(note) - 69.0f) / 12.0f) / s.sample_rate;
    v.phase = 0.0f;
    v.env = 0.0f;
    v.started = s.note_counter;
    v.stage = k_stage_attack;
    v.filter.set(synth_filter(s));
    v.filter.clear();
}

void apply_event(BasicSynthState& s, const MidiEvent& e) noexcept {
    // Masking off the low four bits drops the channel, so events on any channel play the synth.
    const std::uint8_t kind = e.status & 0xF0;
    if (kind == 0x90 && e.data2 > 0) {
        note_on(s, e.data1, e.data2);
    } else if (kind == 0x80 || kind == 0x90) {
        // Every held voice with this note is released, as the same note can sound on several.
        // Voices already releasing are left alone.
        for (SynthVoice& v : s.voices)
            if (v.note == e.data1 && v.stage >= k_stage_attack && v.stage <= k_stage_sustain) v.stage = k_stage_release;
    } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
        for (SynthVoice& v : s.voices)
            if (v.stage != k_stage_idle) v.stage = k_stage_release;
    } else if (kind == 0xE0) {
        // The two 7-bit halves form a value centred on 8192: bytes 0 and 64 give 0, a ratio of 1,
        // and bytes 0 and 0 give -8192, two semitones down.
        int bend = static_cast<int>(e.data1) + 128 * static_cast<int>(e.data2) - 8192;
        s.bend = std::pow(2.0f, (2.0f * static_cast<float>(bend) / 8192.0f) / 12.0f);
    }
}

}  // namespace

int synth_pick_voice(const BasicSynthState& s) noexcept {
    int oldest = 0;
    for (int i = 0; i < k_synth_voices; ++i) {
        if (s.voices[i].stage == k_stage_idle) return i;
        if (s.voices[i].started < s.voices[oldest].started) oldest = i;
    }
    return oldest;
}

void synth_process(BasicSynthState& s, std::span<float> left, std::span<float> right,
                   const ProcessContext& ctx) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    std::fill_n(left.begin(), n, 0.0f);
    std::fill_n(right.begin(), n, 0.0f);
    walk_events(
        ctx.events, n, [&](std::size_t from, std::size_t to) { render(s, left, right, from, to); },
        [&](const MidiEvent& e) { apply_event(s, e); });
    int busy = 0;
    float top = 0.0f;
    for (const SynthVoice& v : s.voices)
        if (v.stage != k_stage_idle) {
            ++busy;
            top = std::max(top, v.env);
        }
    for (std::size_t i = 0; i < n; ++i) s.taps.push(0, left[i]);
    s.taps.set_readout(0, static_cast<float>(busy));
    s.taps.set_readout(1, top);
}

}  // namespace quelvor
