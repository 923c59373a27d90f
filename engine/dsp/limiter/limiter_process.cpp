#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/dynamics_util.h"
#include "dsp/limiter/limiter.h"
#include "services/math/vector_isa.h"

// The block passes run frames as vector lanes; each lane must keep the scalar
// rounding, so no fused multiply-adds in the wider clones.
#pragma GCC optimize("fp-contract=off")
// The vector helpers are always inlined into their clones.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quelvor {

namespace {

constexpr std::size_t k_piece = 256;  // frames per pass
constexpr std::size_t k_pad = 16;     // room for a vector read past the end

}  // namespace

std::size_t limiter_scratch_size(std::uint32_t lookahead) noexcept {
    return 3 * (std::size_t{lookahead} + k_piece + k_pad);
}

namespace {

float lufs_of_newest(const LimiterState& s, std::uint32_t count) noexcept {
    double sum = 0.0;
    for (std::uint32_t j = 1; j <= count; ++j) sum += s.block_energy[(s.block_pos + 30 - j) % 30];
    double mean = sum / count;
    if (!(mean > 1e-12)) return -120.0f;
    return static_cast<float>(-0.691 + 10.0 * std::log10(mean));
}

// Closes a 100 ms loudness block once it has all its frames.
void loudness_block_done(LimiterState& s) noexcept {
    s.block_energy[s.block_pos] = s.energy_acc / s.energy_frames;
    s.block_pos = (s.block_pos + 1) % 30;
    if (s.block_count < 30) ++s.block_count;
    s.energy_acc = 0.0;
    s.energy_frames = 0;
    s.momentary_lufs = lufs_of_newest(s, std::min<std::uint32_t>(s.block_count, 4));
    s.short_term_lufs = lufs_of_newest(s, s.block_count);
}

// W frames as the lanes of one vector. Every lane does the per-frame
// arithmetic in the per-frame order; maxima and minima are taken only over
// values that are never NaN or -0 (magnitudes, needs in 0..1), where the
// order does not matter.
template <int W>
struct Lanes {
    typedef float vec __attribute__((vector_size(W * 4)));
    typedef int ivec __attribute__((vector_size(W * 4)));
    [[gnu::always_inline]] static vec load(const float* p) {
        vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static void store(float* p, vec v) { std::memcpy(p, &v, sizeof v); }
    [[gnu::always_inline]] static vec magnitude(vec v) {
        return reinterpret_cast<vec>(reinterpret_cast<ivec>(v) & 0x7fffffff);
    }
    // a > b ? a : b, lane by lane (b kept when a is NaN)
    [[gnu::always_inline]] static vec larger(vec a, vec b) {
        const ivec m = a > b;
        return reinterpret_cast<vec>((reinterpret_cast<ivec>(a) & m) | (reinterpret_cast<ivec>(b) & ~m));
    }
    [[gnu::always_inline]] static vec smaller(vec a, vec b) {
        const ivec m = a < b;
        return reinterpret_cast<vec>((reinterpret_cast<ivec>(a) & m) | (reinterpret_cast<ivec>(b) & ~m));
    }
};

// The smallest of v[0..n) (all in 0..1), 1 when n is 0.
template <int W>
[[gnu::always_inline]] inline float smallest(const float* v, std::size_t n) {
    using L = Lanes<W>;
    typename L::vec m = typename L::vec{} + 1.0f;
    std::size_t i = 0;
    for (; i + W <= n; i += W) m = L::smaller(L::load(v + i), m);
    float r = 1.0f;
    for (int k = 0; k < W; ++k) r = m[k] < r ? m[k] : r;
    for (; i < n; ++i) r = v[i] < r ? v[i] : r;
    return r;
}


// Copies a ring of `size` values into `out` in time order, oldest (at `pos`) first.
inline void unroll_ring(const float* ring, std::uint32_t size, std::uint32_t pos, float* out) noexcept {
    std::memcpy(out, ring + pos, sizeof(float) * (size - pos));
    std::memcpy(out + (size - pos), ring, sizeof(float) * pos);
}

// One pass of n <= k_piece frames. The detector, the look-ahead minimum, the
// output meters and the true-peak interpolations run over the whole pass; the
// gain smoothing, the loudness filters and the true-peak hold, which carry
// from frame to frame, run frame by frame.
template <int W>
[[gnu::always_inline]] inline void limiter_pass(LimiterState& s, float* left, float* right, std::size_t n,
                                                BiquadLanes& shelf, BiquadLanes& high_pass, float attack) {
    using L = Lanes<W>;
    using vec = typename L::vec;
    const std::uint32_t la = s.lookahead;
    const float ceiling = s.ceiling;
    const float gain_in = s.input_gain;
    const std::size_t span = la + n;
    float* window = s.scratch.data();                   // needs: look-ahead, then this pass
    float* delayed[2] = {window + (la + k_piece + k_pad), window + 2 * (la + k_piece + k_pad)};
    float* io[2] = {left, right};
    float isp_taps[3][12], tp_taps[4][12];
    std::memcpy(isp_taps, s.isp_taps, sizeof isp_taps);
    std::memcpy(tp_taps, s.tp_taps, sizeof tp_taps);

    // Driven input and the inter-sample detector. x[c][12 + i] is frame i;
    // frame i's window is x[c][i + 1 .. i + 12], oldest first.
    alignas(64) float x[2][12 + k_piece + k_pad];
    for (int c = 0; c < 2; ++c) {
        std::memcpy(x[c], s.isp_history[c], sizeof s.isp_history[c]);
        for (std::size_t i = 0; i < n; ++i) x[c][12 + i] = io[c][i] * gain_in;
        std::fill_n(x[c] + 12 + n, k_pad, 0.0f);
    }
    alignas(64) float peak_in[k_piece + k_pad];
    for (std::size_t i = 0; i < n; i += W) {
        vec p = {};
        const vec fa = L::magnitude(L::load(x[0] + 12 + i)), fb = L::magnitude(L::load(x[1] + 12 + i));
        p = L::larger(fa, p);
        p = L::larger(fb, p);
        L::store(peak_in + i, p);
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
#pragma GCC unroll 3
            for (int j = 0; j < 3; ++j) {
                vec acc = {};
#pragma GCC unroll 12
                for (int k = 0; k < 12; ++k) acc += isp_taps[j][k] * L::load(x[c] + i + 1 + k);
                const vec est = 1.02f * L::magnitude(acc);
                p = L::larger(est, p);
            }
        const vec ceil_v = vec{} + ceiling;
        const typename L::ivec over = p > ceil_v;
        const vec want = ceil_v / p;
        const vec one = vec{} + 1.0f;
        L::store(window + la + i, reinterpret_cast<vec>((reinterpret_cast<typename L::ivec>(want) & over) |
                                                       (reinterpret_cast<typename L::ivec>(one) & ~over)));
    }
    for (int c = 0; c < 2; ++c) std::memcpy(s.isp_history[c], x[c] + n, sizeof s.isp_history[c]);

    // The smallest need of each frame's window (the look-ahead's needs and its
    // own), by doubling: after the loop window[i] is the smallest of `width`
    // needs from i on, and two overlapping such runs cover la + 1.
    unroll_ring(s.need_ring.data(), la, s.write_pos, window);
    {
        // need_ring[(write_pos + i) % la] = need of frame i, for the newest la frames
        const std::size_t first = n > la ? n - la : 0;
        std::size_t pos = (s.write_pos + first) % la;
        for (std::size_t i = first; i < n;) {
            const std::size_t run = std::min(n - i, la - pos);
            std::memcpy(s.need_ring.data() + pos, window + la + i, sizeof(float) * run);
            i += run;
            pos = 0;
        }
    }
    const std::size_t w = std::size_t{la} + 1;
    std::size_t width = 1;
    for (; 2 * width <= w; width *= 2) {
        const std::size_t last = span - 2 * width;
        for (std::size_t i = 0; i <= last; i += W)
            L::store(window + i, L::smaller(L::load(window + i + width), L::load(window + i)));
    }
    alignas(64) float need_min[k_piece + k_pad];
    for (std::size_t i = 0; i < n; i += W)
        L::store(need_min + i, L::smaller(L::load(window + i + (w - width)), L::load(window + i)));

    // The look-ahead delay in time order: delayed[c][i] leaves at frame i.
    for (int c = 0; c < 2; ++c) {
        float* ring = c == 0 ? s.delay_left.data() : s.delay_right.data();
        unroll_ring(ring, la, s.write_pos, delayed[c]);
        std::memcpy(delayed[c] + la, x[c] + 12, sizeof(float) * n);
    }

    // Gain, output and loudness, frame by frame. out[c][11 + i] is frame i,
    // after the last 11 outputs of the true-peak history.
    alignas(64) float out[2][11 + k_piece + k_pad];
    alignas(64) float applied[k_piece + k_pad];
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 11; ++k) out[c][10 - k] = s.tp_history[c][(s.tp_pos + 12 - k) % 12];
        std::fill_n(out[c] + 11 + n, k_pad, 0.0f);
    }
    float gain = s.gain;
    const float release = s.release_coef;
    BiquadLanes sh = shelf, hp = high_pass;  // kept in registers through the loop
    double energy = s.energy_acc;
    std::uint32_t energy_frames = s.energy_frames;
    const std::uint32_t block_frames = s.block_frames;
    for (std::size_t i = 0; i < n; ++i) {
        const float m = need_min[i];
        const float c = gain > m ? attack : release;
        gain = (gain - m) * c + m;
        const float a = gain < m ? gain : m;  // a NaN gain falls back to m
        applied[i] = a;
        const float ol = std::clamp(delayed[0][i] * a, -ceiling, ceiling);
        const float orr = std::clamp(delayed[1][i] * a, -ceiling, ceiling);
        out[0][11 + i] = ol;
        out[1][11 + i] = orr;
        // Loudness: the K-weighting of both channels as two lanes, shelf then
        // high-pass. Silence reaches them as exact zeros; their states are
        // flushed every 16 frames, which no long block can outrun: their poles
        // lie 0.42 or more from 0 at any rate from 8 kHz, and 16 frames take a
        // state at 1e-20 no lower than 1e-27.
        const lanes4 k = hp.process(sh.process(lanes4{ol, orr, 0.0f, 0.0f}));
        if ((i & 15) == 15) {
            sh.flush();
            hp.flush();
        }
        energy += k[0] * k[0] + k[1] * k[1];
        if (++energy_frames >= block_frames) {
            s.energy_acc = energy;
            s.energy_frames = energy_frames;
            loudness_block_done(s);
            energy = 0.0;
            energy_frames = 0;
        }
    }
    s.energy_acc = energy;
    s.energy_frames = energy_frames;
    sh.flush();
    hp.flush();
    shelf = sh;
    high_pass = hp;
    s.gain = gain;
    for (int c = 0; c < 2; ++c) {
        float* ring = c == 0 ? s.delay_left.data() : s.delay_right.data();
        const std::uint32_t pos = static_cast<std::uint32_t>((s.write_pos + n) % la);
        // ring[(pos + k) % la] = delayed[c][n + k]: the newest la driven frames, oldest at pos
        std::memcpy(ring + pos, delayed[c] + n, sizeof(float) * (la - pos));
        std::memcpy(ring, delayed[c] + n + (la - pos), sizeof(float) * pos);
        std::memcpy(io[c], out[c] + 11, sizeof(float) * n);
    }
    s.write_pos = static_cast<std::uint32_t>((s.write_pos + n) % la);

