// Block processing of the drum sampler: kit hand-over, MIDI at its frame,
// note-on (chokes, limits, layers, round robins) and the kit bus.
// [audio-thread] Everything here; no lock, no allocation, no free.
#include <algorithm>
#include <cmath>

#include "dsp/common/smoothed_param.h"
#include "dsp/gurnick/bus_drive.h"
#include "dsp/gurnick/sampler.h"
#include "services/filters/biquad.h"

namespace quelvor {

namespace {

// Pairs of a note asked for and the note played instead, read only when the first has no pad of
// its own. It is one step, not a chain: a substitute without a pad ends the search.
constexpr std::uint8_t k_fallback[][2] = {{35, 36}, {40, 38}, {43, 41}, {44, 42}, {47, 45},
                                          {50, 48}, {53, 51}, {57, 49}, {59, 51}};

// The note's own pad comes first, then k_fallback: with nothing on 44, the pad on 42 answers.
// note_on and note_off both resolve notes here, so a note-off finds the pad its note-on started.
std::uint16_t pad_for_note(const LoadedKit& kit, std::uint8_t note) noexcept {
    std::uint16_t p = kit.note_to_pad[note & 127];
    if (p != k_no_pad) return p;
    for (const auto& f : k_fallback)
        if (f[0] == note) return kit.note_to_pad[f[1]];
    return k_no_pad;
}

float peak_of(std::span<const float> l, std::span<const float> r, std::size_t n) noexcept {
    float p = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = std::abs(l[i]), b = std::abs(r[i]);
        if (a > p) p = a;  // NaN compares false and is skipped
        if (b > p) p = b;
    }
    return p;
}

// The index is the band number shared with bus_eq_gain_ and with the parameters counted up from
// kp_bus_low_db, so all of them must keep one order.
constexpr float k_bus_eq_hz[4] = {90.0f, 450.0f, 3500.0f, 10000.0f};
constexpr float k_bus_eq_q[4] = {0.7f, 0.9f, 0.8f, 0.7f};
constexpr BiquadKind k_bus_eq_kind[4] = {BiquadKind::LowShelf, BiquadKind::Peak, BiquadKind::Peak, BiquadKind::HighShelf};

}  // namespace

// A xorshift step. random_ must start nonzero, because zero maps to itself and every draw would
// then be 0.
float GurnickProcessor::next_random() noexcept {
    std::uint32_t x = random_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    random_ = x;
    // Only the top 24 bits are kept, which a float holds exactly, so the result stays below 1;
    // converting all 32 bits could round up to 1.0.
    return static_cast<float>(x >> 8) / 16777216.0f;
}

// A running fade can be sped up but not slowed. At 48 kHz a choke asks for 1/120 per frame and a
// steal for 1/192, so a voice already choked keeps 1/120.
void GurnickProcessor::start_fade(PadVoice& v, float rate) noexcept {
    v.fade_rate = v.fade_rate > 0.0f ? std::max(v.fade_rate, rate) : rate;
}

// The pad's own setting wins unless it is -1, which defers to the kit. A result of 0 means no
// group, so a stored 0 takes the pad out of its kit's group.
std::int64_t GurnickProcessor::voice_group(std::uint8_t note, const LoadedKit& kit) const noexcept {
    const std::int32_t c = settings_[note & 127].choke;
    if (c != -1) return c;
    const std::uint16_t p = kit.note_to_pad[note & 127];
    if (p == k_no_pad) return 0;
    return kit_choke_group(kit.pads[p].choke);
}

// Runs once per block before any event, so a block has one current kit. A null kit is taken like
// any other, after which note_on and note_off return at once.
void GurnickProcessor::take_kit_from_slot() {
    LoadedKitPtr loaded = slot_->kit.load();
    if (loaded == current_) return;  // drops a second reference only: current_ still holds the kit
    // Only one replaced kit is kept for fading voices. If it is still held when another arrives,
    // its voices stop dead and it is retired before previous_ is overwritten, since dropping a
    // last reference here would free the kit on this thread.
    if (previous_) {
        for (PadVoice& v : voices_)
            if (v.active && v.old_kit) v.active = false;
        retire(previous_);
    }
    const float rate = 1.0f / std::max(sample_rate_ * 0.008f, 1.0f);
    for (PadVoice& v : voices_)
        if (v.active) {
            // The mark keeps these voices out of the choke search, which looks notes up in the new
            // kit, and out of the per-pad limit.
            v.old_kit = true;
            start_fade(v, rate);
        }
    previous_ = std::move(current_);
    current_ = std::move(loaded);
    refresh_kit_mic_gains();
}

