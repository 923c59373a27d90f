// The control-block frame of a rendered span: smoothing, controllers, chaos,
// global LFOs, the voices, the follower and global modulation, then the
// output stage; and the host block around it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "dsp/vasp/engine.h"
#include "dsp/vasp/lanes.h"
#include "dsp/vasp/output.h"
#include "dsp/vasp/fx/denormal_guard.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

namespace R = vasp_row;

using DenormalGuard = FlushDenormalsScope;

// Moves each destination row part of the way to its target, once per control block. The step is 1
// - exp(-dt/12), so a 1 ms block covers about 8% of the remaining distance. When no row is still
// travelling the flag drops, and later blocks return at once until it is set again.
void smooth_rows(VaspEngine& e) {
    if (!e.smoothing_pending) return;
    // Set even on the pass where the last row lands, so that apply_global_routes also picks up the
    // final values.
    e.fx_dirty = true;
    const float c = e.memo_smooth;
    bool moved = false;
    for (std::uint16_t row : e.destinations) {
        const float d = e.target[row] - e.current[row];
        if (d == 0.0f) continue;
        if (std::fabs(d) < 1e-5f) {
            // Within 1e-5 the row snaps to its target, since an exponential approach would keep
            // creeping. The effective value is then taken from `raw` directly, so it ends exactly
            // on the set value and not on a range conversion of it.
            e.current[row] = e.target[row];
            e.effective[row] = e.raw[row];
        } else {
            e.current[row] += d * (1.0f - c);
            e.effective[row] = row_range_value(e.ranges[row], e.current[row]);
            moved = true;
        }
    }
    e.smoothing_pending = moved;
}

// Advances the LFOs that all voices share and leaves their values in `lfo_out`; per-voice ones are
// skipped. Rate modulation reads `e.sources` as the previous block left it, because
// update_global_sources runs only after the voices.
void step_global_lfos(VaspEngine& e, float dt, const ProcessContext& ctx, std::uint64_t song_pos) {
    for (int j = 0; j < 4; ++j) {
        const std::uint16_t b = R::lfo(j);
        if (!e.lfo_used[j] || e.raw[b + R::lfo_poly] > 0.5f) continue;
        VaspLfoState& s = e.lfo_states[j];
        const VaspLfoSettings& st = e.lfo_settings[j];
        const float* steps = &e.raw[b + R::lfo_s1];
        float rate = st.rate;
        const float sync_raw = e.raw[b + R::lfo_sync];
        // Zero or a negative value means unsynced. Testing the sign before the cast matters, as
        // converting a negative float to an unsigned integer is undefined.
        std::uint64_t sync = sync_raw > 0.0f ? std::min<std::uint64_t>(static_cast<std::uint64_t>(sync_raw), 15) : 0;
        std::uint64_t idx = sync;
        float total = 0.0f;
        for (std::size_t i = 0; i < e.voice_route_count; ++i) {
            const VaspModRoute& r = e.voice_routes[i];
            if (r.row != b + R::lfo_rate) continue;
            float v = r.amount * e.sources[r.source];
            // `via` scales a route by a second source, and 0 stands for none.
            if (r.via != 0) v *= e.sources[r.via];
            total += v;
        }
        if (total != 0.0f) {
            if (sync > 0) {
                // For a synced LFO, modulation steps through the sync divisions, ten for a total
                // of 1.0. Sync 5 with a total of 0.2 gives 7; with -0.9 it gives -4, which is
                // clamped to 1, so modulation cannot switch sync off.
                long moved = std::lround(total * 10.0f) + static_cast<long>(sync);
                idx = static_cast<std::uint64_t>(std::clamp(moved, 1L, 15L));
                // Beats per second over beats per cycle: at 120 BPM a one-beat cycle runs at 2 Hz.
                rate = static_cast<float>((e.tempo / 60.0) / lfo_sync_beats(idx));
            } else {
                rate = row_range_value(e.ranges[b + R::lfo_rate], e.current[b + R::lfo_rate] + total);
            }
        }
        // A synced LFO without retrigger takes its phase from the song position while the
        // transport plays, so the same place in the song gives the same phase after a jump. The
        // tempo map is used if it has segments, otherwise a constant tempo.
        if (sync > 0 && e.raw[b + R::lfo_retrig] < 0.5f && ctx.playing) {
            const double seconds = static_cast<double>(song_pos) / static_cast<double>(e.sample_rate);
            const bool mapped = ctx.tempo_map != nullptr && !ctx.tempo_map->segments.empty();
            const double beats = mapped ? seconds_to_beats(ctx.tempo_map->segments, seconds) : seconds * e.tempo / 60.0;
            const double cycle = beats / lfo_sync_beats(idx);
            float p = wrap_phase(static_cast<float>((cycle - std::floor(cycle)) + st.start_phase));
            // A drop of more than half a cycle counts as a wrap: going from 0.98 to 0.03 starts a
            // new cycle, while slipping back from 0.40 to 0.38 does not. This must run before the
            // stored phase is overwritten.
            if (s.phase - 0.5f > p) lfo_new_cycle(s);
            s.phase = p;
            s.output = lfo_shape_value(s.phase, s.held, s.next, st, steps) * lfo_fade_gain(s, st);
        } else {
            lfo_run(s, st, rate, dt, steps);
        }
        e.lfo_out[j] = s.output;
    }
}

