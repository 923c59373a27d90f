#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/common/lane_math.h"
#include "dsp/phaser/phaser.h"

namespace quelvor {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Frames whose sweep and smoothed settings are worked out ahead, four at a
// time in lanes.
constexpr std::size_t k_chunk = 64;

inline lanes4 flush_lanes(lanes4 v) noexcept {
    const lanes4 mag = v < 0.0f ? -v : v;
    return mag < 1e-20f ? lanes4{} : v;
}

// The all-pass coefficients of four frames, each as the per-frame formula
// gives it: f = clamp(c * 2^(2.5 k sin(2 pi p - pi/2)), 20, top),
// t = tan(pi f / rate), a = (t - 1) / (t + 1).
inline lanes4 sweep_lanes(lanes4 p, lanes4 depth, lanes4 centre, float top, float rate, lanes4& freq) noexcept {
    const lanes4 lfo = sin_lanes(2.0f * pi * p - 0.5f * pi);
    lanes4 f = centre * exp2_lanes(2.5f * depth * lfo);
    f = f < 20.0f ? lanes4{} + 20.0f : f;
    f = top < f ? lanes4{} + top : f;
    freq = f;
    const lanes4 t = tan_lanes(pi * f / rate);
    return (t - 1.0f) / (t + 1.0f);
}

// What a chunk needs per frame, worked out before the chain runs.
struct Chunk {
    alignas(16) float al[k_chunk], ar[k_chunk];  // coefficients, left and right
    alignas(16) float fb[k_chunk], mix[k_chunk], crossfade[k_chunk];
    float in_level[k_chunk], out_level[k_chunk];  // out: max |left|, |right|
    std::size_t len = 0;
};

// Chain states of both sides as lanes 0 and 1: state[0] is the last chain
// input and state[q] the last output of stage q, each flushed. Stage q's last
// input is stage q-1's last output, so one value serves as both.
struct Chain {
    lanes4 state[13];
    lanes4 feedback;
};

// One frame through all twelve stages; `tap(q, y)` sees each stage's output.
template <class Tap>
inline void run_stages(Chain& c, lanes4 x, lanes4 a, Tap tap) noexcept {
    lanes4 prev = c.state[0];
    c.state[0] = flush_lanes(x);
#pragma GCC unroll 12
    for (std::uint32_t q = 1; q <= 12; ++q) {
        const lanes4 y = a * x + prev - a * c.state[q];
        prev = c.state[q];
        c.state[q] = flush_lanes(y);
        x = y;
        tap(q, y);
    }
}

// The side outputs, and the frame's meter levels for the chunk's taps.
inline void finish_frame(Chunk& k, std::size_t i, lanes4 in, lanes4 out, float* left, float* right) noexcept {
    const float m = k.mix[i];
    const lanes4 o = out * m + in * (1.0f - m);
    *left = o[0];
    *right = o[1];
    k.in_level[i] = std::max(std::fabs(in[0]), std::fabs(in[1]));
    k.out_level[i] = std::max(std::fabs(o[0]), std::fabs(o[1]));
}

// No crossfade running: the output is stage N's, new * 1 + old * 0 being new
// itself. The stages past N stay running (a later count change crossfades
// into them) but are off the feedback path.
template <std::uint32_t N>
void run_settled(Chain& c, Chunk& k, float* left, float* right) noexcept {
    for (std::size_t i = 0; i < k.len; ++i) {
        const lanes4 in = {left[i], right[i], 0.0f, 0.0f};
        lanes4 out{};
        run_stages(c, in + c.feedback * k.fb[i], lanes4{k.al[i], k.ar[i], 0.0f, 0.0f}, [&](std::uint32_t q, lanes4 y) {
            if (q == N) out = y;
        });
        c.feedback = flush_lanes(out);
        finish_frame(k, i, in, out, left + i, right + i);
    }
}

void run_crossfading(PhaserState& s, Chain& c, Chunk& k, float* left, float* right) noexcept {
    const std::uint32_t now = s.stages, before = s.previous_stages;
    for (std::size_t i = 0; i < k.len; ++i) {
        const lanes4 in = {left[i], right[i], 0.0f, 0.0f};
        lanes4 new_out{}, old_out{};
        run_stages(c, in + c.feedback * k.fb[i], lanes4{k.al[i], k.ar[i], 0.0f, 0.0f}, [&](std::uint32_t q, lanes4 y) {
            if (q == now) new_out = y;
            if (q == before) old_out = y;
        });
        const float cf = k.crossfade[i];
        const lanes4 out = new_out * (1.0f - cf) + old_out * cf;
        c.feedback = flush_lanes(out);
        finish_frame(k, i, in, out, left + i, right + i);
    }
}

template <std::uint32_t... N>
void run_chunk(PhaserState& s, Chain& c, Chunk& k, float* left, float* right,
               std::integer_sequence<std::uint32_t, N...>) noexcept {
    if (k.crossfade[0] > 0.0f || !((s.stages == N) || ...)) {
        run_crossfading(s, c, k, left, right);
        return;
    }
    ((s.stages == N ? run_settled<N>(c, k, left, right) : void()), ...);
}

}  // namespace

