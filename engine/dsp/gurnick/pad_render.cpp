// The pad render: every active voice of a pad from the kit's samples, then
// the pad's chain (EQ, compressor, transient shaper, saturation), into the
// chunk's output and the room send.
// [audio-thread] No lock, no allocation, no free.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/gurnick/sampler.h"

namespace quelvor {

namespace {

constexpr float k_pi = 3.14159265f;

// Turns a length in frames into a count without an out-of-range cast. The negated test also
// catches NaN, so NaN, zero and negatives all give 0, while infinity and anything from 4294967295
// up give the largest count. A fraction is cut: 47.9 gives 47.
std::uint32_t saturate_frames(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// Maps one driven sample through the chosen curve; an unknown type falls back to plain tanh. All
// curves send 0 to 0: in case 1 the constant is tanh(0.25), which takes back the offset's own
// output. Case 2 treats the signs differently, so 1 gives 0.5 but -1 gives -0.625. Such lopsided
// curves shift the mean level, which is why run_pad_chain follows types 1 and 2 with a DC blocker.
float shape(std::uint8_t type, float v) {
    switch (type) {
        case 1: return std::tanh(v + 0.25f) - 0.24491866f;
        case 2: return v >= 0.0f ? v / (1.0f + v) : v / (1.0f + 0.6f * std::abs(v));
        case 3: return std::clamp(v, -1.0f, 1.0f);
        default: return std::tanh(v);
    }
}

// Trapezoidal state-variable filter step; returns (low-pass, high-pass).
inline void svf(float e, float g, float k, float& s1, float& s2, float& lp, float& hp) {
    // Solving the implicit step with this one division avoids a feedback delay. It needs g and k
    // to be non-negative so that the denominator stays at least 1.
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1, a3 = g * a2;
    const float z3 = e - s2;
    const float z1 = a1 * s1 + a2 * z3;
    const float z2 = s2 + a2 * s1 + a3 * z3;
    // The states are updated only after z1 and z2 are both known, since each depends on the old
    // pair. The tiny constant keeps a decaying state from sinking into denormal numbers, which are
    // slow on many processors.
    s1 = 2.0f * z1 - s1 + 1e-20f;
    s2 = 2.0f * z2 - s2 + 1e-20f;
    lp = z2;
    hp = e - k * z1 - z2;
}

// Both states must be tiny before either is cleared. In a ringing filter one state passes through
// zero while the other still holds the energy, so testing them singly would disturb the sound.
void flush_pair(float* s) {
    if (std::abs(s[0]) < 1e-18f && std::abs(s[1]) < 1e-18f) s[0] = s[1] = 0.0f;
}

// Each filter keeps four floats: the left channel's pair, then the right channel's. Both render
// paths call this once at the end of the chunk.
void flush_voice_filters(PadVoice& v) {
    flush_pair(v.lp_state);
    flush_pair(v.lp_state + 2);
    flush_pair(v.hp_state);
    flush_pair(v.hp_state + 2);
}

// One frame of the voice's attack, hold, decay and release.
inline void step_envelope(PadVoice& v, std::uint32_t attack, std::uint32_t hold, float decay, float release) noexcept {
    switch (v.stage) {
        case 0:
            // The ramp starts from 0 and reaches 1 on the frame that leaves the stage. With attack
            // 4 the frames are 0, 0.25, 0.5, 0.75, then 1; with attack 0 the first frame is
            // already 1.
            if (attack > 0 && v.stage_timer < attack) {
                v.level = static_cast<float>(v.stage_timer) / static_cast<float>(attack);
                ++v.stage_timer;
            } else {
                v.level = 1.0f;
                v.stage_timer = 0;
                v.stage = 1;
            }
            break;
        case 1:
            v.level = 1.0f;
            // A decay factor of 1 means no decay, so the voice stays in this stage at full level
            // however long the hold is. Otherwise the frame that changes stage still sounds at
            // full level and the first decayed level comes on the next one.
            if (v.stage_timer >= hold && decay < 1.0f) {
                v.stage = 2;
                v.stage_timer = 0;
            } else {
                ++v.stage_timer;
            }
            break;
        // There is no sustain level: the decay keeps multiplying towards zero, and the callers end
        // the voice once the level drops under 0.0001.
        case 2: v.level *= decay; break;
        default: v.level *= release; break;
    }
}

// out[j] += (a * (pcm[j] * scale)) * g, four frames at a time.
void add_pcm(float* out, const std::int16_t* pcm, float scale, float a, float g, std::size_t n) noexcept {
    typedef std::int16_t pcm4 __attribute__((vector_size(8)));
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        pcm4 p;
        lanes4 o;
        // The copies through memcpy allow any alignment of the two pointers, which start at
        // arbitrary frames of the sample and the chunk.
        __builtin_memcpy(&p, pcm + j, sizeof p);
        __builtin_memcpy(&o, out + j, sizeof o);
        // Each value into both halves of a 32-bit lane, then shifted down with
        // its sign: the baseline target's widening of 16-bit integers.
        typedef std::int16_t pcm8 __attribute__((vector_size(16)));
        typedef std::int32_t int4 __attribute__((vector_size(16)));
        const pcm8 twice = __builtin_shufflevector(p, p, 0, 0, 1, 1, 2, 2, 3, 3);
        int4 wide;
        __builtin_memcpy(&wide, &twice, sizeof wide);
        // A lane holding -2 twice is 0xFFFEFFFE, and the arithmetic shift by 16 leaves 0xFFFFFFFE,
        // again -2. The factors are grouped as in the scalar tail below, so a frame gets the same
        // rounding whether it lands in a lane or in the tail.
        o += a * (__builtin_convertvector(wide >> 16, lanes4) * scale) * g;
        __builtin_memcpy(out + j, &o, sizeof o);
    }
    for (; j < n; ++j) out[j] += a * (static_cast<float>(pcm[j]) * scale) * g;
}

// out[i] += (in[i] * amp[i]) * gain[i] (or one gain for all), four frames at a time.
template <bool Ramped>
void add_scaled(float* out, const float* in, const float* amp, const float* gains, float gain, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes4 o, x, a, g = lanes4{} + gain;
        __builtin_memcpy(&o, out + i, sizeof o);
        __builtin_memcpy(&x, in + i, sizeof x);
        __builtin_memcpy(&a, amp + i, sizeof a);
        // The gains pointer is read only in the ramped form; callers with one steady gain pass
        // null for it.
        if constexpr (Ramped) __builtin_memcpy(&g, gains + i, sizeof g);
        o += x * a * g;
        __builtin_memcpy(out + i, &o, sizeof o);
    }
    for (; i < n; ++i) out[i] += in[i] * amp[i] * (Ramped ? gains[i] : gain);
}

}  // namespace

