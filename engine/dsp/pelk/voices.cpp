// Key mapping and the sixteen voices of the slicer engine. [audio-thread]
// Fixed tables only: nothing here allocates, locks or frees.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/pelk/engine.h"
#include "services/samples/packed_samples.h"

namespace quelvor {

namespace {

long round_enum(double v) { return std::lround(v); }  // half away from zero

// Stutter length in beats, indexed by the stutter parameter; 0 is off, and the last two are
// triplet lengths.
constexpr double k_stutter_beats[6] = {0.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0};

// The two reversals cancel out: a reversed cut plays forwards while the global reverse is on.
bool plays_backwards(double reverse, const PlaySlice& s) { return (reverse > 0.5) != s.rev; }

// `end` is exclusive, so backward playing starts one sample before it.
double restart_of(double reverse, const PlaySlice& s) { return plays_backwards(reverse, s) ? s.end - 1.0 : s.start; }

}  // namespace

// A result guarantees an attached recording and a slice index below slice_count_; note_on relies
// on both without checking again.
std::optional<ResolvedKey> PelkEngine::resolve_key(std::uint8_t note) const {
    if (slice_count_ == 0 || !attached_) return std::nullopt;
    // 1 makes every note a pad and 2 makes every note a key. Other values split the keyboard, with
    // pads below the split note.
    const long k = round_enum(param(pk_keymap));
    bool pad_mode;
    if (k == 1)
        pad_mode = true;
    else if (k == 2)
        pad_mode = false;
    else
        pad_mode = note < std::clamp(round_enum(param(pk_split)), 0L, 255L);
    const bool lock = param(pk_pitch_lock) > 0.5;
    ResolvedKey r;
    float offset = 0.0f;
    if (pad_mode) {
        if (note < 36) return std::nullopt;
        r.slice = note - 36u;
        if (r.slice >= slice_count_) return std::nullopt;
        const PlaySlice& s = slices_[r.slice];
        // On a pad the lock moves the cut to the nearest semitone: a sung pitch of 62.3 gives an
        // offset of -0.3.
        if (lock && s.has_pitch != 0) offset = std::round(s.pitch) - s.pitch;
        r.pad = true;
    } else {
        // Clamped so that a selection past the end of the list still lands on a cut; slice_count_
        // is at least 1 here.
        r.slice = std::min(selected_, slice_count_ - 1);
        const PlaySlice& s = slices_[r.slice];
        // With the lock, the played note is what sounds: note 64 on a cut sung at 62.3 shifts it
        // by 1.7 semitones. Without it the shift counts from the root, so a root of 60 gives 4.
        const float reference = lock && s.has_pitch != 0 ? s.pitch : static_cast<float>(param(pk_root));
        offset = static_cast<float>(note) - reference;
    }
    r.semitones = static_cast<float>(param(pk_transpose)) + offset + slices_[r.slice].tune;
    return r;
}

// Gives output samples: index 2 at 120 BPM and 48 kHz is 0.25 * 0.5 s * 48000 = 6000. The tempo
// floor of 20 prevents a division by 0.
double PelkEngine::stutter_period(double tempo) const {
    const long i = std::min(round_enum(param(pk_stutter)), 5L);
    const double beats = i <= 0 ? 0.0 : k_stutter_beats[i];
    return beats * 60.0 / std::max(tempo, 20.0) * rate_;
}

// The channel bits are masked off, so all channels play alike. As MIDI has it, a note-on with
// velocity 0 is a note-off.
void PelkEngine::apply_midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0x80 || (kind == 0x90 && d2 == 0)) {
        note_off(d1);
    } else if (kind == 0x90) {
        note_on(d1, d2);
    } else if (kind == 0xB0 && (d1 == 120 || d1 == 123)) {
        for (PelkVoice& v : voices_) {
            if (v.state == 0) continue;
            if (d1 == 120) {
                // Any choke value below 1 starts the fast fade in render_voice. The min keeps a
                // fade already under way from jumping back up.
                v.choke = std::min(v.choke, 0.999f);
            } else {
                v.state = 2;
                v.held = false;
            }
        }
        // Otherwise a later mono note-off could bring back a key that this message has let go.
        held_count_ = 0;
    }
}