// `played` holds the voices that sounded this block in slot order (a free
// voice does not start while they play, so the others are still free).
void update_global_sources(VaspEngine& e, VaspVoice* const* played, std::size_t count) {
    // The voice with the highest serial supplies the sources for global modulation; one that went
    // free during this block no longer qualifies.
    const VaspVoice* newest = nullptr;
    for (std::size_t k = 0; k < count; ++k) {
        const VaspVoice& v = *played[k];
        if (v.state != VoiceState::free && (newest == nullptr || v.serial > newest->serial)) newest = &v;
    }
    using S = VaspModSource;
    if (newest) {
        std::copy(std::begin(newest->sources), std::end(newest->sources), e.sources.begin());
        // The pitch is remembered so the power is computed only when it changes. Pitch 69 gives
        // 440 Hz and 60 about 261.6 Hz.
        if (newest->pitch != e.memo_note_pitch) {
            e.memo_note_pitch = newest->pitch;
            e.note_hz = 440.0f * std::exp2((newest->pitch - 69.0f) / 12.0f);
        }
    } else {
        // With no voice left, sources 1 to 4 drop to zero and the controllers come from the
        // engine's own smoothed state. Entries not assigned here keep their previous value.
        for (int j = 1; j <= 4; ++j) e.sources[static_cast<std::size_t>(j)] = 0.0f;
        for (int j = 0; j < 4; ++j) e.sources[static_cast<std::size_t>(S::macro1) + j] = e.macros[j];
        e.sources[static_cast<std::size_t>(S::aftertouch)] = e.aftertouch;
        e.sources[static_cast<std::size_t>(S::modwheel)] = e.modwheel;
        e.sources[static_cast<std::size_t>(S::pitchbend)] = e.bend;
        e.sources[static_cast<std::size_t>(S::chaos)] = e.chaos.value;
        e.sources[static_cast<std::size_t>(S::follower)] = e.follower;
    }
    // This comes last so that shared LFO values replace whatever was copied from the voice;
    // per-voice LFOs keep the voice's own value.
    for (int j = 0; j < 4; ++j)
        if (e.lfo_used[j] && !(e.raw[R::lfo(j) + R::lfo_poly] > 0.5f))
            e.sources[5 + static_cast<std::size_t>(j)] = e.lfo_out[j];
}

// The largest magnitude of both channels, four frames a vector: the largest
// value is the same in any order, and a NaN frame leaves the running peak as
// it is, as one comparison at a time skips it.
float block_peak(const float* l, const float* r, std::size_t n) noexcept {
    vasp_v4 peak{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const vasp_v4 a = vasp_abs4(vasp_load4(l + i)), b = vasp_abs4(vasp_load4(r + i));
        peak = a > peak ? a : peak;
        peak = b > peak ? b : peak;
    }
    float out = std::max({peak[0], peak[1], peak[2], peak[3]});
    // Handles the one to three frames left over: with n = 10, two vectors cover eight and this
    // covers two. `out` has to stay first in the list, because a NaN in first place would win each
    // comparison after it.
    for (; i < n; ++i) out = std::max({out, std::fabs(l[i]), std::fabs(r[i])});
    return out;
}