// Releases the active voices of the pad, fading ones included, and only when the pad is gated.
// Voices already in stage 3 are passed over, so a second note-off does not restart their release.
void GurnickProcessor::note_off(std::uint8_t note) {
    if (!current_) return;
    const std::uint16_t p = pad_for_note(*current_, note);
    if (p == k_no_pad) return;
    const std::uint8_t pad_note = current_->pads[p].note;
    if (!settings_[pad_note].gated) return;
    for (PadVoice& v : voices_)
        if (v.active && v.note == pad_note && v.stage != 3) {
            v.stage = 3;
            v.stage_timer = 0;
        }
}

// Makes room first (choke, pad limit, polyphony), then picks layers and round robins, and writes
// the voice last. Without a kit or a pad it returns before drawing random numbers or touching a
// readout.
void GurnickProcessor::note_on(std::uint8_t note, int velocity, const ProcessContext&) {
    if (!current_) return;
    const LoadedKit& kit = *current_;
    const std::uint16_t pad_index = pad_for_note(kit, note);
    if (pad_index == k_no_pad) return;
    const LoadedPad& pad = kit.pads[pad_index];
    // From here the pad's own note indexes settings, groups and round-robin tables, so a hit on 44
    // played by the pad on 42 behaves as 42 throughout.
    const std::uint8_t p = pad.note;
    const PadSettings& s = settings_[p];

    std::uint32_t delay = 0;
    if (kit_values_[kp_humanize_ms] > 0.0f) {
        // The draw lies between 0 and 1, so timing only moves later: 5 ms with a draw of 0.5 at 48
        // kHz gives 120 frames.
        const float r = next_random();
        const double frames = kit_values_[kp_humanize_ms] * r * 0.001 * sample_rate_;
        delay = frames > 0.0 ? static_cast<std::uint32_t>(frames) : 0;
    }
    int v = velocity;
    if (kit_values_[kp_humanize_vel] > 0.0f) {
        const float r = next_random();
        // A setting of 0.5 and a draw of 0.75 add 6. The sum can leave 1 to 127 until the clamp
        // below.
        v = static_cast<int>(std::round(kit_values_[kp_humanize_vel] * (2.0f * r - 1.0f) * 24.0f + static_cast<float>(v)));
    }
    const std::int64_t group = voice_group(p, kit);
    if (group != 0) {
        const float rate = 1.0f / std::max(sample_rate_ * 0.0025f, 1.0f);
        for (PadVoice& o : voices_)
            if (o.active && !o.old_kit && o.note != p && voice_group(o.note, kit) == group) start_fade(o, rate);
    }
    v = std::clamp(v, 1, 127);

    const float steal_rate = 1.0f / std::max(sample_rate_ * 0.004f, 1.0f);
    // Per-pad limit: at most three un-faded hits of one pad with the new one.
    std::size_t count = 0;
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        const PadVoice& o = voices_[i];
        if (o.active && !o.old_kit && o.fade_rate <= 0.0f && o.note == p) sort_space_[count++] = static_cast<std::uint16_t>(i);
    }
    // The new hit makes the third: with four un-faded hits the two oldest fade, with three just
    // one. sort_space_ is a member, so the sort needs no allocation.
    if (count >= 3) {
        std::sort(sort_space_.begin(), sort_space_.begin() + static_cast<std::ptrdiff_t>(count), [&](std::uint16_t a, std::uint16_t b) {
            return voices_[a].sequence != voices_[b].sequence ? voices_[a].sequence < voices_[b].sequence : a < b;
        });
        for (std::size_t i = 0; i + 2 < count; ++i) start_fade(voices_[sort_space_[i]], steal_rate);
    }
    // Polyphony: the quietest un-faded voice fades when the limit is reached.
    std::size_t sounding = 0;
    int quietest = -1;
    float quiet_level = 0.0f;
    // Voices already fading, from a choke, the pad limit or a kit change, do not count and so
    // cannot cause a further steal. Of equally loud voices the older one goes.
    for (std::size_t i = 0; i < voices_.size(); ++i) {
        const PadVoice& o = voices_[i];
        if (!o.active || o.fade_rate > 0.0f) continue;
        ++sounding;
        const float level = o.level * o.velocity_gain;
        if (quietest < 0 || level < quiet_level ||
            (level == quiet_level && o.sequence < voices_[static_cast<std::size_t>(quietest)].sequence)) {
            quietest = static_cast<int>(i);
            quiet_level = level;
        }
    }
    // The count leaves out the new hit: at a limit of 4 with four sounding, one fades and the new
    // one makes four again.
    if (quietest >= 0 && static_cast<double>(sounding) >= std::trunc(static_cast<double>(kit_values_[kp_polyphony])))
        start_fade(voices_[static_cast<std::size_t>(quietest)], steal_rate);

    std::size_t slot = voices_.size();
    for (std::size_t i = 0; i < voices_.size(); ++i)
        if (!voices_[i].active) {
            slot = i;
            break;
        }
    // Fading voices still occupy their slots, so all can be taken. Then the voice with the lowest
    // faded level is overwritten at once, without a fade.
    if (slot == voices_.size()) {
        float lowest = 0.0f;
        for (std::size_t i = 0; i < voices_.size(); ++i) {
            const float level = voices_[i].level * voices_[i].fade_gain;
            if (slot == voices_.size() || level < lowest) {
                slot = i;
                lowest = level;
            }
        }
    }

    const std::size_t layer_count = pad.layers.size();
    std::size_t a = layer_count;
    for (std::size_t i = 0; i < layer_count; ++i)
        if (v >= pad.layers[i].vel[0] && v <= pad.layers[i].vel[1]) {
            a = i;
            break;
        }
    // The first matching range wins. A velocity under the first layer takes that layer; one above
    // the top, or in a gap between ranges, takes the last. The pad needs at least one layer.
    if (a == layer_count) a = v < pad.layers.front().vel[0] ? 0 : layer_count - 1;
    std::size_t b = a;
    float gain_a = 1.0f, gain_b = 0.0f;
    std::uint8_t layers_used = 1;
    const float w = kit_values_[kp_layer_xfade];
    if (w > 0.5f) {
        const float lo = static_cast<float>(pad.layers[a].vel[0]), hi = static_cast<float>(pad.layers[a].vel[1]);
        // Distance from the boundary half a step below the layer. With lo 41, v 42 and w 16, d is
        // 1.5 and g 0.594, giving gains of 0.771 and 0.637, whose squares add up to 1.
        float d = static_cast<float>(v) - (lo - 0.5f);
        bool cross = false;
        if (a > 0 && d < 0.5f * w) {
            b = a - 1;
            cross = true;
        } else if (a + 1 < layer_count && (d = (hi + 0.5f) - static_cast<float>(v)) < 0.5f * w) {
            b = a + 1;
            cross = true;
        }
        if (cross) {
            const float g = std::clamp(d / w + 0.5f, 0.0f, 1.0f);
            gain_a = std::sqrt(g);
            gain_b = std::sqrt(1.0f - g);
            layers_used = 2;
        }
    }
    // Gain is relative to the layer's own top velocity, which plays at 1: v 80 under a top of 100
    // with vel_sens 1 gives 0.8 to the power 1.2, about 0.77. A vel_sens of 0 gives 1 at any
    // velocity.
    const float hi_a = std::max(static_cast<float>(pad.layers[a].vel[1]), 1.0f);
    const float velocity_gain = std::pow(std::min(static_cast<float>(v) / hi_a, 1.0f), 1.2f * s.vel_sens);

    std::uint16_t chosen[2] = {0, 0};
    for (int k = 0; k < layers_used; ++k) {
        const std::size_t layer = k == 0 ? a : b;
        const std::size_t n = pad.layers[layer].rr.size();
        // Sixteen entries per note: note 38, layer 2 is entry 610. Layers from the sixteenth on
        // share the last entry.
        const std::size_t table = static_cast<std::size_t>(p) * 16 + std::min<std::size_t>(layer, 15);
        std::size_t choice = 0;
        if (n < 2) {
            choice = 0;
        } else if (s.hit > 0) {
            choice = std::min<std::size_t>(s.hit - 1u, n - 1);
        } else if (kit_values_[kp_rr_mode] > 0.5f) {
            const float r = next_random();
            // Draws from n - 1 candidates and steps over the last one played: with three samples
            // and last 1, kk 0 stays 0 and kk 1 becomes 2, so there is no immediate repeat.
            const std::size_t kk = static_cast<std::size_t>(static_cast<float>(n - 1) * r) % (n - 1);
            const std::size_t last = rr_last_[table];
            choice = kk < std::min(last, n) ? kk : std::min(kk + 1, n - 1);
        } else {
            std::size_t c = rr_cycle_[table];
            // The stored position can come from a longer list, such as another kit's, and is
            // wrapped into this one.
            if (c >= n) c %= n;
            choice = c;
            rr_cycle_[table] = static_cast<std::uint16_t>(c + 1 == n ? 0 : c + 1);
        }
        rr_last_[table] = static_cast<std::uint16_t>(choice);
        chosen[k] = static_cast<std::uint16_t>(choice);
    }

    // A silent pad still starts a voice with zero gain, so it chokes others, takes its turn in the
    // round robin and updates the readouts.
    const bool silent = s.mute || (any_solo_ && !s.solo);
    const float pad_gain = silent ? 0.0f : s.gain;
    double end = pad.layers[a].rr[chosen[0]].duration_s;
    if (layers_used == 2) end = std::max(end, pad.layers[b].rr[chosen[1]].duration_s);

    PadVoice& voice = voices_[slot];
    voice = PadVoice{};
    voice.layer_gain[0] = gain_a;
    voice.layer_gain[1] = gain_b;
    voice.position = s.start_s;
    // Seconds of sample per output frame, in the unit of position and end: at 48 kHz a pitch_ratio
    // of 2 moves 1/24000 s.
    voice.step = s.pitch_ratio / static_cast<double>(sample_rate_);
    voice.end = std::max(end, 0.0);
    voice.sequence = ++hit_counter_;
    voice.layer[0] = static_cast<std::uint16_t>(a);
    voice.layer[1] = static_cast<std::uint16_t>(b);
    voice.rr[0] = chosen[0];
    voice.rr[1] = chosen[1];
    voice.velocity_gain = velocity_gain;
    voice.start_delay = delay;
    voice.gain_left = pad_gain * s.pan_left;
    voice.gain_right = pad_gain * s.pan_right;
    auto coef = [&](float f) {
        // The cap keeps the angle under a quarter turn, where tan runs off to infinity: at 48 kHz
        // cutoffs stop at 21600 Hz.
        const float m = std::min(f, 0.45f * sample_rate_);
        return std::tan(3.14159265f * (std::isnan(m) ? f : m) / sample_rate_);
    };
    voice.lp_coef = coef(s.lowpass_hz);
    voice.hp_coef = coef(s.highpass_hz);
    voice.pad = pad_index;
    voice.note = p;
    voice.layer_count = layers_used;
    voice.active = true;

    // Changes with each hit, so two identical hits can be told apart, and wraps while a float
    // still holds it exactly.
    hit_number_ = (hit_number_ + 1) % 1000000;
    meters_.set_readout(5, static_cast<float>(p));
    meters_.set_readout(6, static_cast<float>(a));
    meters_.set_readout(7, static_cast<float>(chosen[0]));
    meters_.set_readout(8, static_cast<float>(hit_number_));
}