// Tries to mix all layers and mics of a voice by copying stored frames instead of interpolating.
// It works in two passes: the first checks every sample and notes its starting frame, the second
// sums. A false return therefore leaves the output untouched, and render_voice can fall back to
// the cubic read. The caller must keep mics at 8 or less, the width of the table of starting
// frames.
bool GurnickProcessor::sum_mics_at_whole_frames(const PadVoice& v, const PadSettings& s, const LoadedRoundRobin* const* rrs,
                                                std::size_t mics, std::size_t skip, std::size_t frames, float* out_l,
                                                float* out_r) const {
    const double reverse_offset = s.reverse ? 1.0 : 0.0;
    // Frame at the voice's position for each layer and mic; any that is off a
    // whole frame, or at another rate, leaves the voice to the cubic read.
    std::int64_t first[2][8] = {};
    for (int k = 0; k < v.layer_count && k < 2; ++k) {
        const LoadedRoundRobin& rr = *rrs[k];
        const double t = s.reverse ? rr.duration_s - v.position : v.position;
        const std::size_t count = std::min(mics, rr.mic_samples.size());
        for (std::size_t m = 0; m < count; ++m) {
            const PackedSamples* sample = rr.mic_samples[m].get();
            if (sample == nullptr) continue;
            if (sample->sample_rate != sample_rate_) return false;
            // Positions are in seconds. Reverse reads from the end, and the offset of 1 lands on
            // the last frame: a sample of 48000 frames at 48000 Hz lasting one second starts at
            // 48000 - 1 = 47999.
            const double p = static_cast<double>(sample->sample_rate) * t - reverse_offset;
            const double whole = std::nearbyint(p);
            // The tolerance absorbs the rounding of a position built up by repeated addition. The
            // negated comparison rejects NaN too, and the size limit leaves room for the 64-bit
            // sums with f0 further down.
            if (!(std::abs(p - whole) <= 1e-6) || std::abs(whole) > 4e18) return false;
            first[k][m] = static_cast<std::int64_t>(whole);
        }
    }
    std::fill(out_l + skip, out_l + frames, 0.0f);
    std::fill(out_r + skip, out_r + frames, 0.0f);
    const std::int64_t run = static_cast<std::int64_t>(frames - skip);
    const std::int64_t dir = s.reverse ? -1 : 1;
    for (int k = 0; k < v.layer_count && k < 2; ++k) {
        const LoadedRoundRobin& rr = *rrs[k];
        const float g = v.layer_gain[k] * rr.gain;
        const std::size_t count = std::min(mics, rr.mic_samples.size());
        for (std::size_t m = 0; m < count; ++m) {
            const PackedSamples* sample = rr.mic_samples[m].get();
            if (sample == nullptr || sample->channels == 0) continue;
            const auto& pair = mic_pairs_[m];
            if (pair[0] == 0.0f && pair[1] == 0.0f) continue;
            const auto n = static_cast<std::int64_t>(sample->frames);
            const std::int64_t f0 = first[k][m];
            // Frames of this run that fall inside the sample; outside it the read is silence.
            std::int64_t lo = 0, hi = run;
            if (dir > 0) {
                // Solves 0 <= f0 + j < n for j. With a run of 64, 100 stored frames and f0 = 80, j
                // goes from 0 to 20 and the rest of the run stays silent. Using lo as the lower
                // bound of hi gives an empty range when the sample lies wholly outside the run.
                lo = std::clamp<std::int64_t>(-f0, 0, run);
                hi = std::clamp<std::int64_t>(n - f0, lo, run);
            } else {
                // The same for frames counted down, 0 <= f0 - j < n. With f0 = 9 the run reads
                // frames 9 to 0, so hi is 10.
                lo = std::clamp<std::int64_t>(f0 - n + 1, 0, run);
                hi = std::clamp<std::int64_t>(f0 + 1, lo, run);
            }
            for (int ch = 0; ch < 2; ++ch) {
                // Channels are stored one after another, each with its own row of block scales. A
                // mono sample feeds both outputs from channel 0; the skip of samples without
                // channels above keeps this subtraction from wrapping.
                const std::uint64_t stored = std::min<std::uint64_t>(static_cast<std::uint64_t>(ch), sample->channels - 1);
                const std::int16_t* pcm = sample->samples.data() + stored * sample->frames;
                const float* scale = sample->scales.data() + stored * sample->blocks_per_channel;
                float* out = (ch == 0 ? out_l : out_r) + skip;
                const float a = pair[ch];
                if (dir > 0) {
                    // Block by block, so the inner loop is plain conversion.
                    for (std::int64_t j = lo; j < hi;) {
                        const auto f = static_cast<std::uint64_t>(f0 + j);
                        // Stops at the next block boundary or the end of the run, whichever comes
                        // first, because each block of k_pack_block frames has its own scale. A
                        // start 3 frames into a block takes at most k_pack_block - 3 frames.
                        const std::int64_t end =
                            std::min<std::int64_t>(hi, j + static_cast<std::int64_t>(k_pack_block - f % k_pack_block));
                        const float sc = scale[f / k_pack_block];
                        const std::int16_t* src = pcm + (f - static_cast<std::uint64_t>(j));
                        add_pcm(out + j, src + j, sc, a, g, static_cast<std::size_t>(end - j));
                        j = end;
                    }
                } else {
                    for (std::int64_t j = lo; j < hi; ++j) {
                        const auto f = static_cast<std::uint64_t>(f0 - j);
                        out[j] += a * (static_cast<float>(pcm[f]) * scale[f / k_pack_block]) * g;
                    }
                }
            }
        }
    }
    return true;
}