void PelkEngine::note_on(std::uint8_t note, std::uint8_t velocity) {
    const auto key = resolve_key(note);
    if (!key) return;
    // With a split keyboard, the last pad struck chooses the cut that the keys play.
    if (round_enum(param(pk_keymap)) == 0 && key->pad) selected_ = key->slice;
    const std::uint64_t serial = ++note_serial_;
    const double rec_rate = attached_->audio.sample_rate;
    // Recording samples per output sample: an octave up from 44.1 kHz at 48 kHz is 2 * 0.91875 =
    // 1.8375.
    const double rate = std::exp2(key->semitones / 12.0) * (rec_rate / rate_);
    const float v = static_cast<float>(velocity) / 127.0f;
    const auto c = static_cast<float>(param(pk_velocity));
    // Blends between a fixed gain of 1 at c = 0 and the velocity curve v^1.5 at c = 1, where
    // velocity 64 gives about 0.36.
    const float vel_gain = c * v * std::sqrt(v) + 1.0f - c;
    const double period = stutter_period(last_tempo_);
    const bool glide = param(pk_glide_ms) > 0.5;
    const double reverse = param(pk_reverse);
    const PlaySlice& s = slices_[key->slice];

    if (param(pk_mono) > 0.5) {
        if (held_count_ < held_keys_.size()) held_keys_[held_count_++] = note;
        for (PelkVoice& lv : voices_) {
            // Only a voice that is neither releasing nor choked is taken over. It keeps its
            // envelope, so the new note joins on without a fresh attack; with no such voice a new
            // one starts below.
            if (lv.state != 1 || lv.choke < 1.0f) continue;
            lv.note = note;
            lv.target_rate = rate;
            if (!glide) lv.rate = rate;
            lv.held = true;
            lv.pad = key->pad;
            lv.velocity_gain = vel_gain;
            lv.serial = serial;
            // A key on the same cut changes only the pitch and plays on from where it is; a pad or
            // another cut starts from the beginning.
            if (lv.slice != key->slice || key->pad) {
                lv.slice = key->slice;
                lv.position = restart_of(reverse, s);
                lv.stutter_countdown = period;
            }
            meters_->set_readout(4, static_cast<float>(key->slice));
            return;
        }
    } else {
        for (PelkVoice& bv : voices_)
            if (bv.state != 0 && bv.note == note) bv.choke = std::min(bv.choke, 0.999f);
    }

    // Order of choice: a free voice, then the oldest releasing one, then the oldest of all. A
    // lower serial is older.
    PelkVoice* target = nullptr;
    for (PelkVoice& fv : voices_)
        if (fv.state == 0) {
            target = &fv;
            break;
        }
    if (target == nullptr) {
        for (PelkVoice& rv : voices_)
            if (rv.state == 2 && (target == nullptr || rv.serial < target->serial)) target = &rv;
    }
    if (target == nullptr) {
        for (PelkVoice& pv : voices_)
            if (target == nullptr || pv.serial < target->serial) target = &pv;
    }
    // The glide begins at the newest sounding voice's current rate, even in mid-glide. This is
    // read before the target is overwritten, since the target can be that same voice.
    double start_rate = rate;
    if (glide) {
        const PelkVoice* newest = nullptr;
        for (const PelkVoice& bv : voices_)
            if (bv.state != 0 && (newest == nullptr || bv.serial > newest->serial)) newest = &bv;
        if (newest != nullptr) start_rate = newest->rate;
    }
    const double w = param(pk_width);
    // Even notes go left and odd ones right, by 0.3 to 1.0 of the width. Note 36 at width 1 gives
    // side -0.417 and gains of about 1.27 left and 0.63 right; width 0 gives 1 on both sides.
    const double side = (static_cast<double>(note % 7) / 6.0 * 0.7 + 0.3) * ((note % 2) != 0 ? w : -w);
    const double angle = (std::clamp(side, -1.0, 1.0) + 1.0) * std::numbers::pi / 4.0;

    PelkVoice& nv = *target;
    nv.slice = key->slice;
    nv.position = restart_of(reverse, s);
    nv.rate = start_rate;
    nv.target_rate = rate;
    nv.pan_left = static_cast<float>(std::numbers::sqrt2 * std::cos(angle));
    nv.pan_right = static_cast<float>(std::numbers::sqrt2 * std::sin(angle));
    nv.serial = serial;
    nv.stutter_countdown = period;
    nv.envelope = 0.0f;
    nv.velocity_gain = vel_gain;
    nv.choke = 1.0f;
    nv.note = note;
    nv.state = 1;
    nv.held = true;
    nv.pad = key->pad;
    meters_->set_readout(4, static_cast<float>(key->slice));
}

