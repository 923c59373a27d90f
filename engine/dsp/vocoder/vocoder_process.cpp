/*
 * Imposes the spectrum of a voice on a carrier, in place and frame by frame. The voice, mixed to
 * mono, feeds a pitch tracker, a consonant detector, a gate and the analysis bands; oscillators or
 * a sidechain, mixed with noise, feed the synthesis bands, and each of these is scaled by the
 * envelope of its voice band. Once per 16 frames control turns the notes mode and the last pitch
 * estimate into voice targets, levels and band gains for the frames that follow. Coefficients are
 * only read here, so vocoder_update_coefficients has to run after settings or rate change.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/smoothed_param.h"
#include "dsp/vocoder/vocoder.h"
#include "dsp/common/lane_math.h"

namespace quelvor {

namespace {

constexpr std::uint32_t control_block = 16;

// The second step folds negative remainders back: note -1 gives 11, not -1.
std::size_t pc_of(std::int32_t note) noexcept { return static_cast<std::size_t>((note % 12 + 12) % 12); }

// The scale note nearest `note` within +-6 semitones of `around`; a later
// candidate wins only when clearly closer.
std::int32_t nearest_scale_note(float note, std::int32_t around, const std::array<bool, 12>& mask) noexcept {
    // With no note allowed by the mask the result is `around` itself.
    std::int32_t best = around;
    float best_dist = 1e9f;
    for (std::int32_t c = around - 6; c <= around + 6; ++c) {
        if (!mask[pc_of(c)]) continue;
        const float d = std::fabs(static_cast<float>(c) - note);
        // Candidates rise, so a tie keeps the lower one: 49 in C major lies 1 from both 48 and 50
        // and gives 48. The margin keeps rounding errors from deciding.
        if (d < best_dist - 1e-4f) {
            best = c;
            best_dist = d;
        }
    }
    return best;
}

// Picks a voice in order of least harm: the one already holding this note, a free and silent one,
// a free one still fading, and at last the one started longest ago.
void note_on(VocoderState& s, std::uint8_t note, std::uint8_t velocity) noexcept {
    ++s.voice_counter;
    CarrierVoice* pick = nullptr;
    for (CarrierVoice& v : s.voices)
        if (v.note == note) {
            pick = &v;
            break;
        }
    if (!pick)
        for (CarrierVoice& v : s.voices)
            if (v.note == 255 && v.level < 0.001f) {
                pick = &v;
                break;
            }
    if (!pick)
        for (CarrierVoice& v : s.voices)
            if (v.note == 255) {
                pick = &v;
                break;
            }
    if (!pick) {
        pick = &s.voices[0];
        for (CarrierVoice& v : s.voices)
            if (v.started < pick->started) pick = &v;
    }
    pick->note = note;
    // The counter grows with each note, so the smallest value marks the oldest voice when one has
    // to be stolen.
    pick->started = s.voice_counter;
    pick->target = static_cast<float>(note);
    if (pick->level < 0.001f) pick->pitch = pick->target;
    // Maps velocity to the upper half of the range: 127 gives 1.0 and 1 gives about 0.504.
    pick->gate = static_cast<float>(velocity) / 127.0f * 0.5f + 0.5f;
}

// The channel bits are masked off, so notes of all channels play the same voices.
void apply_event(VocoderState& s, const MidiEvent& e) noexcept {
    const std::uint8_t kind = e.status & 0xF0;
    // A note-on with velocity 0 falls through to the note-off branch, as MIDI defines it.
    if (kind == 0x90 && e.data2 > 0) {
        note_on(s, e.data1 & 0x7F, e.data2);
    } else if (kind == 0x80 || kind == 0x90) {
        for (CarrierVoice& v : s.voices)
            if (v.note == (e.data1 & 0x7F)) {
                // The voice is free for new notes from here on, but its level still fades out in
                // control.
                v.note = 255;
                v.gate = 0.0f;
            }
    } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
        // Controllers 120 and 123 both release the voices through the normal fade.
        for (CarrierVoice& v : s.voices) {
            v.note = 255;
            v.gate = 0.0f;
        }
    }
}

// The slow half of the process, run once per 16 frames. It sets voice targets and gates from the
// notes mode, moves levels and pitches toward them, starts or makes band redesigns, computes the
// band gains and publishes the readouts.
void control(VocoderState& s) noexcept {
    const VocoderSettings& o = s.settings;
    // The clock counts frames but moves in steps of 16, so the hold times measured with it are
    // that coarse.
    s.sample_clock += control_block;
    const bool midi = o.notes == 2;
    if (!midi) {
        std::int32_t base = s.current_note;
        float offset = 0.0f;
        bool active = s.note_active;
        if (o.notes == 0) {
            offset = s.glide_offset;
        } else if (o.notes == 1) {
            // Chord types below 3 keep a root that lies outside the scale.
            base = o.chord >= 3 ? nearest_scale_note(static_cast<float>(o.root), o.root, o.scale_mask) : o.root;
            active = true;
        }
        const ChordNotes chord = build_chord(base, o.chord, o.scale_mask);
        for (std::uint32_t k = 0; k < s.voices.size(); ++k) {
            CarrierVoice& v = s.voices[k];
            if (active && k < chord.count) {
                v.target = static_cast<float>(chord.notes[k]) + offset + 12.0f * static_cast<float>(o.octave);
                // A silent voice starts on its note instead of gliding in from the last one it
                // played. This has to be tested before the gate is set to 1.
                if (v.level < 0.001f && v.gate == 0.0f) v.pitch = v.target;
                v.gate = 1.0f;
            } else {
                v.gate = 0.0f;
            }
            v.note = 255;
        }
    }

    const VocoderCoefficients& co = s.coefficients;
    const std::uint32_t oscillators = co.oscillators;
    const std::array<float, 5>& ratios = co.ratios;
    const float glide = co.glide, up = co.up, down = midi ? co.down_midi : co.down;
    // In the other modes the octave is already part of the target; adding it here as well would
    // count it twice.
    const float midi_shift = midi ? 12.0f * static_cast<float>(o.octave) : 0.0f;
    std::uint32_t mask = 0;
    float lowest = 0.0f;
    bool any = false;
    float energy = 0.0f, loudest = 0.0f;
    for (CarrierVoice& v : s.voices) {
        v.level += (v.gate - v.level) * (v.level < v.gate ? up : down);
        // The exact 0 is what synth_carrier tests to skip the voice, and it ends the endless tail
        // of the exponential fade.
        if (v.gate == 0.0f && v.level < 1e-5f) {
            v.level = 0.0f;
            continue;
        }
        // MIDI notes jump to their pitch; the other modes glide.
        v.pitch = midi ? v.target : v.pitch + (v.target - v.pitch) * glide;
        const float p = v.pitch + midi_shift;
        const float hz = 440.0f * exp2_fixed((p - 69.0f) / 12.0f);
        // Cycles per frame. The cap below 0.5 keeps the two correction zones of blep apart and
        // lets a single subtraction wrap the phase.
        for (std::uint32_t k = 0; k < 5; ++k) v.increment[k] = std::min(hz * ratios[k] / s.sample_rate, 0.45f);
        if (v.gate > 0.0f) {
            // One bit per pitch class, taken from the target so that a glide does not light the
            // notes between. Voices that are fading out are left out.
            mask |= 1u << pc_of(static_cast<std::int32_t>(std::round(v.target + midi_shift)));
            if (!any || p < lowest) lowest = p;
            any = true;
        }
        energy += v.level * v.level;
        loudest = std::max(loudest, v.level);
    }
    // Evens out the loudness: three full voices of five oscillators give 1 / sqrt(15), about 0.26.
    // Energy counts as at least 1, or a lone fading voice would be raised again as it falls.
    // Moving 5% of the way per call avoids a step when the chord changes.
    s.normalization += (1.0f / std::sqrt(static_cast<float>(oscillators) * std::max(energy, 1.0f)) - s.normalization) * 0.05f;
    s.carrier_level = std::clamp(loudest, 0.0f, 1.0f);
    // At most 12 bits are set, so a float holds the mask exactly.
    s.pitch_mask = static_cast<float>(mask);
    s.lowest_pitch = any ? lowest : 0.0f;

    // With an equal count the bands can be redesigned while they sound. Another count makes
    // vocoder_process fade the bands out first.
    if (o.bands == s.designed_bands) {
        if (o.low_hz != s.designed_low || o.high_hz != s.designed_high || o.sharpness != s.designed_sharpness)
            vocoder_update_bands(s);
    } else {
        s.band_switch_pending = true;
    }
    if (std::fabs(s.current_formant - o.formant) > 1e-4f) {
        // In semitones per call: 0.02 at 48 kHz, where 3000 calls a second make 60 semitones a
        // second.
        const float step = 960.0f / s.sample_rate;
        s.current_formant += std::clamp(o.formant - s.current_formant, -step, step);
    }
    // While the formant slides, the bands are redesigned step by step to follow it.
    if (std::fabs(s.current_formant - s.designed_formant) > 1e-4f) vocoder_update_bands(s);

    const float floor_part = co.floor_part;
    for (std::uint32_t b = 0; b < s.band_count; b += 4) {  // (32 bands at most: whole fours)
        lanes4 env;
        // The floor limits how far a nearly silent carrier band can be raised and keeps the power
        // away from 0.
        for (std::uint32_t k = 0; k < 4; ++k) env[k] = std::max(s.band[b + k].carrier_env, 0.008f);
        const lanes4 shaped = pow_positive_lanes(env, o.clarity);
        for (std::uint32_t k = 0; k < 4 && b + k < s.band_count; ++k) {
            VocoderBand& band = s.band[b + k];
            // Clarity sets how much of the carrier's own spectrum is evened out. At 1 the gain
            // divides by the band's envelope; at 0 it divides by 0.08 in each band and leaves the
            // carrier's shape alone. An envelope of 0.08 gives the same gain at any clarity.
            band.gain = band.tilt * 2.2f * s.band_normalization / (shaped[k] * floor_part);
        }
    }

    // Slots 5, 6 and 8 are written by vocoder_process instead.
    DelayBank& rec = *s.taps.record;
    rec.set_readout(0, static_cast<float>(s.band_count));
    rec.set_readout(1, s.sung_note);
    rec.set_readout(2, s.lowest_pitch);
    rec.set_readout(3, s.pitch_mask);
    rec.set_readout(4, s.consonance);
    rec.set_readout(7, s.gate_level);

    if (++s.tap_counter >= s.tap_period) {
        s.tap_counter = 0;
        // A point always has 32 values, with zeros above the band count, so its width does not
        // change with the setting.
        for (std::uint32_t b = 0; b < 32; ++b) s.taps.push(0, b < s.band_count ? s.band[b].voice_env * s.gate_level : 0.0f);
        for (std::uint32_t b = 0; b < 32; ++b) {
            s.taps.push(1, b < s.band_count ? s.band[b].peak : 0.0f);
            // Restarted here, so each point shows the largest output since the point before it.
            s.band[b].peak = 0.0f;
        }
    }
}

// Chooses the root for a chord that contains the sung note. Each triad of the scale that holds the
// note is scored by its degree and by the notes it shares with the sounding chord, and the best
// root is placed near the root setting.
void harmony_root(VocoderState& s, std::int32_t snapped) noexcept {
    const VocoderSettings& o = s.settings;
    const std::size_t pc = pc_of(snapped);
    const ChordNotes current = build_chord(s.current_note, 3, o.scale_mask);
    bool in_current = false;
    for (std::uint32_t k = 0; k < current.count; ++k) in_current |= pc_of(current.notes[k]) == pc;
    const float held = static_cast<float>(s.sample_clock - s.note_started) * 1000.0f / s.sample_rate;
    const float since = static_cast<float>(s.sample_clock - s.last_change) * 1000.0f / s.sample_rate;
    // A sounding chord stays while it contains the note, while the note is younger than 140 ms or
    // while the last change is under 450 ms old. A note refused for its age gets another chance at
    // the next estimate. The first note passes at once.
    if (s.note_active && (in_current || held < 140.0f || since < 450.0f)) return;

    std::int32_t degrees[12];
    std::uint32_t count = 0;
    // Listed upward from the key, so the index is the scale degree that the weights refer to.
    for (std::uint32_t k = 0; k < 12; ++k)
        if (o.scale_mask[(o.key + k) % 12]) degrees[count++] = static_cast<std::int32_t>((o.key + k) % 12);
    std::int32_t root_pc = static_cast<std::int32_t>(pc);
    // For scales with fewer or more notes the sung pitch class itself becomes the root.
    if (count >= 5 && count <= 8) {
        constexpr float weight[8] = {1.0f, 0.5f, 0.55f, 0.8f, 0.8f, 0.7f, 0.5f, 0.4f};
        float best = -1.0f;
        for (std::uint32_t i = 0; i < count; ++i) {
            const ChordNotes triad = build_chord(degrees[i], 3, o.scale_mask);
            bool contains = false;
            for (std::uint32_t k = 0; k < triad.count; ++k) contains |= pc_of(triad.notes[k]) == pc;
            if (!contains) continue;
            // Outer notes 6 semitones apart mean a diminished triad, which wins only when little
            // else fits.
            float score = triad.notes[2] - triad.notes[0] == 6 ? 0.1f : weight[std::min<std::uint32_t>(i, 7)];
            // Favours smooth changes. After C major, a sung D gives G major 0.8 + 0.05 for the
            // shared G, against 0.5 for D minor and 0.1 for the triad on B.
            if (s.note_active)
                for (std::uint32_t k = 0; k < triad.count; ++k)
                    for (std::uint32_t j = 0; j < current.count; ++j)
                        if (pc_of(triad.notes[k]) == pc_of(current.notes[j])) {
                            score += 0.05f;
                            break;
                        }
            // On equal scores the lower degree stays.
            if (score > best) {
                best = score;
                root_pc = degrees[i];
            }
        }
    }
    // Twelve notes in a row hold each pitch class exactly once: a root of 48 searches 43 to 54 and
    // finds G at 43.
    for (std::int32_t n = o.root - 5; n <= o.root + 6; ++n)
        if (static_cast<std::int32_t>(pc_of(n)) == root_pc) {
            s.current_note = n;
            break;
        }
    s.note_active = true;
    s.last_change = s.sample_clock;
}

// Runs when the tracker has a new result. It turns the period into a note number and, in modes 0
// and 3, decides whether the played note moves.
void pitch_estimate(VocoderState& s) noexcept {
    const VocoderSettings& o = s.settings;
    const PitchTracker& t = s.tracker;
    const float f = t.locked && t.period > 0.0f ? t.analysis_rate / t.period : 0.0f;
    if (!(f > 0.0f)) {
        // Only the sung note is dropped: current_note and note_active stay, so the chord sounds on
        // through unvoiced passages.
        s.sung_note = 0.0f;
        return;
    }
    s.sung_note = 12.0f * log2_fixed(f / 440.0f) + 69.0f;
    const std::int32_t snapped =
        nearest_scale_note(s.sung_note, static_cast<std::int32_t>(std::round(s.sung_note)), o.scale_mask);
    // Restarts the hold time, which therefore counts from the moment the voice reached this scale
    // note.
    if (snapped != s.snapped_note) {
        s.snapped_note = snapped;
        s.note_started = s.sample_clock;
    }
    if (o.notes == 3) {
        s.glide_offset = 0.0f;
        harmony_root(s, snapped);
    } else if (o.notes == 0) {
        const float held = static_cast<float>(s.sample_clock - s.note_started) * 1000.0f / s.sample_rate;
        bool change = !s.note_active;
        if (s.note_active && snapped != s.current_note) {
            // Leaps of 9 semitones or more must last longer before they are believed.
            const float needed = std::abs(snapped - s.current_note) >= 9 ? 120.0f : 45.0f;
            // The new note must also be nearer by 0.2 semitones, so a voice between two notes does
            // not flip back and forth: from 69 to 70 it has to pass 69.6.
            change = held >= needed && std::fabs(s.sung_note - static_cast<float>(s.current_note)) >
                                           std::fabs(s.sung_note - static_cast<float>(snapped)) + 0.2f;
        }
        if (change) {
            s.current_note = snapped;
            s.note_active = true;
            s.last_change = s.sample_clock;
        }
        // With snap 1 the offset is 0; with snap 0 the carrier takes the full deviation, so 69.3
        // sung over note 69 adds 0.3.
        s.glide_offset = (1.0f - o.snap) * (s.sung_note - static_cast<float>(s.current_note));
    }
}

// Rounds off the saw's jump over one increment on either side of the wrap. The value runs from 0
// up to 1 just before the wrap and from -1 back to 0 after it; taken from the saw, it makes both
// sides meet at 0.
float blep(float p, float i) noexcept {
    if (p < i) {
        const float t = p / i;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - i) {
        const float t = (p - 1.0f) / i;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

float saw(float p, float i) noexcept { return 2.0f * p - 1.0f - blep(p, i); }

// Waves 1 and 2 are the difference of two saws, a pulse without an offset. Half a cycle apart they
// make a square of -0.5 and 0.5, and a tenth apart a narrow pulse of -0.17 and 1.53. Other values
// give a plain saw.
float oscillator(std::uint32_t wave, float p, float i) noexcept {
    if (wave == 1 || wave == 2) {
        float q = p + (wave == 1 ? 0.5f : 0.1f);
        if (q >= 1.0f) q -= 1.0f;
        return (saw(p, i) - saw(q, i)) * (wave == 1 ? 0.5f : 0.85f);
    }
    return saw(p, i);
}

float synth_carrier(VocoderState& s) noexcept {
    const std::uint32_t wave = s.settings.wave;
    // Has to agree with the count in vocoder_update_coefficients, from which the detune ratios and
    // the normalization come.
    const std::uint32_t n = wave == 3 ? 5 : (s.settings.detune > 0.01f ? 3 : 1);
    float sum = 0.0f;
    for (CarrierVoice& v : s.voices) {
        if (v.level == 0.0f) continue;
        float voice = 0.0f;
        for (std::uint32_t k = 0; k < n; ++k) {
            float& p = v.phase[k];
            voice += oscillator(wave, p, v.increment[k]);
            p += v.increment[k];
            if (p >= 1.0f) p -= 1.0f;
        }
        sum += voice * v.level;
    }
    return sum * s.normalization * 0.4f;
}

}  // namespace

// Derives what depends only on settings and sample rate, so the audio loop needs no powers or
// exponentials for it.
void vocoder_update_coefficients(VocoderState& s) noexcept {
    const VocoderSettings& o = s.settings;
    VocoderCoefficients& co = s.coefficients;
    const float rate = s.sample_rate;
    co.gate_open = one_pole_coeff(0.002f, rate);
    co.gate_close = one_pole_coeff(0.08f, rate);
    co.c5 = one_pole_coeff(0.005f, rate);
    co.c10 = one_pole_coeff(0.01f, rate);
    co.fade = one_pole_coeff(0.0015f, rate);
    co.c40 = one_pole_coeff(0.04f, rate);
    co.c15 = one_pole_coeff(0.015f, rate);
    // An amplitude: -60 dB gives 0.001.
    co.gate_threshold = pow_fixed(10.0f, o.gate_db / 20.0f);

    co.oscillators = o.wave == 3 ? 5 : (o.detune > 0.01f ? 3 : 1);
    // In cents to either side of the note: a detune of 0.3 gives 19.2 for wave 3 and 6.6 for the
    // others.
    const float spread = o.wave == 3 ? o.detune * 44.0f + 6.0f : o.detune * 22.0f;
    co.ratios = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Spreads the oscillators evenly from -spread to +spread, so five of them at 19.2 lie at
    // -19.2, -9.6, 0, 9.6 and 19.2 cents. A single one is left out, since count - 1 would divide
    // by 0.
    if (co.oscillators > 1)
        for (std::uint32_t k = 0; k < co.oscillators; ++k)
            co.ratios[k] =
                exp2_fixed((2.0f * static_cast<float>(k) / static_cast<float>(co.oscillators - 1) - 1.0f) * spread / 1200.0f);
    // The coefficients below are applied once per control call, so they need its rate: 3000 Hz at
    // 48 kHz.
    const float c_rate = rate / static_cast<float>(control_block);
    co.glide = one_pole_coeff(std::max(o.glide_ms, 0.01f) * 0.001f, c_rate);
    co.up = one_pole_coeff(0.004f, c_rate);
    co.down_midi = one_pole_coeff(0.03f, c_rate);
    co.down = one_pole_coeff(0.12f, c_rate);
    co.floor_part = pow_fixed(0.08f, 1.0f - o.clarity);
}

void vocoder_process(VocoderState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const VocoderSettings& o = s.settings;
    const std::size_t frames = std::min(left.size(), right.size());
    const bool side = o.carrier_sidechain && ctx.sidechain.has_value();
    s.taps.set_readout(8, side ? 1.0f : 0.0f);
    std::size_t side_frames = 0;
    if (side) side_frames = std::min(ctx.sidechain->first.size(), ctx.sidechain->second.size());

    const VocoderCoefficients& co = s.coefficients;
    const float gate_open = co.gate_open, gate_close = co.gate_close, gate_threshold = co.gate_threshold;
    const float c5 = co.c5, c10 = co.c10, fade = co.fade, c40 = co.c40, c15 = co.c15;

    std::size_t next_event = 0;
    const auto events = ctx.events;
    for (std::size_t m = 0; m < frames; ++m) {
        // Events must come sorted by offset, since the loop stops at the first later one. They are
        // applied before control, so a note on a control frame is heard at once and others wait up
        // to 15 frames.
        if (o.notes == 2)
            while (next_event < events.size() && events[next_event].offset <= m) apply_event(s, events[next_event++]);
        // The counter carries over between calls, so the control rhythm does not depend on the
        // block length.
        if (s.control_counter == 0) control(s);
        s.control_counter = (s.control_counter + 1) % control_block;

        const float in_l = left[m], in_r = right[m];
        const float x = (in_l + in_r) * 0.5f - s.dither;
        // The sign flips each frame, which places the dither at half the sample rate.
        s.dither = -s.dither;

        if (pitch_tracker_push(s.tracker, x)) pitch_estimate(s);

        const float h = s.detect_high.process(x), l = s.detect_low.process(x);
        s.env_high += (std::fabs(h) - s.env_high) * c5;
        s.env_low += (std::fabs(l) - s.env_low) * c5;
        // Compares high with low content: equal envelopes give 0.5, and a high one under a third
        // of the low one gives 0. The small term avoids 0 / 0 in silence.
        const float ratio = std::clamp((3.0f * s.env_high - s.env_low) / (s.env_low + 3.0f * s.env_high + 1e-6f), 0.0f, 1.0f);
        s.consonance += (ratio - s.consonance) * c5;
        s.power += (x * x - s.power) * c10;

        // Freeze holds the gate open, since the held vowel must sound without input.
        const float open = (o.freeze || std::sqrt(s.power) > gate_threshold) ? 1.0f : 0.0f;
        s.gate_level = flush_denormal(s.gate_level + (open - s.gate_level) * (open > s.gate_level ? gate_open : gate_close));

        float c, level;
        // If the sidechain is shorter than the block, the oscillators fill the rest.
        if (side && m < side_frames) {
            c = (ctx.sidechain->first[m] + ctx.sidechain->second[m]) * 0.5f;
            level = 1.0f;
        } else {
            c = synth_carrier(s);
            level = s.carrier_level;
        }

        // A xorshift generator that reaches 0 stays there, so noise_state has to start non-zero.
        std::uint32_t& ns = s.noise_state;
        ns ^= ns << 13;
        ns ^= ns >> 17;
        ns ^= ns << 5;
        const float w = static_cast<float>(ns >> 8) * 0x1p-23f - 1.0f;
        const float e = s.consonance * o.consonants * 0.7f;
        // Consonants trade carrier for noise. With consonance 1, consonants 0.6 and noise 0.04, e
        // is 0.42, the noise gets 0.44 and the carrier about 0.56. The level factor silences the
        // noise when no voice sounds.
        const float excitation = level * (e + 0.5f * o.noise) * w + (1.0f - e) * (1.0f - o.noise) * c + s.dither;

        const std::size_t count = s.band_count;
        float voice[32], carrier[32];
        // Under freeze the voice envelopes keep their last values while the carrier goes on.
        if (!o.freeze) {
            std::fill_n(voice, count, x);
            s.analysis.run(voice, count);
        }
        std::fill_n(carrier, count, excitation);
        s.synthesis.run(carrier, count);
        float sum_l = 0.0f, sum_r = 0.0f;
        // The envelopes and the all-passes take values below 1e-20 as 0 as
        // they are written: fed from the dither's tiny remains, they would
        // otherwise carry them into the vocoded product.
        for (std::uint32_t b = 0; b < count; ++b) {
            VocoderBand& band = s.band[b];
            if (!o.freeze) {
                const float y = std::fabs(voice[b]);
                band.voice_env = flush_denormal(band.voice_env + (y - band.voice_env) *
                                                                     (y > band.voice_env ? s.attack_coeff : s.release_coeff));
            }
            const float z = carrier[b];
            const float az = std::fabs(z);
            // Rises at once and falls slowly, so the gain that divides by it does not swing with
            // each cycle of the carrier.
            band.carrier_env = flush_denormal(az > band.carrier_env ? az : band.carrier_env + (az - band.carrier_env) * c40);
            const float out = z * band.voice_env * band.gain;
            band.peak = std::max(band.peak, std::fabs(out));
            sum_l += out * band.left;
            sum_r += out * band.right;
        }
        for (std::size_t k = 0; k < 5; ++k) {
            sum_l = s.allpass[k].process(sum_l);
            sum_r = s.allpass[5 + k].process(sum_r);
            flush_denormal(s.allpass[k]);
            flush_denormal(s.allpass[5 + k]);
        }

        s.band_fade += ((s.band_switch_pending ? 0.0f : 1.0f) - s.band_fade) * fade;
        // Waits until the bands are practically silent, so the swap of filters makes no click. The
        // old states belong to other bands and are cleared before the redesign; the fade then runs
        // back up. The dry part is not faded.
        if (s.band_fade < 0.001f && s.band_switch_pending) {
            s.analysis.clear();
            s.synthesis.clear();
            for (VocoderBand& band : s.band) {
                band.voice_env = band.carrier_env = band.peak = 0.0f;
            }
            vocoder_update_bands(s);
            s.band_switch_pending = false;
        }

        s.mix_now += (o.mix - s.mix_now) * c15;
        s.gain_now += (o.output_gain - s.gain_now) * c15;
        // The gate and the fade act on the vocoded part alone; the dry voice passes a closed gate.
        const float wet = s.band_fade * s.gate_level * s.mix_now;
        left[m] = (sum_l * wet + in_l * (1.0f - s.mix_now)) * s.gain_now;
        right[m] = (sum_r * wet + in_r * (1.0f - s.mix_now)) * s.gain_now;

        s.input_peak = std::max(s.input_peak, std::fabs(x));
        s.output_peak = std::max({s.output_peak, std::fabs(left[m]), std::fabs(right[m])});
        // The band filters every 16 frames: their poles keep them from
        // falling into denormals within that (a bank with a band whose poles
        // do not flushes every frame itself).
        if (s.control_counter == 0) {
            s.analysis.flush(s.band_count);
            s.synthesis.flush(s.band_count);
        }
    }

    flush_denormal(s.detect_high);
    flush_denormal(s.detect_low);
    for (BiquadSection& a : s.allpass) flush_denormal(a);
    DelayBank& rec = *s.taps.record;
    // Merged with the value in the slot, so a quiet block does not wipe out an earlier peak.
    rec.set_readout(5, std::max(rec.readout(5), s.input_peak));
    rec.set_readout(6, std::max(rec.readout(6), s.output_peak));
    s.input_peak = s.output_peak = 0.0f;
}

}  // namespace quelvor