// The envelope and the gain glides frame by frame (their recursions fix the
// order of the arithmetic), then the voice's whole-frame mix scaled by them in
// lanes: the same products, summed in the same order, as frame by frame.
void GurnickProcessor::render_envelope_then_gains(PadVoice& v, std::size_t frames, std::size_t skip, std::uint32_t attack,
                                                  std::uint32_t hold, float decay, float release, float target_l,
                                                  float target_r, float glide, float& peak) {
    float* amp = envelope_scratch_[0].data();
    float* gains_l = envelope_scratch_[1].data();
    float* gains_r = envelope_scratch_[2].data();
    // A glide that has landed stays put for the whole chunk.
    const bool steady = v.gain_left + (target_l - v.gain_left) * glide == v.gain_left &&
                        v.gain_right + (target_r - v.gain_right) * glide == v.gain_right;
    // The skip is the smaller of the delay and the chunk length, so this cannot wrap. The delayed
    // frames advance neither the envelope nor the position.
    v.start_delay -= static_cast<std::uint32_t>(skip);
    // The voice's state in locals while the loop writes the chunk's arrays.
    PadVoice w = v;
    float top = peak;
    std::size_t end = skip;
    if (w.stage >= 2 && !(w.fade_rate > 0.0f) && steady) {
        // Decaying or released with no fade and the gains at rest, as most
        // of a hit is: the stage stays for the whole chunk, so each frame is
        // the level's product alone.
        const float factor = w.stage == 2 ? decay : release;
        const float held = w.fade_gain;
        for (; end < frames; ++end) {
            // The end is tested before the frame is written, so a voice that has run out adds
            // nothing here, and end stays at the count of frames that do sound.
            if (w.position >= w.end) {
                w.active = false;
                break;
            }
            w.level *= factor;
            const float a = held * w.level * w.velocity_gain;
            amp[end] = a;
            top = std::max(top, a);
            w.position += w.step;
            // A level of 0.0001 is 80 dB below full, where the tail is cut.
            if (w.level < 0.0001f) {
                w.active = false;
                ++end;  // this frame still sounds
                break;
            }
        }
    } else if (w.stage == 1 && !(decay < 1.0f) && !(w.fade_rate > 0.0f) && steady) {
        // Held at full level with no decay set (the sample's own tail), no
        // fade and the gains at rest: one gain for every frame to the end.
        const float a = w.fade_gain * 1.0f * w.velocity_gain;
        const std::size_t first = end;
        for (; end < frames; ++end) {
            if (w.position >= w.end) {
                w.active = false;
                break;
            }
            amp[end] = a;
            w.position += w.step;
        }
        // Does in one go what step_envelope would have done per frame in the hold stage. Without a
        // sounding frame the state and the peak must stay as they were.
        if (end > first) {
            w.level = 1.0f;
            w.stage_timer += static_cast<std::uint32_t>(end - first);
            top = std::max(top, a);
        }
    } else {
        for (; end < frames; ++end) {
            if (w.position >= w.end) {
                w.active = false;
                break;
            }
            step_envelope(w, attack, hold, decay, release);
            if (w.fade_rate > 0.0f) {
                w.fade_gain -= w.fade_rate;
                // A finished fade ends the voice without sounding this frame, so end is not
                // advanced, unlike the level cut-off below.
                if (w.fade_gain <= 0.0f) {
                    w.active = false;
                    break;
                }
            }
            if (!steady) {
                w.gain_left += (target_l - w.gain_left) * glide;
                w.gain_right += (target_r - w.gain_right) * glide;
                gains_l[end] = w.gain_left;
                gains_r[end] = w.gain_right;
            }
            const float a = w.fade_gain * w.level * w.velocity_gain;
            amp[end] = a;
            top = std::max(top, a);
            w.position += w.step;
            if (w.stage >= 2 && w.level < 0.0001f) {
                w.active = false;
                ++end;  // this frame still sounds
                break;
            }
        }
    }
    v = w;
    peak = top;
    // Only the frames up to the point where the voice ended have valid envelope values; the
    // scratch beyond may hold those of an earlier voice.
    const std::size_t n = end - skip;
    float* out_l = pad_scratch_[0].data() + skip;
    float* out_r = pad_scratch_[1].data() + skip;
    const float* in_l = voice_scratch_[0].data() + skip;
    const float* in_r = voice_scratch_[1].data() + skip;
    if (steady) {
        add_scaled<false>(out_l, in_l, amp + skip, nullptr, v.gain_left, n);
        add_scaled<false>(out_r, in_r, amp + skip, nullptr, v.gain_right, n);
    } else {
        add_scaled<true>(out_l, in_l, amp + skip, gains_l + skip, 0.0f, n);
        add_scaled<true>(out_r, in_r, amp + skip, gains_r + skip, 0.0f, n);
    }
}