    // Output peaks and the true-peak estimates of every frame.
    alignas(64) float peak_out[k_piece + k_pad];
    alignas(64) float tp_window[2][k_piece + k_pad], tp_value[2][k_piece + k_pad];
    for (std::size_t i = 0; i < n; i += W) {
        vec p = {};
        p = L::larger(L::magnitude(L::load(out[0] + 11 + i)), p);
        p = L::larger(L::magnitude(L::load(out[1] + 11 + i)), p);
        L::store(peak_out + i, p);
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) {
            vec mag[12];
#pragma GCC unroll 12
            for (int k = 0; k < 12; ++k) mag[k] = L::magnitude(L::load(out[c] + i + k));
#pragma GCC unroll 6
            for (int k = 0; k < 6; ++k) mag[k] = L::larger(mag[k], mag[k + 6]);
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) mag[k] = L::larger(mag[k], mag[k + 3]);
            L::store(tp_window[c] + i, L::larger(L::larger(mag[0], mag[1]), mag[2]));
            vec v = {};
#pragma GCC unroll 4
            for (int ph = 0; ph < 4; ++ph) {
                vec acc = {};
#pragma GCC unroll 12
                for (int k = 0; k < 12; ++k) acc += tp_taps[ph][k] * L::load(out[c] + i + 11 - k);
                v = L::larger(L::magnitude(acc), v);
            }
            L::store(tp_value[c] + i, v);
        }
    }
    float tp_display = s.tp_display, tp_max = s.tp_max;
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) {
            const float mx = tp_window[c][i];
            // Interpolate only when a new peak could matter.
            if (0.6f * tp_display > mx && 0.6f * tp_max > mx) continue;
            const float v = tp_value[c][i];
            if (v > tp_display) tp_display = v;
            if (v > tp_max) tp_max = v;
        }
    s.tp_display = tp_display;
    s.tp_max = tp_max;
    s.tp_pos = static_cast<std::uint32_t>((s.tp_pos + n) % 12);
    for (int c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < 12; ++k) s.tp_history[c][(s.tp_pos + 12 - k) % 12] = out[c][10 + n - k];

    // Meters. The reduction in dB falls as the applied gain rises, so a
    // stretch's largest reduction is that of its smallest gain.
    MeterTaps& taps = s.taps;
    taps.feed_run(0, peak_in, n);
    taps.feed_run(1, peak_out, n);
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = std::min<std::size_t>(taps.frames_to_point(2), n - i);
        taps.feed_largest(2, -db_of(smallest<W>(applied + i, len)), static_cast<std::uint32_t>(len));
        i += len;
    }
}