// Adds the global routes to the effect rows and the output level. With no routes and no changed
// row the values from the last call still hold, so it returns early.
void apply_global_routes(VaspEngine& e) {
    if (!e.fx_dirty && e.global_route_count == 0) return;
    // Unless a row or the routes changed, only the routed rows can move: the
    // others still hold their unmodulated values.
    const bool every_row = e.fx_dirty;
    e.fx_dirty = false;
    float offsets[vasp_fx_row_count + 1];  // last entry: level_db
    if (every_row)
        std::fill(std::begin(offsets), std::end(offsets), 0.0f);
    else  // only the routed rows are read
        for (std::size_t i = 0; i < e.global_route_count; ++i) {
            const std::uint16_t row = e.global_routes[i].row;
            offsets[row == R::level_db ? vasp_fx_row_count : row - R::fx_first] = 0.0f;
        }
    // The level entry is cleared on both paths because it is read below even when no route touches
    // it.
    offsets[vasp_fx_row_count] = 0.0f;
    for (std::size_t i = 0; i < e.global_route_count; ++i) {
        const VaspModRoute& r = e.global_routes[i];
        float v = r.amount * e.sources[r.source];
        if (r.via != 0) v *= e.sources[r.via];
        if (r.row == R::level_db)
            offsets[vasp_fx_row_count] += v;
        else
            offsets[r.row - R::fx_first] += v;
    }
    // A modulated row adds its offset to the smoothed position and then maps that through the
    // range; an unmodulated one takes the ready effective value. Two routes on one row only repeat
    // the same result.
    auto refresh = [&](std::size_t i) {
        const std::size_t row = R::fx_first + i;
        e.fx_values[i] =
            offsets[i] != 0.0f ? row_range_value(e.ranges[row], e.current[row] + offsets[i]) : e.effective[row];
    };
    if (every_row) {
        for (std::size_t i = 0; i < vasp_fx_row_count; ++i) refresh(i);
    } else {
        for (std::size_t i = 0; i < e.global_route_count; ++i)
            if (e.global_routes[i].row != R::level_db) refresh(e.global_routes[i].row - R::fx_first);
    }
    const float lo = offsets[vasp_fx_row_count];
    e.level_value = lo != 0.0f ? row_range_value(e.ranges[R::level_db], e.current[R::level_db] + lo)
                               : e.effective[R::level_db];
}

}  // namespace