// Adds one voice to the pad scratch and raises peak to its loudest envelope value. The source is
// either the whole-frame mix or the cubic read; then come the filters, envelope, fade and gliding
// gains. Both routes must keep the same order of operations per frame, or a voice would change
// slightly when it moves between them.
void GurnickProcessor::render_voice(PadVoice& v, const PadSettings& s, std::size_t frames, float& peak) {
    const LoadedKit* kit = v.old_kit ? previous_.get() : current_.get();
    if (kit == nullptr) {
        v.active = false;
        return;
    }
    const float rate = sample_rate_;
    const float c = rate_constants_.glide, gmax = rate_constants_.widest_coef, gmin = rate_constants_.narrowest_coef;
    auto target_coef = [&](float f) {
        // The tangent grows without limit towards half the sample rate, so the cutoff stops at
        // 0.45 of it: 21600 Hz at 48000 Hz, where the coefficient is about 6.3.
        const float m = std::min(f, 0.45f * rate);
        return std::tan(k_pi * (std::isnan(m) ? f : m) / rate);
    };
    // A filter is bypassed only when its setting is fully open and its gliding coefficient has
    // arrived there too. Testing the setting alone would drop a still audible filter in one step
    // and click.
    const bool lp_on = !(s.lowpass_hz >= 19990.0f && v.lp_coef >= 0.999f * gmax);
    const bool hp_on = !(s.highpass_hz <= 20.5f && v.hp_coef <= gmin);
    // The filters' targets only where a filter runs; the release only for a
    // released voice (no chunk takes a voice into release).
    const float g_lp = lp_on || hp_on ? target_coef(s.lowpass_hz) : 0.0f;
    const float g_hp = lp_on || hp_on ? target_coef(s.highpass_hz) : 0.0f;
    // A sample started part-way in may begin at a large value, so a start offset forces an attack
    // of at least 1 ms, about 48 frames at 48000 Hz.
    const std::uint32_t attack = saturate_frames(std::max(s.attack_s, s.start_s > 0.0 ? 0.001f : 0.0f) * rate);
    const std::uint32_t hold = saturate_frames(static_cast<double>(s.hold_s) * rate);
    // 6.9078 is the natural logarithm of 1000, so the level falls by 60 dB over the decay time.
    // For 0.5 s at 48000 Hz that is 24000 frames at a factor near 0.99971. A non-finite time gives
    // exactly 1, which the envelope reads as no decay.
    const float decay = std::isfinite(s.decay_s) ? std::exp(-6.9078f / (std::max(s.decay_s, 0.005f) * rate)) : 1.0f;
    const float release = v.stage >= 3 ? std::exp(-6.9078f / (std::max(s.release_s, 0.005f) * rate)) : 1.0f;
    const double reverse_offset = s.reverse ? 1.0 : 0.0;
    // A silenced voice keeps running with its gains gliding to zero, so mute and solo changes do
    // not click and the voice comes back at its proper position.
    const bool silent = s.mute || (any_solo_ && !s.solo);
    const float pad_gain = silent ? 0.0f : s.gain;
    const float target_l = pad_gain * s.pan_left, target_r = pad_gain * s.pan_right;

    const LoadedPad& pad = kit->pads[v.pad];
    const LoadedRoundRobin* rrs[2] = {&pad.layers[v.layer[0]].rr[v.rr[0]],
                                      v.layer_count == 2 ? &pad.layers[v.layer[1]].rr[v.rr[1]] : nullptr};
    const std::size_t mics = std::min<std::size_t>(kit->mic_keys.size(), 8);
    float* out_l = pad_scratch_[0].data();
    float* out_r = pad_scratch_[1].data();

    // A voice at its samples' own rate and pitch stands on whole frames, where
    // the cubic read gives the frame itself: its mics are summed for the whole
    // chunk up front, in the same order as frame by frame.
    const std::size_t skip = std::min<std::size_t>(v.start_delay, frames);
    float* direct_l = voice_scratch_[0].data();
    float* direct_r = voice_scratch_[1].data();
    const bool direct = direct_reads_ && skip < frames && s.pitch_ratio == 1.0 &&
                        sum_mics_at_whole_frames(v, s, rrs, mics, skip, frames, direct_l, direct_r);

    // With both filters off, the envelope and gains are plain products on the mix and can be
    // applied afterwards in lanes. A running filter needs the frame loop, because its coefficients
    // move with each frame.
    if (direct && block_envelopes_ && !lp_on && !hp_on) {
        render_envelope_then_gains(v, frames, skip, attack, hold, decay, release, target_l, target_r, c, peak);
        flush_voice_filters(v);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        if (v.start_delay > 0) {
            --v.start_delay;
            continue;
        }
        if (v.position >= v.end) {
            v.active = false;
            break;
        }
        float sum_l = 0.0f, sum_r = 0.0f;
        if (direct) {
            sum_l = direct_l[i];
            sum_r = direct_r[i];
        }
        for (int k = 0; !direct && k < v.layer_count && k < 2; ++k) {
            const LoadedRoundRobin& rr = *rrs[k];
            const double t = s.reverse ? rr.duration_s - v.position : v.position;
            const float g = v.layer_gain[k] * rr.gain;
            const std::size_t count = std::min(mics, rr.mic_samples.size());
            for (std::size_t m = 0; m < count; ++m) {
                const PackedSamples* sample = rr.mic_samples[m].get();
                if (sample == nullptr) continue;
                const auto& pair = mic_pairs_[m];
                if (pair[0] == 0.0f && pair[1] == 0.0f) continue;
                // The time is scaled by the sample's own rate, so a 44100 Hz sample at 0.5 s is
                // read at frame 22050 whatever the output rate. The cubic read handles positions
                // between frames.
                const double p = static_cast<double>(sample->sample_rate) * t - reverse_offset;
                const float l = read_pcm_cubic_fast(*sample, 0, p);
                const float r = sample->channels >= 2 ? read_pcm_cubic_fast(*sample, 1, p) : l;
                sum_l += pair[0] * l * g;
                sum_r += pair[1] * r * g;
            }
        }
        if (lp_on || hp_on) {
            // Both coefficients glide whenever either filter runs, covering about 63% of the
            // distance in 500 frames.
            v.lp_coef += (g_lp - v.lp_coef) * 0.002f;
            v.hp_coef += (g_hp - v.hp_coef) * 0.002f;
        }
        float lp = 0.0f, hp = 0.0f;
        if (hp_on) {
            // The high-pass comes first and its output feeds the low-pass. The shared lp and hp
            // variables are only outputs of the step; the memory lies in the voice's state pairs.
            svf(sum_l, v.hp_coef, s.damping, v.hp_state[0], v.hp_state[1], lp, hp);
            sum_l = hp;
            svf(sum_r, v.hp_coef, s.damping, v.hp_state[2], v.hp_state[3], lp, hp);
            sum_r = hp;
        }
        if (lp_on) {
            svf(sum_l, v.lp_coef, s.damping, v.lp_state[0], v.lp_state[1], lp, hp);
            sum_l = lp;
            svf(sum_r, v.lp_coef, s.damping, v.lp_state[2], v.lp_state[3], lp, hp);
            sum_r = lp;
        }
        step_envelope(v, attack, hold, decay, release);
        if (v.fade_rate > 0.0f) {
            v.fade_gain -= v.fade_rate;
            if (v.fade_gain <= 0.0f) {
                v.active = false;
                break;
            }
        }
        v.gain_left += (target_l - v.gain_left) * c;
        v.gain_right += (target_r - v.gain_right) * c;
        const float a = v.fade_gain * v.level * v.velocity_gain;
        out_l[i] += sum_l * a * v.gain_left;
        out_r[i] += sum_r * a * v.gain_right;
        peak = std::max(peak, a);
        v.position += v.step;
        if (v.stage >= 2 && v.level < 0.0001f) {
            v.active = false;
            break;
        }
    }
    flush_voice_filters(v);
}