template <int W>
[[gnu::always_inline]] inline void limiter_body(LimiterState& s, std::span<float> left, std::span<float> right) {
    const std::uint32_t la = s.lookahead;
    if (la == 0 || s.need_ring.size() < la || s.scratch.size() < limiter_scratch_size(la)) return;
    const std::size_t frames = left.size();
    const float attack = std::exp(-1.0f / (0.0012f * s.sample_rate));
    BiquadSection* const shelves[2] = {&s.loudness[0][0], &s.loudness[1][0]};
    BiquadSection* const highs[2] = {&s.loudness[0][1], &s.loudness[1][1]};
    BiquadLanes shelf = BiquadLanes::load(shelves, 2), k_high_pass = BiquadLanes::load(highs, 2);
    for (std::size_t start = 0; start < frames; start += k_piece)
        limiter_pass<W>(s, left.data() + start, right.data() + start, std::min(k_piece, frames - start), shelf,
                        k_high_pass, attack);
    shelf.store();
    k_high_pass.store();
    MeterTaps& taps = s.taps;
    taps.set_readout(0, -db_of(s.gain));
    taps.set_readout(1, db_of(s.tp_display));
    s.tp_display *= std::pow(10.0f, -static_cast<float>(frames) / s.sample_rate);
    taps.set_readout(2, s.momentary_lufs);
    taps.set_readout(3, s.short_term_lufs);
    taps.set_readout(4, db_of(s.tp_max));
}