void phaser_process(PhaserState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam* p : {&s.depth, &s.feedback, &s.center_hz, &s.spread, &s.mix}) p->settle();
    const LfoBlock b = lfo_block_start(s.lfo, ctx, s.sample_rate, s.rate_hz, s.sync, frames);
    const float step = 1.0f / (0.01f * s.sample_rate);
    const float top = 0.45f * s.sample_rate;
    float last_freq = 0.0f;

    Chain c;
    c.state[0] = lanes4{s.stages_left[0].x1, s.stages_right[0].x1, 0.0f, 0.0f};
    for (std::size_t q = 0; q < 12; ++q) c.state[q + 1] = lanes4{s.stages_left[q].y1, s.stages_right[q].y1, 0.0f, 0.0f};
    c.feedback = lanes4{s.feedback_left, s.feedback_right, 0.0f, 0.0f};

    // The sweep is computed exactly every `spacing` frames and interpolated
    // between by the parabola through three exact points. The coefficient is
    // a smooth function of time (an LFO through exp2 and tan), so at these
    // spacings (rate * spacing <= 40 Hz frames) the parabola stays within
    // about 1e-8 of it, under the float's own rounding; where a point is
    // clamped at 20 Hz or the top, the kink is not smooth and those frames
    // are computed exactly.
    const std::size_t spacing = b.rate <= 5.0f ? 8 : b.rate <= 20.0f ? 2 : 1;
    Chunk k;
    alignas(16) float dep[k_chunk + 16], cen[k_chunk + 16], spr[k_chunk + 16];
    // Per exact point: phases and settings in, coefficients and frequencies out.
    alignas(16) float ep[k_chunk + 4], eq[k_chunk + 4], ed[k_chunk + 4], ec[k_chunk + 4];
    alignas(16) float eal[k_chunk + 4], ear[k_chunk + 4], efl[k_chunk + 4], efr[k_chunk + 4];
    auto base_at = [&](std::size_t j) { return static_cast<float>(b.start_phase + static_cast<double>(j) * b.increment); };
    for (std::size_t j0 = 0; j0 < frames; j0 += k_chunk) {
        k.len = std::min(k_chunk, frames - j0);
        for (std::size_t i = 0; i < k.len; ++i) {
            s.crossfade = std::max(s.crossfade - step, 0.0f);
            k.crossfade[i] = s.crossfade;
            dep[i] = s.depth.step();
            k.fb[i] = s.feedback.step();
            cen[i] = s.center_hz.step();
            spr[i] = s.spread.step();
            k.mix[i] = s.mix.step();
        }
        // Points run past the chunk's end (far enough for the last parabola)
        // with the settings as they would go on.
        const std::size_t segments = (k.len + spacing - 1) / spacing;
        const std::size_t points = segments + 2;
        const std::size_t reach = (points - 1) * spacing + 1;
        SmoothedParam depth = s.depth, centre = s.center_hz, spread = s.spread;
        for (std::size_t i = k.len; i < reach; ++i) {
            dep[i] = depth.step();
            cen[i] = centre.step();
            spr[i] = spread.step();
        }
        for (std::size_t e = 0; e < points; ++e) {
            const std::size_t i = e * spacing;
            const float base = base_at(j0 + i);
            ep[e] = frac(base);
            eq[e] = frac(base + spr[i]);
            ed[e] = dep[i];
            ec[e] = cen[i];
        }
        for (std::size_t e = points; e % 4 != 0; ++e) ep[e] = eq[e] = ed[e] = ec[e] = 0.0f;
        for (std::size_t e = 0; e < points; e += 4) {
            lanes4 p, d, ce, fl, fr;
            std::memcpy(&d, ed + e, sizeof d);
            std::memcpy(&ce, ec + e, sizeof ce);
            std::memcpy(&p, ep + e, sizeof p);
            const lanes4 a_l = sweep_lanes(p, d, ce, top, s.sample_rate, fl);
            std::memcpy(&p, eq + e, sizeof p);
            const lanes4 a_r = sweep_lanes(p, d, ce, top, s.sample_rate, fr);
            std::memcpy(eal + e, &a_l, sizeof a_l);
            std::memcpy(ear + e, &a_r, sizeof a_r);
            std::memcpy(efl + e, &fl, sizeof fl);
            std::memcpy(efr + e, &fr, sizeof fr);
        }
        const float inv = 1.0f / static_cast<float>(spacing);
        for (std::size_t g = 0; g < segments; ++g) {
            const std::size_t from = g * spacing, to = std::min(from + spacing, k.len);
            bool kink = false;
            for (std::size_t e = g; e < g + 3; ++e)
                kink = kink || !(efl[e] > 20.0f && efl[e] < top && efr[e] > 20.0f && efr[e] < top);
            if (!kink) {
                const float l0 = eal[g], l1 = eal[g + 1] - eal[g], l2 = 0.5f * (eal[g + 2] - 2.0f * eal[g + 1] + eal[g]);
                const float r0 = ear[g], r1 = ear[g + 1] - ear[g], r2 = 0.5f * (ear[g + 2] - 2.0f * ear[g + 1] + ear[g]);
                for (std::size_t i = from; i < to; ++i) {
                    const float t = static_cast<float>(i - from) * inv;
                    const float u = t * (t - 1.0f);
                    k.al[i] = l0 + t * l1 + u * l2;
                    k.ar[i] = r0 + t * r1 + u * r2;
                }
                continue;
            }
            for (std::size_t i = from; i < to; i += 4) {
                lanes4 pl{}, pr{}, d{}, ce{}, unused;
                for (std::size_t m = 0; m < 4 && i + m < to; ++m) {
                    const float base = base_at(j0 + i + m);
                    pl[m] = frac(base);
                    pr[m] = frac(base + spr[i + m]);
                    d[m] = dep[i + m];
                    ce[m] = cen[i + m];
                }
                const lanes4 a_l = sweep_lanes(pl, d, ce, top, s.sample_rate, unused);
                const lanes4 a_r = sweep_lanes(pr, d, ce, top, s.sample_rate, unused);
                for (std::size_t m = 0; m < 4 && i + m < to; ++m) {
                    k.al[i + m] = a_l[m];
                    k.ar[i + m] = a_r[m];
                }
            }
        }
        run_chunk(s, c, k, left.data() + j0, right.data() + j0,
                  std::integer_sequence<std::uint32_t, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12>{});
        s.taps.feed_run(0, k.in_level, k.len);
        s.taps.feed_run(1, k.out_level, k.len);
    }

    if (frames > 0) {
        // The readout: the left frequency of the block's last frame.
        const std::size_t i = k.len - 1;
        lanes4 f;
        sweep_lanes(lanes4{} + frac(base_at(frames - 1)), lanes4{} + dep[i], lanes4{} + cen[i], top, s.sample_rate, f);
        last_freq = f[0];
    }

    for (std::size_t q = 0; q < 12; ++q) {
        s.stages_left[q] = {c.state[q][0], c.state[q + 1][0]};
        s.stages_right[q] = {c.state[q][1], c.state[q + 1][1]};
    }
    s.feedback_left = c.feedback[0];
    s.feedback_right = c.feedback[1];
    s.taps.set_readout(0, static_cast<float>(s.lfo.phase));
    s.taps.set_readout(1, b.rate);
    s.taps.set_readout(2, last_freq);
}

}  // namespace quelvor