// Processes the summed voices of one note in place in the pad scratch. The chain belongs to the
// note and not to a voice, so filter memory carries over from chunk to chunk and between
// overlapping hits. Raw mode skips the dynamics and saturation at once, but lets a running EQ
// glide out to flat.
void GurnickProcessor::run_pad_chain(std::uint8_t note, const PadSettings& s, std::size_t n, const ProcessContext& ctx) {
    PadChain& c = chains_[note];
    const float rate = sample_rate_;
    std::span<float> l(pad_scratch_[0].data(), n), r(pad_scratch_[1].data(), n);
    const bool eq_on = !raw_ && s.eq_active;
    if (eq_on || c.eq_active) {
        const float targets[10] = {s.eq_low_hz,  raw_ ? 0.0f : s.eq_low_db,  s.eq_mid1_hz, raw_ ? 0.0f : s.eq_mid1_db,
                                   s.eq_mid1_q,  s.eq_mid2_hz, raw_ ? 0.0f : s.eq_mid2_db, s.eq_mid2_q,
                                   s.eq_high_hz, raw_ ? 0.0f : s.eq_high_db};
        bool stepped = false;
        if (!c.eq_active) {
            // A newly started EQ takes its frequencies and Q values at once but begins with all
            // four gains at 0 dB, so it fades in from flat.
            for (int i = 0; i < 10; ++i) c.eq_values[i] = targets[i];
            c.eq_values[1] = c.eq_values[3] = c.eq_values[6] = c.eq_values[9] = 0.0f;
            for (auto& ch : c.eq)
                for (auto& sec : ch) sec = BiquadSection{};
            stepped = true;
        }
        for (int i = 0; i < 10; ++i) {
            const float diff = targets[i] - c.eq_values[i];
            // Each chunk covers 35% of the remaining distance: from 0 to 6 dB the values go 2.1,
            // 3.465 and so on. Within 0.1% of the target, or 0.001 for small targets, the value
            // snaps without a new filter design, as the difference is negligible.
            if (std::abs(diff) > 0.001f * std::max(std::abs(targets[i]), 1.0f)) {
                c.eq_values[i] += 0.35f * diff;
                stepped = true;
            } else {
                c.eq_values[i] = targets[i];
            }
        }
        if (stepped) {
            const float* e = c.eq_values;
            const struct { BiquadKind kind; float f, g, q; } bands[4] = {
                {BiquadKind::LowShelf, e[0], e[1], 0.7f}, {BiquadKind::Peak, e[2], e[3], e[4]},
                {BiquadKind::Peak, e[5], e[6], e[7]}, {BiquadKind::HighShelf, e[8], e[9], 0.7f}};
            for (int b = 0; b < 4; ++b)
                for (auto& ch : c.eq) {
                    if (std::abs(bands[b].g) <= 0.005f) ch[b] = BiquadSection{};
                    else ch[b].set(design_biquad(bands[b].kind, rate, bands[b].f, bands[b].q, bands[b].g));
                }
        }
        // Keeps the EQ running after it is switched off until every band's gain has glided to
        // nearly 0 dB.
        c.eq_active = eq_on || std::abs(c.eq_values[1]) > 0.005f || std::abs(c.eq_values[3]) > 0.005f ||
                      std::abs(c.eq_values[6]) > 0.005f || std::abs(c.eq_values[9]) > 0.005f;
        // The states are flushed as they are written: a voice's samples end
        // in exact zeros, and the chain runs on until the voice ends.
        std::span<float> chans[2] = {l, r};
        for (int ch = 0; ch < 2; ++ch)
            for (float& x : chans[ch])
                for (auto& sec : c.eq[ch]) {
                    x = sec.process(x);
                    flush_denormal(sec);
                }
    }
    float gr = 0.0f;
    if (!raw_ && s.comp_active) {
        auto peak = [&] {
            float p = 0.0f;
            for (std::size_t i = 0; i < n; ++i) p = std::max(std::max(p, std::abs(l[i])), std::abs(r[i]));  // NaN skipped
            return p;
        };
        const float p1 = peak();
        compressor_process(c.comp, l, r, ctx);
        const float p2 = peak();
        // The reduction is the drop in chunk peak with the make-up gain divided out: a peak of 1.0
        // that becomes 0.5 without make-up reads about 6 dB. Near-silent chunks are left at zero,
        // where the ratio would mean nothing.
        if (p1 > 1e-5f)
            gr = std::max(0.0f, 20.0f * std::log10(std::max(p1, 1e-9f)) -
                                    20.0f * std::log10(std::max(p2 / std::pow(10.0f, s.comp_makeup_db / 20.0f), 1e-9f)));
    }
    if (!raw_ && (s.trans_attack_db != 0.0f || s.trans_sustain_db != 0.0f)) transient_process(c.transient, l, r);
    if (!raw_ && s.drive > 0.0005f) {
        if (!c.drive_prepared) {
            for (auto& os : c.os) {
                oversampler_prepare(os, rate, 2);
                for (auto& sec : os.interpolation) sec.clear();
                for (auto& sec : os.decimation) sec.clear();
            }
            c.dc_in[0] = c.dc_in[1] = c.dc_out[0] = c.dc_out[1] = 0.0f;
            c.drive_prepared = true;
        }
        // Drive sets both the push into the curve and the share of the shaped signal. At 0.5, k is
        // 4.5 and norm about 0.47, which offsets part of the added loudness.
        const float d = s.drive, k = 1.0f + 7.0f * d, norm = 1.0f / std::sqrt(k);
        const float dc = 1.0f - 16.0f * k_pi / rate;
        std::span<float> chans[2] = {l, r};
        for (int ch = 0; ch < 2; ++ch) {
            Oversampler& os = c.os[ch];
            for (float& x : chans[ch]) {
                // Each input frame yields two oversampled points. Both pass through the decimator
                // in order so that its history is complete, but only the first result is kept. The
                // dry part is blended before decimation, so it gets the same filter delay as the
                // shaped part.
                const float u = oversampler_filter_sample(os, x, false);
                float y = oversampler_decimate_sample(os, (1.0f - d) * u + d * shape(s.sat_type, k * u) * norm);
                const float u2 = oversampler_filter_sample(os, x, true);
                (void)oversampler_decimate_sample(os, (1.0f - d) * u2 + d * shape(s.sat_type, k * u2) * norm);
                if (s.sat_type == 1 || s.sat_type == 2) {
                    // A one-pole DC blocker with its corner near 8 Hz, working on the decimated
                    // output.
                    const float out = y - c.dc_in[ch] + dc * c.dc_out[ch];
                    c.dc_in[ch] = y;
                    c.dc_out[ch] = out;
                    y = out;
                }
                x = y;
            }
        }
    } else {
        // Forgetting the preparation makes the next use of drive start from cleared filters
        // instead of an old tail.
        c.drive_prepared = false;
    }
    gr_meter_[note] = std::max(gr_meter_[note], gr);
}