// Renders in control blocks of at most `e.control` frames; 100 frames with a control of 32 give
// 32, 32, 32 and 4. Within a block the order matters: smoothing and LFOs feed the voices, the
// voices feed the follower and the sources, and those feed the routes used by the output stage.
void vasp_render_span(VaspEngine& e, float* left, float* right, std::size_t n, const ProcessContext& ctx,
                      std::uint64_t song_position) noexcept {
    std::size_t done = 0;
    while (done < n) {
        const std::size_t len = std::min<std::size_t>(e.control, n - done);
        // An idle engine leaves these frames as they are, which is silence because vasp_process
        // cleared the buffers.
        if (e.idle) {
            done += len;
            continue;
        }
        const float dt = static_cast<float>(len) * 1000.0f / e.sample_rate;
        // The coefficients depend only on block length, so they are recomputed only when it
        // changes. A shorter last block gets its own set, which keeps the 12, 8, 4 and 160 ms time
        // constants true in real time.
        if (dt != e.memo_dt) {
            e.memo_dt = dt;
            e.memo_smooth = std::exp(-dt / 12.0f);
            e.memo_glide = 1.0f - std::exp(-dt / 8.0f);
            e.memo_rise = 1.0f - std::exp(-dt / 4.0f);
            e.memo_fall = 1.0f - std::exp(-dt / 160.0f);
        }
        float* l = left + done;
        float* r = right + done;
        smooth_rows(e);
        const float k = e.memo_glide;
        for (int j = 0; j < 4; ++j) e.macros[j] += (e.raw[R::macro1 + j] - e.macros[j]) * k;
        e.bend += (e.bend_target - e.bend) * k;
        e.modwheel += (e.modwheel_target - e.modwheel) * k;
        e.aftertouch += (e.aftertouch_target - e.aftertouch) * k;
        chaos_step(e.chaos, e.raw[R::chaos_rate], dt);
        vasp_lfo_settings(e);
        step_global_lfos(e, dt, ctx, song_position + done);

        float dry_l[vasp_max_block];
        float dry_r[vasp_max_block];
        vasp_zero(dry_l, len);
        vasp_zero(dry_r, len);
        bool any = false;
        // Voices go eight or four at a time, so their filters share vector
        // lanes (the last two or one as a pair or alone).
        VaspVoice* played[vasp_voice_slots];
        std::size_t count = 0;
        for (VaspVoice& v : e.voices) {
            if (v.state == VoiceState::free || count == vasp_voice_slots) continue;
            played[count++] = &v;
        }
        any = count > 0;
        // Fifteen voices split into 8, 4, 2 and 1.
        std::size_t next = 0;
        for (; next + 8 <= count; next += 8) vasp_voice_octet_block(played + next, e, len, l, r, dry_l, dry_r);
        for (; next + 4 <= count; next += 4) vasp_voice_quad_block(played + next, e, len, l, r, dry_l, dry_r);
        if (next + 2 <= count) {
            vasp_voice_pair_block(*played[next], *played[next + 1], e, len, l, r, dry_l, dry_r);
            next += 2;
        }
        if (next < count) vasp_voice_block(*played[next], e, len, l, r, dry_l, dry_r);
        const float peak = block_peak(l, r, len);
        // The peak is tripled and capped at 1, so 0.2 reads as 0.6 and anything from a third
        // upwards reads as full. The follower then rises over about 4 ms and falls over about 160
        // ms.
        const float env = std::min(3.0f * peak, 1.0f);
        e.follower += (env > e.follower ? e.memo_rise : e.memo_fall) * (env - e.follower);
        update_global_sources(e, played, count);
        apply_global_routes(e);
        vasp_output_block(e, l, r, dry_l, dry_r, len, any, ctx);
        done += len;
    }
}

void vasp_process(VaspEngine& e, float* left, std::size_t left_count, float* right, std::size_t right_count,
                  const ProcessContext& ctx) noexcept {
    const auto started = std::chrono::steady_clock::now();
    DenormalGuard guard;
    // Only the shorter length is rendered, but both buffers are cleared in full, so the tail of a
    // longer one is silent.
    const std::size_t n = std::min(left_count, right_count);
    std::memset(left, 0, left_count * sizeof(float));
    std::memset(right, 0, right_count * sizeof(float));
    e.tempo = ctx.tempo > 0.0 ? ctx.tempo : 120.0;
    // Routes must be compiled before the first span, which walks the resulting route lists.
    if (e.routes_dirty) {
        compile_vasp_mod_routes(e);
        vasp_commit_chain_order(e);
    }
    std::size_t pos = 0;
    for (const MidiEvent& ev : ctx.events) {
        // Rendering is cut at each event so that it takes effect on its own frame. With n = 512
        // and events at 100, 100 and 300, the spans are 0-100, 100-300 and 300-512, and the second
        // event at 100 renders nothing in between. Offsets past the end are clamped to n, and an
        // offset behind `pos` is handled at `pos`.
        const std::size_t t = std::min<std::size_t>(ev.offset, n);
        if (t > pos) {
            vasp_render_span(e, left + pos, right + pos, t - pos, ctx, ctx.position + pos);
            pos = t;
        }
        vasp_handle_midi(e, ev);
    }
    if (pos < n) vasp_render_span(e, left + pos, right + pos, n - pos, ctx, ctx.position + pos);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    vasp_publish_meters(e, left, right, n, seconds);
}

}  // namespace quelvor