using LimiterFn = void (*)(LimiterState&, std::span<float>, std::span<float>);

[[gnu::target("avx512f")]] void limiter_w16(LimiterState& s, std::span<float> l, std::span<float> r) {
    limiter_body<16>(s, l, r);
}
[[gnu::target("avx2")]] void limiter_w8(LimiterState& s, std::span<float> l, std::span<float> r) {
    limiter_body<8>(s, l, r);
}
void limiter_w4(LimiterState& s, std::span<float> l, std::span<float> r) { limiter_body<4>(s, l, r); }

LimiterFn pick_limiter() noexcept {
    switch (widest_vector_isa()) {
        case VectorIsa::avx512f: return limiter_w16;
        case VectorIsa::avx2: return limiter_w8;
        default: return limiter_w4;
    }
}

// Chosen once when the library loads, so the audio thread never waits on it.
const LimiterFn k_limiter = pick_limiter();

}  // namespace

void limiter_process(LimiterState& s, std::span<float> left, std::span<float> right) noexcept {
    (k_limiter != nullptr ? k_limiter : limiter_w4)(s, left, right);  // unset only during static initialisation
}

void limiter_process_width(LimiterState& s, std::span<float> left, std::span<float> right, unsigned lanes) noexcept {
    (lanes >= 16 ? limiter_w16 : lanes >= 8 ? limiter_w8 : limiter_w4)(s, left, right);
}

}  // namespace quelvor