// Adds all sounding pads to left and right, which keep what they already hold. The voices are
// grouped by note, because each note's voices must be summed before its chain runs, and that chain
// may run only once per chunk.
void GurnickProcessor::render_pads(std::span<float> left, std::span<float> right, std::size_t room_offset,
                                   const ProcessContext& ctx) {
    const std::size_t n = left.size();
    std::size_t notes = 0;
    for (const PadVoice& v : voices_) {
        if (!v.active) continue;
        if (std::find(note_list_.begin(), note_list_.begin() + static_cast<std::ptrdiff_t>(notes), v.note) ==
            note_list_.begin() + static_cast<std::ptrdiff_t>(notes))
            note_list_[notes++] = v.note;
    }
    const bool room_on = !raw_ && kit_values_[kp_room] > 0.0005f;
    for (std::size_t k = 0; k < notes; ++k) {
        const std::uint8_t note = note_list_[k];
        const PadSettings& s = settings_[note];
        std::fill(pad_scratch_[0].begin(), pad_scratch_[0].begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        std::fill(pad_scratch_[1].begin(), pad_scratch_[1].begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        float peak = 0.0f;
        // Voices may end during this loop, yet the chain still runs for the note, as it was listed
        // while they were active.
        for (PadVoice& v : voices_)
            if (v.active && v.note == note) render_voice(v, s, n, peak);
        run_pad_chain(note, s, n, ctx);
        const float* sl = pad_scratch_[0].data();
        const float* sr = pad_scratch_[1].data();
        for (std::size_t i = 0; i < n; ++i) {
            left[i] += sl[i];
            right[i] += sr[i];
        }
        if (room_on && s.room_send > 0.0f) {
            // Keeps the write below k_gurnick_chunk in the send buffers: an offset at or past the
            // chunk length gives a limit of 0.
            const std::size_t limit = std::min(n, k_gurnick_chunk - std::min(room_offset, k_gurnick_chunk));
            for (std::size_t i = 0; i < limit; ++i) {
                room_send_[0][room_offset + i] += sl[i] * s.room_send;
                room_send_[1][room_offset + i] += sr[i] * s.room_send;
            }
        }
        // Uses the pad's set gain, so hits on a muted pad still register on the meter.
        hit_meter_[note] = std::max(hit_meter_[note], peak * std::min(s.gain, 1.5f));
    }
    // This must follow all rendering, since voices marked old_kit read their samples from the
    // previous kit. It is let go only once none of them is active.
    if (previous_ && std::none_of(voices_.begin(), voices_.end(), [](const PadVoice& v) { return v.active && v.old_kit; }))
        retire(previous_);
}

}  // namespace quelvor
