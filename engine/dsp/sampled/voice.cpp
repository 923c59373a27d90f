/*
 * Starts, releases, fades and renders voices in a fixed bank, with the start path and the render
 * path meeting only in the voice record. Starting a note picks layers and round robins, takes a
 * slot and stores indices, gains and per-frame steps. Rendering looks those indices up again for
 * each block, mixes the voice into the output and updates its meter, which in turn guides the
 * choice of a victim when slots run short. Release and fade only set per-frame factors; the voice
 * actually stops in a later render.
 */
#include "dsp/sampled/voice.h"

#include <algorithm>
#include <cmath>

namespace quelvor {

namespace {

// Whether a is a better victim than b: releasing before held, then the
// quieter, then the lower index (b comes later in bank order).
bool better_victim(const SampledVoice& a, const SampledVoice& b) {
    if (a.releasing != b.releasing) return a.releasing;
    return a.meter < b.meter;
}

// Returns the layer's next sample and moves its counter on, wrapping at the end. Layers whose
// index is equal modulo the table size share a counter, so the stored value is reduced modulo n
// before use. The layer needs at least one sample, since start_voice indexes with the result.
std::uint16_t pick_rr(VoiceBank& bank, const LoadedZoneLayer& layer) {
    const std::size_t n = layer.samples.size();
    if (n < 2) return 0;
    std::uint16_t& c = bank.rr[layer.index % k_rr_counters];
    const auto s = static_cast<std::uint16_t>(c % n);
    c = static_cast<std::uint16_t>(static_cast<std::size_t>(s) + 1 == n ? 0 : s + 1);
    return s;
}

}  // namespace

void release_voice(VoiceBank& bank, SampledVoice& v, float release_ms) {
    v.held = false;
    // Voices of other kinds only lose their held flag and play on. A voice already releasing keeps
    // its first factor, so a second call does not change the slope.
    if (!v.releasing && (v.kind == ArticulationKind::sustain || v.kind == ArticulationKind::legato)) {
        v.releasing = true;
        // The constant is the natural log of 1000. At 48000 Hz and 100 ms the envelope falls to a
        // thousandth over 4800 frames. The 1 ms minimum prevents a division by zero.
        v.release_factor = std::exp(-6.9077554f / (bank.sample_rate * std::max(release_ms, 1.0f) * 0.001f));
    }
}

void fade_voice(VoiceBank& bank, SampledVoice& v, float seconds) {
    // Taking the larger step means a later, slower request cannot lengthen a fade in progress. At
    // 48000 Hz, 0.005 seconds gives 1/240 per frame.
    v.fade_step = std::max(v.fade_step, 1.0f / (seconds * bank.sample_rate));
}

int start_voice(VoiceBank& bank, const std::vector<LoadedArticulation>& arts, const NoteRequest& q) {
    if (q.articulation >= arts.size()) return -1;
    const LoadedArticulation& art = arts[q.articulation];
    if (q.zone >= art.zones.size()) return -1;
    const LoadedZone& zone = art.zones[q.zone];
    if (zone.layers.empty()) return -1;
    const float v = std::clamp(q.velocity, 1.0f, 127.0f);
    const int h = static_cast<int>(std::lround(v));
    const std::size_t nl = zone.layers.size();
    std::size_t li = nl;
    for (std::size_t i = 0; i < nl; ++i)
        if (h >= zone.layers[i].vel[0] && h <= zone.layers[i].vel[1]) {
            li = i;
            break;
        }
    // No layer covers the velocity. Below the first layer the first one is used; otherwise,
    // including in a gap between layers, the last one is.
    if (li == nl) li = h < zone.layers[0].vel[0] ? 0 : nl - 1;
    std::size_t partner = li;
    float t = 0.0f;
    // The blend spans 12 velocity steps centred on the layer boundary. With layers 1-64 and 65-127
    // it starts at 58.5; velocity 64 gives the upper partner t = 5.5 / 12, and velocity 65 gives
    // the lower partner the same, so the balance mirrors across the boundary.
    const float up = static_cast<float>(zone.layers[li].vel[1]) + 0.5f - 6.0f;
    const float down = static_cast<float>(zone.layers[li].vel[0]) - 0.5f + 6.0f;
    if (li + 1 < nl && v > up) {
        t = std::min((v - up) / 12.0f, 1.0f);
        partner = li + 1;
    } else if (li > 0 && v < down) {
        t = std::min((down - v) / 12.0f, 1.0f);
        partner = li - 1;
    }
    const bool two = partner != li;
    const std::uint16_t s0 = pick_rr(bank, zone.layers[li]);
    const std::uint16_t s1 = two ? pick_rr(bank, zone.layers[partner]) : 0;
    // Both layers are read at one shared position, so the primary sample's ratio sets the pitch
    // for the pair. A note 12 above the root doubles the speed.
    const double pitch = std::exp2((q.cents / 100.0 + q.note - zone.root) / 12.0) * zone.layers[li].samples[s0].pitch_ratio;

    auto& vs = bank.voices;
    std::size_t slot = k_sampled_voices;
    std::size_t free_count = 0;
    for (std::size_t i = 0; i < k_sampled_voices; ++i)
        if (!vs[i].active) {
            if (slot == k_sampled_voices) slot = i;
            ++free_count;
        }
    // With no free slot, the best victim is overwritten at once, without a fade.
    if (slot == k_sampled_voices) {
        slot = 0;
        for (std::size_t i = 1; i < k_sampled_voices; ++i)
            if (better_victim(vs[i], vs[slot])) slot = i;
    }
    const std::uint64_t order = ++bank.start_counter;
    // The count includes the slot about to be taken. When fewer than four were free, one more
    // voice is faded over 5 ms so that later notes are more likely to find a free slot. Voices
    // already fading are skipped, as they will free theirs anyway.
    if (free_count < 4) {
        std::size_t extra = k_sampled_voices;
        for (std::size_t i = 0; i < k_sampled_voices; ++i) {
            if (i == slot || !vs[i].active || vs[i].fade_step != 0.0f) continue;
            if (extra == k_sampled_voices || better_victim(vs[i], vs[extra])) extra = i;
        }
        if (extra != k_sampled_voices) {
            fade_voice(bank, vs[extra], 0.005f);
            vs[extra].held = false;
        }
    }
    const LoadedSample& smp = zone.layers[li].samples[s0];
    SampledVoice& o = vs[slot];
    o = SampledVoice{};
    // The squares of the two gains add up to 1, which keeps the combined power steady across the
    // blend.
    o.slot_gain[0] = two ? std::sqrt(1.0f - t) : 1.0f;
    o.slot_gain[1] = two ? std::sqrt(t) : 0.0f;
    // The offset never skips more than half of the sample, however large the request.
    o.position = smp.start + std::min(bank.sample_rate * std::max(q.start_offset_ms, 0.0f) * 0.001, (smp.end - smp.start) * 0.5);
    o.pitch = o.target_pitch = pitch;
    o.start_order = order;
    o.layer[0] = static_cast<std::uint16_t>(li);
    o.layer[1] = static_cast<std::uint16_t>(partner);
    o.sample[0] = s0;
    o.sample[1] = s1;
    o.velocity_gain = q.velocity_gain;
    const float a = std::max(q.attack_ms, 0.0f) * 0.001f * bank.sample_rate;
    // An attack shorter than one frame leaves the envelope at its default of 1, so the voice
    // starts at full level.
    if (a >= 1.0f) {
        o.envelope = 0.0f;
        o.attack_step = 1.0f / a;
    }
    o.delay = q.delay;
    o.articulation = static_cast<std::uint16_t>(q.articulation);
    o.zone = static_cast<std::uint16_t>(q.zone);
    o.layer_count = two ? 2 : 1;
    o.note = q.note;
    o.trigger_note = q.trigger_note;
    o.string = q.string;
    o.kind = art.kind;
    o.active = o.held = true;
    return static_cast<int>(slot);
}

namespace {

// Clearing the meter keeps a finished voice from raising note_levels.
void stop(SampledVoice& v) {
    v.active = false;
    v.meter = 0.0f;
}

void render_voice(VoiceBank& bank, SampledVoice& v, const LoadedInstrument& inst, std::array<float, 2> w,
                  std::span<float> left, std::span<float> right) {
    // The voice holds indices rather than pointers, so they are checked against the given
    // instrument in every block. A bad primary index stops the voice, while a bad partner index
    // only drops the second layer.
    if (v.articulation >= inst.articulations.size()) return stop(v);
    const LoadedArticulation& art = inst.articulations[v.articulation];
    if (v.zone >= art.zones.size() || v.layer_count == 0) return stop(v);
    const LoadedZone& zone = art.zones[v.zone];
    if (v.layer[0] >= zone.layers.size() || v.sample[0] >= zone.layers[v.layer[0]].samples.size()) return stop(v);
    const LoadedSample* slots[2] = {&zone.layers[v.layer[0]].samples[v.sample[0]], nullptr};
    if (v.layer_count == 2 && v.layer[1] < zone.layers.size() && v.sample[1] < zone.layers[v.layer[1]].samples.size())
        slots[1] = &zone.layers[v.layer[1]].samples[v.sample[1]];
    const LoadedSample& primary = *slots[0];
    const bool looped = (v.kind == ArticulationKind::sustain || v.kind == ArticulationKind::legato) && primary.looped;
    const double L = primary.loop_end - primary.loop_start;
    // The loop crossfade takes a quarter of the loop, at most 512 frames: 250 for a loop of 1000
    // frames, 512 for one of 48000.
    const double X = std::min(L / 4.0, 512.0);
    const double xfade_start = primary.loop_end - X;

    // The reads this voice makes: (buffer, weight × gain).
    struct Read {
        const PackedSamples* buffer;
        float w;
    };
    // Two layers times two outputs give at most four reads. Silent or absent outputs are left out,
    // and a voice with no reads still moves on through its sample.
    Read reads[4];
    int nreads = 0;
    for (int s = 0; s < 2; ++s) {
        if (slots[s] == nullptr) continue;
        const float g = v.slot_gain[s] * slots[s]->gain;
        for (int o = 0; o < 2; ++o) {
            const float wg = w[o] * g;
            if (wg == 0.0f || !slots[s]->buffers[o]) continue;
            reads[nreads++] = {slots[s]->buffers[o].get(), wg};
        }
    }
    const std::size_t m = left.size();
    // A delay may span blocks. With 700 frames and blocks of 256, two blocks pass in silence and
    // the voice enters at frame 188 of the third.
    const std::size_t k = std::min<std::size_t>(v.delay, m);
    v.delay -= static_cast<std::uint32_t>(k);
    const double step_bend = bank.bend_ratio;
    float peak = 0.0f;
    for (std::size_t j = k; j < m; ++j) {
        if (!looped && v.position >= primary.end - 1.0) {
            stop(v);
            return;
        }
        float l = 0.0f, r = 0.0f;
        const bool in_xfade = looped && v.position > xfade_start;
        const float f = in_xfade ? static_cast<float>((v.position - xfade_start) / X) : 0.0f;
        // All reads of a frame share one position: the frame index, the
        // fraction and the four block scales are worked out once.
        const auto cubic_at = [&](double pos, float* out) {
            const auto idx = static_cast<std::uint64_t>(pos);
            const auto t = static_cast<float>(pos - static_cast<double>(idx));
            for (int i = 0; i < nreads; ++i) {
                const PackedSamples& b = *reads[i].buffer;
                // The inline path handles mono data whose four neighbouring frames all lie inside
                // the buffer. Stereo data and the edges go through the general reader.
                if (b.channels != 1 || pos < 1.0 || idx + 3 >= b.frames) {
                    out[2 * i] = read_pcm_cubic_fast(b, 0, pos);
                    out[2 * i + 1] = b.channels > 1 ? read_pcm_cubic_fast(b, 1, pos) : out[2 * i];
                    continue;
                }
                const std::int16_t* d = b.samples.data() + idx - 1;
                const float* sc = b.scales.data();
                // Each neighbour looks up its own scale, because the four frames may straddle two
                // packed blocks.
                const float p0 = static_cast<float>(d[0]) * sc[(idx - 1) / k_pack_block];
                const float p1 = static_cast<float>(d[1]) * sc[idx / k_pack_block];
                const float p2 = static_cast<float>(d[2]) * sc[(idx + 1) / k_pack_block];
                const float p3 = static_cast<float>(d[3]) * sc[(idx + 2) / k_pack_block];
                // Catmull-Rom coefficients: the curve passes through p1 at t = 0 and p2 at t = 1.
                const float c1 = 0.5f * (p2 - p0);
                const float c2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
                const float c3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
                out[2 * i] = out[2 * i + 1] = ((c3 * t + c2) * t + c1) * t + p1;
            }
        };
        float now[8], back[8];
        cubic_at(v.position, now);
        if (in_xfade) {
            // The audio one loop length earlier is blended in, reaching full weight at loop_end.
            // Jumping back by L then continues with the sound already being heard.
            cubic_at(v.position - L, back);
            for (int i = 0; i < 2 * nreads; ++i) now[i] = back[i] * f + now[i] * (1.0f - f);
        }
        for (int i = 0; i < nreads; ++i) {
            l += now[2 * i] * reads[i].w;
            r += now[2 * i + 1] * reads[i].w;
        }
        if (v.attack_step > 0.0f) {
            v.envelope += v.attack_step;
            if (v.envelope >= 1.0f) {
                v.envelope = 1.0f;
                v.attack_step = 0.0f;
            }
        }
        if (v.releasing) v.envelope *= v.release_factor;
        if (v.fade_step > 0.0f) {
            v.fade_level -= v.fade_step;
            if (v.fade_level <= 0.0f) {
                // The voice stops before this frame is mixed, as its level has reached zero.
                stop(v);
                return;
            }
        }
        const float a = v.velocity_gain * v.envelope * v.fade_level;
        // Output is added, not stored, so voices mix. The right span must be at least as long as
        // the left, which sets the frame count.
        left[j] += l * a;
        right[j] += r * a;
        v.position += step_bend * v.pitch;
        // One subtraction suffices as long as a single step is shorter than the loop.
        if (looped && v.position >= primary.loop_end) v.position -= L;
        if (v.glide != 1.0) {
            v.pitch *= v.glide;
            // A glide multiplies the pitch each frame, so it rarely lands exactly on the target.
            // Reaching or passing it snaps to the target and ends the glide.
            if ((v.glide > 1.0 && v.pitch >= v.target_pitch) || (v.glide < 1.0 && v.pitch <= v.target_pitch)) {
                v.pitch = v.target_pitch;
                v.glide = 1.0;
            }
        }
        peak = std::max(peak, std::fabs(l * a));
        // The cutoff is 80 dB down, beyond the 60 dB that release_ms measures. From a full
        // envelope the voice therefore lasts about a third longer than release_ms.
        if (v.releasing && v.envelope < 1e-4f) {
            stop(v);
            return;
        }
    }
    // Smoothed once per block from the left channel's peak: a steady peak of 1 reads 0.3 after one
    // block and 0.51 after two.
    v.meter = 0.3f * peak + 0.7f * v.meter;
}

}  // namespace

void render_voices(VoiceBank& bank, const LoadedInstrument* active, const LoadedInstrument* previous,
                   std::array<float, 2> aw, std::array<float, 2> pw, std::span<float> left, std::span<float> right,
                   std::array<float, 128>& note_levels) {
    for (SampledVoice& v : bank.voices) {
        if (!v.active) continue;
        const LoadedInstrument* inst = v.previous ? previous : active;
        // A voice whose instrument is gone cannot be rendered, so it ends here and its slot
        // becomes free.
        if (inst == nullptr) stop(v);
        else render_voice(bank, v, *inst, v.previous ? pw : aw, left, right);
        // Levels are only ever raised here, so the caller decides when to reset them. The mask
        // keeps the index within the 128 entries.
        note_levels[v.note & 127] = std::max(note_levels[v.note & 127], v.meter);
    }
}

}  // namespace quelvor