void PelkEngine::note_off(std::uint8_t note) {
    if (param(pk_mono) > 0.5) {
        for (std::size_t i = 0; i < held_count_; ++i)
            if (held_keys_[i] == note) {
                std::copy(held_keys_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          held_keys_.begin() + static_cast<std::ptrdiff_t>(held_count_),
                          held_keys_.begin() + static_cast<std::ptrdiff_t>(i));
                --held_count_;
                break;
            }
        // The last key in the list is the one pressed most recently. If the released note was
        // sounding, its voice moves to that key and the early return keeps it from being released.
        if (held_count_ > 0) {
            const std::uint8_t k = held_keys_[held_count_ - 1];
            PelkVoice* playing = nullptr;
            for (PelkVoice& v : voices_)
                if (v.state == 1 && v.note == note) {
                    playing = &v;
                    break;
                }
            const auto key = playing != nullptr ? resolve_key(k) : std::nullopt;
            if (playing != nullptr && key) {
                const double rate = std::exp2(key->semitones / 12.0) * (attached_->audio.sample_rate / rate_);
                playing->note = k;
                playing->target_rate = rate;
                if (!(param(pk_glide_ms) > 0.5)) playing->rate = rate;
                if (playing->slice != key->slice) playing->slice = key->slice;
                return;
            }
        }
    }
    // A one-shot cut plays on to its end after the key is up. Clearing `held` still stops looping
    // and stutter.
    const bool one_shot = round_enum(param(pk_play)) == 1;
    for (PelkVoice& v : voices_) {
        if (v.state == 0 || v.note != note) continue;
        v.held = false;
        if (!one_shot) v.state = 2;
    }
}

void PelkEngine::render_span(std::size_t first, std::size_t count, double tempo) {
    if (count == 0) return;
    // Cleared before the check for a recording, so the span is silent rather than stale when none
    // is attached.
    std::fill_n(scratch_l_.begin() + static_cast<std::ptrdiff_t>(first), count, 0.0f);
    std::fill_n(scratch_r_.begin() + static_cast<std::ptrdiff_t>(first), count, 0.0f);
    if (!attached_) return;
    for (PelkVoice& v : voices_)
        if (v.state != 0) render_voice(v, first, count, tempo);
}