// Within each chunk, voices are rendered up to an event's frame, the event is applied, and the bus
// then runs over the whole chunk. Events must come in order of offset, and right must be at least
// as long as left.
void GurnickProcessor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    processed_once_ = true;
    const std::size_t frames = left.size();
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(frames), 0.0f);
    take_kit_from_slot();

    std::size_t next_event = 0;
    const auto events = ctx.events;
    for (std::size_t start = 0; start < frames; start += k_gurnick_chunk) {
        const std::size_t n = std::min(k_gurnick_chunk, frames - start);
        const bool last_chunk = start + n >= frames;
        std::fill(room_send_[0].begin(), room_send_[0].begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        std::fill(room_send_[1].begin(), room_send_[1].begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        std::size_t rendered = 0;
        auto out_l = left.subspan(start, n), out_r = right.subspan(start, n);
        for (; next_event < events.size(); ++next_event) {
            const MidiEvent& e = events[next_event];
            std::size_t offset = e.offset > start ? e.offset - start : 0;
            if (offset >= n) {
                // The event stays at next_event for a later chunk. In the last chunk an event past
                // the end is applied after the final frame instead of being lost.
                if (!last_chunk) break;
                offset = n;
            }
            if (offset > rendered) {
                render_pads(out_l.subspan(rendered, offset - rendered), out_r.subspan(rendered, offset - rendered), rendered, ctx);
                rendered = offset;
            }
            const std::uint8_t kind = e.status & 0xF0;
            // A note-on with velocity 0 is a note-off, as MIDI has it, and falls to the branch
            // below.
            if (kind == 0x90 && e.data2 > 0) {
                note_on(e.data1, e.data2, ctx);
            } else if (kind == 0x80 || kind == 0x90) {
                note_off(e.data1);
            } else if (kind == 0xB0 && e.data1 == 120) {
                // Controller 120 fades each active voice, gated or not, within 4 ms; 123 below
                // only releases gated pads.
                const float rate = 1.0f / (sample_rate_ * 0.004f);
                for (PadVoice& v : voices_)
                    if (v.active) start_fade(v, rate);
            } else if (kind == 0xB0 && e.data1 == 123) {
                for (PadVoice& v : voices_)
                    if (v.active && settings_[v.note].gated && v.stage != 3) {
                        v.stage = 3;
                        v.stage_timer = 0;
                    }
            }
        }
        if (rendered < n) render_pads(out_l.subspan(rendered), out_r.subspan(rendered), rendered, ctx);
        run_kit_bus(out_l, out_r, ctx);
    }

    for (std::size_t i = 0; i < 128; ++i) {
        meters_.push(0, hit_meter_[i]);
        meters_.push(1, gr_meter_[i]);
    }
    hit_meter_.fill(0.0f);
    gr_meter_.fill(0.0f);
    meters_.set_readout(3, static_cast<float>(active_voices()));
    const std::uint64_t wanted = slot_->requested.load(std::memory_order_acquire);
    // 1 means the kit asked for is in use, 0.5 that it is still awaited, 0 that none is asked for.
    meters_.set_readout(4, current_ && current_->request_key == wanted ? 1.0f : wanted != 0 ? 0.5f : 0.0f);
}

void GurnickProcessor::run_kit_bus(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    const std::size_t n = left.size();
    // 1. Bus EQ, gliding toward its targets once per chunk.
    bool changed = false, running = false;
    for (int b = 0; b < 4; ++b) {
        const float target = raw_ ? 0.0f : kit_values_[kp_bus_low_db + static_cast<std::size_t>(b)];
        // Both the target and the present gain count, so a band gliding back to flat is still
        // filtered on its way.
        if (std::abs(target) > 0.005f || std::abs(bus_eq_gain_[b]) > 0.005f) running = true;
        float& g = bus_eq_gain_[b];
        if (g == target) continue;
        // Covers 35 % of the gap per chunk, 0 to 6 dB going 2.1, 3.47, 4.35, and snaps within 0.01
        // dB so that the redesign below comes to an end.
        g = std::abs(target - g) <= 0.01f ? target : g + 0.35f * (target - g);
        changed = true;
    }
    if (changed)
        for (int b = 0; b < 4; ++b)
            for (int ch = 0; ch < 2; ++ch) {
                if (std::abs(bus_eq_gain_[b]) <= 0.005f) {
                    bus_eq_[ch][b] = BiquadSection{};
                } else {
                    bus_eq_[ch][b].set(design_biquad(k_bus_eq_kind[b], sample_rate_, k_bus_eq_hz[b], k_bus_eq_q[b], bus_eq_gain_[b]));
                }
            }
    if (running) {
        float* ch_data[2] = {left.data(), right.data()};
        for (int ch = 0; ch < 2; ++ch) {
            // Flushed as they are written: silence decays them inside a chunk.
            auto& sec = bus_eq_[ch];
            for (std::size_t i = 0; i < n; ++i) {
                float x = ch_data[ch][i];
                for (int b = 0; b < 4; ++b) {
                    x = sec[b].process(x);
                    flush_denormal(sec[b]);
                }
                ch_data[ch][i] = x;
            }
        }
    }
    // 2. Parallel compression.
    const float parallel = raw_ ? 0.0f : kit_values_[kp_parallel];
    if (parallel > 0.0005f) {
        std::copy(left.begin(), left.end(), parallel_scratch_[0].begin());
        std::copy(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n), parallel_scratch_[1].begin());
        std::span<float> pl(parallel_scratch_[0].data(), n), pr(parallel_scratch_[1].data(), n);
        compressor_process(parallel_, pl, pr, ctx);
        // The dry signal keeps its full level and the compressed copy is added on top: a setting
        // of 0.5 adds a quarter of it.
        const float k = 0.5f * parallel;
        for (std::size_t i = 0; i < n; ++i) {
            left[i] += pl[i] * k;
            right[i] += pr[i] * k;
        }
    }
    // 3. Glue.
    float glue_gr = 0.0f;
    const float glue = kit_values_[kp_glue];
    if (!raw_ && glue > 0.001f) {
        const float before = peak_of(left, right, n);
        buscomp_process(glue_, left, right.subspan(0, n), ctx);
        const float after = peak_of(left, right, n);
        if (before > 0.0001f) {
            const float makeup = std::pow(10.0f, glue * 5.0f / 20.0f);
            // The makeup is taken out before comparing: at glue 0.6 it is 3 dB, so equal peaks
            // before and after read as -3 dB.
            glue_gr = std::min(0.0f, 20.0f * std::log10(std::max(after / makeup, 1e-9f)) - 20.0f * std::log10(std::max(before, 1e-9f)));
        }
    }
    // 4. Room return.
    const float room = raw_ ? 0.0f : kit_values_[kp_room];
    if (room > 0.0005f) {
        // The reverb keeps running for six seconds after room goes to 0, unheard, so that its
        // memory can empty and switching it on again does not bring back old sound.
        room_tail_ = static_cast<std::uint32_t>(sample_rate_ * 6.0f);
    } else if (room_tail_ > 0) {
        room_tail_ = room_tail_ > n ? room_tail_ - static_cast<std::uint32_t>(n) : 0;
    }
    if (room > 0.0005f || room_tail_ > 0) {
        std::span<float> sl(room_send_[0].data(), n), sr(room_send_[1].data(), n);
        space_process(room_, sl, sr, ctx);
        if (room > 0.0f) {
            const float k = 0.8f * room;
            for (std::size_t i = 0; i < n; ++i) {
                left[i] += sl[i] * k;
                right[i] += sr[i] * k;
            }
        }
    }
    // 5. Drive, 4x oversampled.
    const float drive = raw_ ? 0.0f : kit_values_[kp_bus_drive];
    if (drive > 0.0005f) {
        // Done once each time drive comes on; clearing the filters keeps audio from the last use
        // out.
        if (!drive_prepared_) {
            for (auto& os : drive_os_) {
                oversampler_prepare(os, sample_rate_, 4);
                for (auto& s : os.interpolation) s.clear();
                for (auto& s : os.decimation) s.clear();
            }
            drive_prepared_ = true;
        }
        bus_drive_4x(drive_os_, left.data(), right.data(), n, 1.0f + 3.0f * drive, drive_scratch_.data());
    } else {
        drive_prepared_ = false;
    }
    // 6. Output level, ramped over the chunk.
    const float target = std::pow(10.0f, kit_values_[kp_level_db] / 20.0f);
    const float step = (target - output_gain_) / static_cast<float>(std::max<std::size_t>(n, 1));
    float g = output_gain_;
    for (std::size_t i = 0; i < n; ++i) {
        g += step;
        left[i] *= g;
        right[i] *= g;
    }
    output_gain_ = target;
    float pl = 0.0f, pr = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(left[i]) > pl) pl = std::abs(left[i]);
        if (std::abs(right[i]) > pr) pr = std::abs(right[i]);
    }
    meters_.set_readout(0, -glue_gr);
    // Peaks are only raised here, so the loudest chunk holds until something else lowers the
    // readout.
    if (pl > meters_.record->readout(1)) meters_.set_readout(1, pl);
    if (pr > meters_.record->readout(2)) meters_.set_readout(2, pr);
}

}  // namespace quelvor