// Adds one voice to the scratch buffers. State 1 is sounding, 2 releasing and 0 free; a voice
// frees itself when its envelope, choke or cut runs out. The caller has checked that a recording
// is attached.
void PelkEngine::render_voice(PelkVoice& v, std::size_t first, std::size_t count, double tempo) {
    const double r = rate_;
    const float attack_step = 1.0f / static_cast<float>(std::max(param(pk_attack_ms) * 0.001 * r, 1.0));
    // After the release time the envelope is down to e^-6.9, about 0.001 of its start. The voice
    // is freed at 0.0001, roughly a third later if it started from 1.
    const auto release = static_cast<float>(std::exp(-6.9 / std::max(param(pk_release_ms) * 0.001 * r, 1.0)));
    const double glide_ms = param(pk_glide_ms);
    const bool glide = glide_ms > 0.5;
    // The time constant is a quarter of the glide time, so about 2% of the rate difference (e^-4)
    // is left when that time is up.
    const double g = glide ? std::exp(-1.0 / (glide_ms * 0.001 * r * 0.25)) : 0.0;
    const double fade_in = 0.0015 * r, fade_out = 0.004 * r;
    const auto choke_step = static_cast<float>(1.0 / (0.004 * r));
    const double period = stutter_period(tempo);
    const bool loop = round_enum(param(pk_play)) == 2;
    const double reverse = param(pk_reverse);

    // The cut list can be shorter than when the voice started, so the stored index is clamped.
    const std::size_t index = std::min<std::size_t>(v.slice, slice_count_ - 1);
    const PlaySlice& s = slices_[index];
    const bool back = plays_backwards(reverse, s);
    const double restart = back ? s.end - 1.0 : s.start;
    const PackedSamples& audio = attached_->audio;
    const std::uint64_t right_channel = audio.channels > 1 ? 1 : 0;
    float* out_l = scratch_l_.data() + first;
    float* out_r = scratch_r_.data() + first;
    float peak = 0.0f;

    for (std::size_t i = 0; i < count; ++i) {
        if (v.state == 1) {
            v.envelope = std::min(v.envelope + attack_step, 1.0f);
        } else {
            v.envelope *= release;
            if (v.envelope < 0.0001f) {
                v.state = 0;
                break;
            }
        }
        if (v.choke < 1.0f) {
            v.choke -= choke_step;
            if (v.choke <= 0.0f) {
                v.state = 0;
                break;
            }
        }
        // Dividing by the rate turns recording samples into output samples, so the fades last
        // equally long at any pitch: 4410 samples at rate 2 are 2205.
        const double remaining = (back ? v.position - s.start : s.end - v.position) / v.rate;
        if (remaining <= 0.0) {
            // Looping needs a held key. An empty cut ends its voice instead of restarting at every
            // sample.
            if (loop && v.held && s.end > s.start) {
                v.position = restart;
                continue;
            }
            v.state = 0;
            break;
        }
        // `elapsed` is 0 again after every restart, so start, loop and stutter all fade in from
        // silence. The smaller of the two ratios wins, so a very short cut may never reach full
        // level.
        const double elapsed = (back ? restart - v.position : v.position - restart) / v.rate;
        auto fade = static_cast<float>(std::clamp(std::min(elapsed / fade_in, remaining / fade_out), 0.0, 1.0));
        if (period > 0.0 && v.held) {
            v.stutter_countdown -= 1.0;
            if (v.stutter_countdown < fade_out)
                fade *= static_cast<float>(std::max(v.stutter_countdown / fade_out, 0.0));
            if (v.stutter_countdown <= 0.0) {
                // Adding the period instead of assigning it keeps the fraction left over, so
                // repeats of, say, 5538.46 samples don't drift from the tempo.
                v.stutter_countdown += period;
                v.position = restart;
            }
        }
        const float gain = v.envelope * fade * v.velocity_gain * std::min(v.choke, 1.0f) * s.gain;
        const float xl = read_pcm_cubic_fast(audio, 0, v.position);
        const float xr = right_channel != 0 ? read_pcm_cubic_fast(audio, 1, v.position) : xl;
        out_l[i] += gain * xl * v.pan_left;
        out_r[i] += gain * xr * v.pan_right;
        peak = std::max(peak, gain * std::max(std::fabs(xl), std::fabs(xr)));
        v.position += back ? -v.rate : v.rate;
        v.rate = glide ? (v.rate - v.target_rate) * g + v.target_rate : v.target_rate;
    }
    // Taking the maximum keeps the loudest peak when several voices play one cut. Only the first
    // 40 cuts have a readout.
    if (index < 40) meters_->set_readout(8 + index, std::max(meters_->readout(8 + index), peak));
}

}  // namespace quelvor
