// The units with long memories: delay, reverb, shimmer, resonator and tape stop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/host_tempo.h"
#include "dsp/common/stereo_ring.h"
#include "dsp/space/reverb.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {

std::size_t reverb_ring_length(int tuning, int spread, float rate) noexcept {
    // In double the product is exact and the quotient truncates to the true
    // length; in float 1557 * 44100 rounds down and the ring came out 1556.
    const double samples = std::trunc(static_cast<double>(tuning + spread) * static_cast<double>(rate) / 44100.0);
    return samples >= 1.0 ? static_cast<std::size_t>(samples) : 1;
}

namespace {

void zero(std::vector<float>& v) noexcept { std::fill(v.begin(), v.end(), 0.0f); }

typedef float v4 __attribute__((vector_size(16)));
typedef std::int32_t i4 __attribute__((vector_size(16)));
// Eight lanes: one register where the build has AVX, two otherwise.
typedef float v8 __attribute__((vector_size(32)));
typedef std::int32_t i8 __attribute__((vector_size(32)));

// ring_read for frames 0..m of a piece, eight frames a vector: frame j reads
// delays[j] behind slot (from + j) of the ring (power-of-two size, below 2^24),
// lane by lane the same arithmetic. delays has room for m rounded up to eight.
[[gnu::always_inline]] inline void ring_reads8(const float* ring, std::size_t size, std::size_t from, const float* delays,
                                               float* out, std::size_t m) noexcept {
    const auto mask = static_cast<std::int32_t>(size - 1);
    const i8 step = {0, 1, 2, 3, 4, 5, 6, 7};
    for (std::size_t b = 0; b < m; b += 8) {
        v8 d;
        std::memcpy(&d, delays + b, sizeof d);
        const i8 w = ((static_cast<std::int32_t>(from + b) + step) & mask) + static_cast<std::int32_t>(size);
        const v8 r = __builtin_convertvector(w, v8) - d;
        const i8 at = __builtin_convertvector(r < 0.0f ? v8{} : r, i8);  // floor: not negative
        const v8 k = __builtin_convertvector(at, v8);
        v8 lo, hi;
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c) {
            lo[c] = ring[at[c] & mask];
            hi[c] = ring[(at[c] + 1) & mask];
        }
        const v8 y = lo + (hi - lo) * (r - k);
        std::memcpy(out + b, &y, sizeof y);
    }
}

// Rows become columns: r[a][k] and r[k][a] trade places.
[[gnu::always_inline]] inline void transpose8(v8* r) noexcept {
    v8 t[8], u[8];
#pragma GCC unroll 8
    for (int a = 0; a < 8; a += 2) {
        t[a] = __builtin_shufflevector(r[a], r[a + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[a + 1] = __builtin_shufflevector(r[a], r[a + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    // u[q] holds columns 0, 2, 1, 3 for q = 0..3 (4, 6, 5, 7 in its upper
    // half) of rows 0-3, u[q + 4] the same of rows 4-7.
#pragma GCC unroll 8
    for (int a = 0; a < 8; a += 4)
#pragma GCC unroll 8
        for (int h = 0; h < 2; ++h) {
            u[a + h] = __builtin_shufflevector(t[a + h], t[a + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[a + h + 2] = __builtin_shufflevector(t[a + h], t[a + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    static constexpr int column_of[4] = {0, 2, 1, 3};
#pragma GCC unroll 8
    for (int q = 0; q < 4; ++q) {
        r[column_of[q]] = __builtin_shufflevector(u[q], u[q + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[column_of[q] + 4] = __builtin_shufflevector(u[q], u[q + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

void sincos_f(float x, float& s, float& c) noexcept {
    s = std::sin(x);
    c = std::cos(x);
}

// One feed-forward stage over m frames whose slots in a ring line of len
// floats start at p and run on (wrapping to the start): op(slot, value)
// updates both, frame after frame in order, four frames per vector within a
// run up to the wrap, where every frame has a slot of its own. The position
// after the last frame.
template <class Op>
[[gnu::always_inline]] inline std::size_t ring_stage(float* line, std::size_t len, std::size_t p, float* x, std::size_t m, Op op) noexcept {
    std::size_t done = 0;
    while (done < m) {
        const std::size_t run = std::min(m - done, len - p);
        float* slot = line + p;
        float* o = x + done;
        std::size_t j = 0;
        for (; j + 4 <= run; j += 4) {
            v4 b, in;
            std::memcpy(&b, slot + j, sizeof b);
            std::memcpy(&in, o + j, sizeof in);
            op(b, in);
            std::memcpy(slot + j, &b, sizeof b);
            std::memcpy(o + j, &in, sizeof in);
        }
        for (; j < run; ++j) op(slot[j], o[j]);
        done += run;
        p += run;
        if (p == len) p = 0;
    }
    return p;
}

struct DelayUnit final : VaspFxUnit {
    StereoRing ring;
    std::vector<float> diffusers[4];  // 347, 389, 113, 131 at 48 kHz
    std::uint32_t write = 0;
    BiquadSection hp[2], lp[2];
    float low_cut = 0.0f, high_cut = 0.0f;
    std::uint64_t diffusion_counter = 0;
    float sample_rate = 48000.0f;
    float delay = 0.0f;
    float duck_env = 0.0f;
    // The glide's and the ducker's per-frame factors at this rate.
    float glide = 0.0f, attack = 0.0f, release = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        glide = 1.0f - std::exp(-1.0f / (0.03f * rate));
        attack = std::exp(-1.0f / (0.005f * rate));
        release = std::exp(-1.0f / (0.25f * rate));
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(4.1f * rate) + 7));
        static constexpr float lengths[4] = {347.0f, 389.0f, 113.0f, 131.0f};
        for (int i = 0; i < 4; ++i) diffusers[i].assign(static_cast<std::size_t>(lengths[i] * rate / 48000.0f), 0.0f);
        write = 0;
        delay = 0.0f;
        low_cut = high_cut = 0.0f;
    }
    void reset() override {
        ring.clear();
        for (auto& d : diffusers) zero(d);
        for (int ch = 0; ch < 2; ++ch) {
            hp[ch].clear();
            lp[ch].clear();
        }
        delay = 0.0f;
        duck_env = 0.0f;
    }
    // p is the shared counter modulo the ring's length, kept without a division.
    static float diffuse(std::vector<float>& ring, std::size_t& p, float x, float amount) noexcept {
        if (ring.empty()) return x;
        float& b = ring[p];
        if (++p == ring.size()) p = 0;
        const float o = b - 0.6f * x;
        b = 0.6f * o + x;
        return x + (o - x) * amount;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 9);
        if (ring.left.empty()) return;
        const float sr = sample_rate;
        const std::size_t len = ring.left.size();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        const std::uint32_t sync = unit_index(v[1], 15);
        const double time = sync == 0 ? v[0] * 0.001
                                      : tempo_cycle_beats(static_cast<float>(sync)) * 60.0 /
                                            std::max(host_tempo(ctx.process), 20.0);
        if (v[4] != low_cut || v[5] != high_cut) {
            low_cut = v[4];
            high_cut = v[5];
            const BiquadCoefficients h = butter_section(true, sr, limit_to_rate(low_cut, sr));
            const BiquadCoefficients l = butter_section(false, sr, limit_to_rate(high_cut, sr));
            for (int ch = 0; ch < 2; ++ch) {
                hp[ch].set(h);
                lp[ch].set(l);
            }
        }
        const float target = clamp_f(static_cast<float>(time * sr), 1.0f, static_cast<float>(len - 4));
        if (delay == 0.0f) delay = target;
        const float c = glide;
        const float fb = v[2], mix = v[6], diffusion = v[7], duck = v[8];
        const bool ping_pong = v[3] > 0.5f;
        std::size_t pos[4];
        for (int d = 0; d < 4; ++d) pos[d] = diffusers[d].empty() ? 0 : static_cast<std::size_t>(diffusion_counter % diffusers[d].size());
        BiquadSection* const hps[2] = {&hp[0], &hp[1]};
        BiquadSection* const lps[2] = {&lp[0], &lp[1]};
        BiquadLanes hp2 = BiquadLanes::load(hps, 2), lp2 = BiquadLanes::load(lps, 2);
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float in_l = left[i], in_r = right[i];
            delay += (target - delay) * c;
            const float tap_l = ring_read(ring.left, write, delay);
            const float tap_r = ring_read(ring.right, write, delay);
            const lanes4 filtered = lp2.process(hp2.process(lanes4{tap_l, tap_r, 0.0f, 0.0f}));
            float fb_l = fb * filtered[0] + 1e-20f;
            float fb_r = fb * filtered[1] + 1e-20f;
            if (diffusion > 0.0f) {
                fb_l = diffuse(diffusers[2], pos[2], diffuse(diffusers[0], pos[0], fb_l, diffusion), diffusion);
                fb_r = diffuse(diffusers[3], pos[3], diffuse(diffusers[1], pos[1], fb_r, diffusion), diffusion);
                ++diffusion_counter;
            }
            if (ping_pong)
                ring.write(write, fb_r + (in_l + in_r) * 0.5f, fb_l);
            else
                ring.write(write, fb_l + in_l, fb_r + in_r);
            write = (write + 1) & mask;
            const float al = std::fabs(in_l), ar = std::fabs(in_r);
            const float x = al < ar || al != al ? ar : al;  // fmax, inline
            const float k = duck_env < x ? attack : release;
            duck_env += (1.0f - k) * (x - duck_env);
            const float g = (1.0f - std::min(6.0f * duck_env, 1.0f) * duck) * mix;
            left[i] = tap_l * g + in_l * (1.0f - mix);
            right[i] = tap_r * g + in_r * (1.0f - mix);
        }
        hp2.store();
        lp2.store();
    }
};

constexpr int k_comb_tunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int k_allpass_tunings[4] = {556, 441, 341, 225};

// Eight combs and four all-passes per side. Every all-pass line is longer
// than the pieces a block is cut into, so within a piece no all-pass reads
// what it wrote: the all-passes run stage after stage over the whole piece.
struct ReverbUnit final : VaspFxUnit {
    static constexpr std::size_t k_piece = 64;
    // The eight combs of a side share one ring of 8-float frames: comb c
    // reads lane c of the frame written comb_len[c] frames ago and writes lane
    // c of the newest frame, which is what a line of its own length does.
    struct Side {
        std::vector<float> comb_frames;
        std::uint32_t comb_len[8] = {};
        std::uint32_t comb_mask = 0, comb_write = 0;
        std::vector<float> allpasses[4];
        std::uint32_t allpass_pos[4] = {};
        float store[8] = {};
    };
    Side sides[2];
    std::vector<float> pre;
    std::size_t pre_pos = 0;
    std::size_t pre_samples = 1;
    std::size_t piece = k_piece;  // at most the shortest all-pass line
    BiquadSection high_pass[2];
    float sample_rate = 48000.0f;
    float size = 0.6f, damping = 0.4f, width = 1.0f;
    float settings[5];
    UnitRun<ReverbUnit> run_kernel;

    explicit ReverbUnit(VectorIsa isa);

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        auto length = [rate](int tuning, int spread) { return reverb_ring_length(tuning, spread, rate); };
        piece = k_piece;
        for (int side = 0; side < 2; ++side) {
            const int spread = side == 0 ? 0 : 23;
            Side& d = sides[side];
            std::size_t longest = 1;
            for (int i = 0; i < 8; ++i) {
                d.comb_len[i] = static_cast<std::uint32_t>(length(k_comb_tunings[i], spread));
                longest = std::max<std::size_t>(longest, d.comb_len[i]);
            }
            const std::size_t frames = next_pow2(longest + 1);
            d.comb_frames.assign(8 * frames, 0.0f);
            d.comb_mask = static_cast<std::uint32_t>(frames - 1);
            d.comb_write = 0;
            for (int i = 0; i < 4; ++i) {
                d.allpasses[i].assign(length(k_allpass_tunings[i], spread), 0.0f);
                d.allpass_pos[i] = 0;
                piece = std::min(piece, d.allpasses[i].size());
            }
            std::fill(std::begin(d.store), std::end(d.store), 0.0f);
        }
        pre.assign(static_cast<std::size_t>(0.25f * rate), 0.0f);
        pre_pos = 0;
        std::fill(std::begin(settings), std::end(settings), std::numeric_limits<float>::quiet_NaN());
    }
    void reset() override {
        for (Side& d : sides) {
            zero(d.comb_frames);
            for (auto& a : d.allpasses) zero(a);
            std::fill(std::begin(d.store), std::end(d.store), 0.0f);
        }
        zero(pre);
        high_pass[0].clear();
        high_pass[1].clear();
    }
    void set_values(std::span<const float> v) override {
        require_values(v, 5);
        bool same = true;
        for (int i = 0; i < 5; ++i)
            if (!(v[i] == settings[i])) same = false;
        if (same) return;
        std::copy(v.begin(), v.begin() + 5, settings);
        size = v[0];
        damping = v[1];
        width = v[4];
        const std::size_t p = pre.size();
        const std::size_t q = static_cast<std::size_t>(std::max(0.0f, v[2] * 0.001f * sample_rate));
        pre_samples = q == 0 ? 1 : (p < 3 ? 1 : std::min(q, p - 1));
        const BiquadCoefficients c = butter_section(true, sample_rate, limit_to_rate(v[3], sample_rate));
        high_pass[0].set(c);
        high_pass[1].set(c);
    }
    // One side's comb reads over m frames of the piece (each frame's eight in
    // a row of reads), their sum, then the all-passes, into out (out and reads
    // have room for m rounded up to eight). None of it waits on the combs'
    // filters: a piece reads only what earlier pieces wrote.
    template <bool Wide>
    [[gnu::always_inline]] static void read_side(Side& d, std::size_t m, float (*reads)[8], float* out) noexcept {
        const float* ring = d.comb_frames.data();
        const std::uint32_t mask = d.comb_mask;
        const std::uint32_t w = d.comb_write;
        const std::uint32_t frames = mask + 1;
        // While neither the writes nor any comb's reads wrap, comb c reads
        // lane c of the rows after its first one: plain offsets from eight
        // fixed pointers.
        std::size_t stretch = std::min<std::size_t>(m, frames - w);
        const float* at[8];
        for (int c = 0; c < 8; ++c) {
            const std::uint32_t row = (w - d.comb_len[c]) & mask;
            stretch = std::min<std::size_t>(stretch, frames - row);
            at[c] = ring + 8 * static_cast<std::size_t>(row) + static_cast<std::size_t>(c);
        }
        // Past the stretch, with the wraps.
        auto read = [&](std::size_t i, int c) __attribute__((always_inline)) {
            return ring[8 * ((w + i - d.comb_len[c]) & mask) + static_cast<std::size_t>(c)];
        };
        // Rows written whole from registers: lane stores then a vector load
        // would stall on store forwarding.
        if constexpr (Wide) {
            std::size_t i = 0;
            for (; i < stretch; ++i) {
                const std::size_t o = 8 * i;
                const v8 g = {at[0][o], at[1][o], at[2][o], at[3][o], at[4][o], at[5][o], at[6][o], at[7][o]};
                std::memcpy(reads[i], &g, sizeof g);
            }
            for (; i < m; ++i) {
                v8 g;
#pragma GCC unroll 8
                for (int c = 0; c < 8; ++c) g[c] = read(i, c);
                std::memcpy(reads[i], &g, sizeof g);
            }
            // Each frame's sum in comb order, eight frames a vector: the
            // frames' reads turned comb by comb (past m never used).
            for (std::size_t f = m; f % 8 != 0; ++f) std::fill(std::begin(reads[f]), std::end(reads[f]), 0.0f);
            for (std::size_t b = 0; b < m; b += 8) {
                v8 g[8];
#pragma GCC unroll 8
                for (int f = 0; f < 8; ++f) std::memcpy(&g[f], reads[b + f], sizeof g[f]);
                transpose8(g);
                v8 sum = v8{} + 0.0f;
#pragma GCC unroll 8
                for (int c = 0; c < 8; ++c) sum += g[c];
                std::memcpy(out + b, &sum, sizeof sum);
            }
        } else {
            // Without wide registers eight lanes would go through memory.
            auto frame = [&](std::size_t i, v4 g0, v4 g1) __attribute__((always_inline)) {
                std::memcpy(reads[i], &g0, sizeof g0);
                std::memcpy(reads[i] + 4, &g1, sizeof g1);
                out[i] = 0.0f + g0[0] + g0[1] + g0[2] + g0[3] + g1[0] + g1[1] + g1[2] + g1[3];
            };
            std::size_t i = 0;
            for (; i < stretch; ++i) {
                const std::size_t o = 8 * i;
                frame(i, v4{at[0][o], at[1][o], at[2][o], at[3][o]}, v4{at[4][o], at[5][o], at[6][o], at[7][o]});
            }
            for (; i < m; ++i)
                frame(i, v4{read(i, 0), read(i, 1), read(i, 2), read(i, 3)}, v4{read(i, 4), read(i, 5), read(i, 6), read(i, 7)});
        }
        for (int a = 0; a < 4; ++a) {
            const std::size_t p = ring_stage(d.allpasses[a].data(), d.allpasses[a].size(), d.allpass_pos[a], out, m,
                                             [](auto& b, auto& in) {
                                                 const auto kept = b * 0.5f + in, passed = b - in;
                                                 b = kept;
                                                 in = passed;
                                             });
            d.allpass_pos[a] = static_cast<std::uint32_t>(p);
        }
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override;
    template <bool Wide>
    [[gnu::always_inline]] void run(std::span<const float> v, std::span<float> left, std::span<float> right) noexcept {
        require_values(v, 6);
        const std::size_t n = std::min<std::size_t>(std::min(left.size(), right.size()), 64);
        const std::size_t P = pre.size();
        if (P == 0) return;
        const float fb = size * 0.28f + 0.7f, damp = damping * 0.4f;
        const float w1 = 0.5f + width / 2.0f, w2 = 0.5f - width / 2.0f;
        const float mix = v[5];
        // Frames that need no feedback go W at a time.
        using V = std::conditional_t<Wide, v8, v4>;
        constexpr std::size_t W = sizeof(V) / sizeof(float);
        float x[k_piece], sl[k_piece], sr[k_piece];
        for (std::size_t o = 0; o < n; o += piece) {
            const std::size_t m = std::min(piece, n - o);
            // pre_samples is below P, so the read index wraps at most once.
            std::size_t read = pre_pos >= pre_samples ? pre_pos - pre_samples : pre_pos + P - pre_samples;
            float* const l = left.data() + o;
            float* const r = right.data() + o;
            std::size_t i = 0;
            // Without a wrap, and with the piece's reads all behind its
            // writes, the reads and writes need not interleave.
            if (read + m <= P && pre_pos + m <= P && pre_samples >= m && pre_samples <= P - m) {
                for (; i + W <= m; i += W) {
                    V a, b;
                    std::memcpy(&a, l + i, sizeof a);
                    std::memcpy(&b, r + i, sizeof b);
                    std::memcpy(x + i, pre.data() + read + i, sizeof(V));
                    const V mono = (a + b) * 0.015f;
                    std::memcpy(pre.data() + pre_pos + i, &mono, sizeof mono);
                }
                read += i;
                pre_pos += i;
                if (read == P) read = 0;
                if (pre_pos == P) pre_pos = 0;
            }
            for (; i < m; ++i) {
                x[i] = pre[read];
                pre[pre_pos] = (l[i] + r[i]) * 0.015f;
                if (++pre_pos == P) pre_pos = 0;
                if (++read == P) read = 0;
            }
            alignas(32) float reads[2][k_piece][8];
            read_side<Wide>(sides[0], m, reads[0], sl);
            read_side<Wide>(sides[1], m, reads[1], sr);
            // The three filters that feed back, side by side in one loop so
            // their chains overlap: both sides' combs (each side's eight in
            // lanes) and both sides' high-pass (as two lanes).
            BiquadSection* const hps[2] = {&high_pass[0], &high_pass[1]};
            BiquadLanes hp2 = BiquadLanes::load(hps, 2);
            float* const rings[2] = {sides[0].comb_frames.data(), sides[1].comb_frames.data()};
            const std::uint32_t masks[2] = {sides[0].comb_mask, sides[1].comb_mask};
            const std::uint32_t writes[2] = {sides[0].comb_write, sides[1].comb_write};
            const float keep = 1.0f - damp;
            if constexpr (Wide) {
                v8 st[2];
                for (int h = 0; h < 2; ++h) std::memcpy(&st[h], sides[h].store, sizeof st[h]);
                for (std::size_t j = 0; j < m; ++j) {
#pragma GCC unroll 2
                    for (int h = 0; h < 2; ++h) {
                        v8 g;
                        std::memcpy(&g, reads[h][j], sizeof g);
                        st[h] = st[h] * damp + g * keep;
                        const v8 fed = st[h] * fb + x[j];
                        std::memcpy(rings[h] + 8 * ((writes[h] + j) & masks[h]), &fed, sizeof fed);
                    }
                    const lanes4 y = hp2.process(lanes4{sl[j], sr[j], 0.0f, 0.0f});
                    sl[j] = y[0];
                    sr[j] = y[1];
                }
                for (int h = 0; h < 2; ++h) std::memcpy(sides[h].store, &st[h], sizeof st[h]);
            } else {
                v4 st[2][2];
                for (int h = 0; h < 2; ++h) std::memcpy(st[h], sides[h].store, sizeof st[h]);
                for (std::size_t j = 0; j < m; ++j) {
#pragma GCC unroll 2
                    for (int h = 0; h < 2; ++h) {
                        float* row = rings[h] + 8 * ((writes[h] + j) & masks[h]);
#pragma GCC unroll 2
                        for (int q = 0; q < 2; ++q) {
                            v4 g;
                            std::memcpy(&g, reads[h][j] + 4 * q, sizeof g);
                            st[h][q] = st[h][q] * damp + g * keep;
                            const v4 fed = st[h][q] * fb + x[j];
                            std::memcpy(row + 4 * q, &fed, sizeof fed);
                        }
                    }
                    const lanes4 y = hp2.process(lanes4{sl[j], sr[j], 0.0f, 0.0f});
                    sl[j] = y[0];
                    sr[j] = y[1];
                }
                for (int h = 0; h < 2; ++h) std::memcpy(sides[h].store, st[h], sizeof st[h]);
            }
            for (int h = 0; h < 2; ++h) sides[h].comb_write = static_cast<std::uint32_t>((writes[h] + m) & masks[h]);
            hp2.store();
            auto mix_out = [&](auto yl, auto yr, auto& dl, auto& dr) __attribute__((always_inline)) {
                const auto ol = 3.0f * (yl * w1 + yr * w2), orr = 3.0f * (yr * w1 + yl * w2);
                dl = ol * mix + dl * (1.0f - mix);
                dr = orr * mix + dr * (1.0f - mix);
            };
            std::size_t j = 0;
            for (; j + W <= m; j += W) {
                V yl, yr, dl, dr;
                std::memcpy(&yl, sl + j, sizeof yl);
                std::memcpy(&yr, sr + j, sizeof yr);
                std::memcpy(&dl, l + j, sizeof dl);
                std::memcpy(&dr, r + j, sizeof dr);
                mix_out(yl, yr, dl, dr);
                std::memcpy(l + j, &dl, sizeof dl);
                std::memcpy(r + j, &dr, sizeof dr);
            }
            for (; j < m; ++j) mix_out(sl[j], sr[j], l[j], r[j]);
        }
    }
};

ReverbUnit::ReverbUnit(VectorIsa isa) : run_kernel(unit_run<ReverbUnit>(isa)) {
    std::fill(std::begin(settings), std::end(settings), std::numeric_limits<float>::quiet_NaN());
}

void ReverbUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right, const UnitContext&) {
    run_kernel(*this, v, left, right);
}

struct ShimmerUnit final : VaspFxUnit {
    // The tank's lines, a power of two long, each with one slot more: a copy
    // of its first, so a pair of neighbours is one read even at the wrap.
    std::vector<float> tank[8];
    std::size_t tank_size = 0;
    std::vector<float> diff[4];
    std::vector<float> pre, pitch;
    std::size_t pitch_write = 0;
    std::uint64_t counter = 0, diff_counter = 0;
    std::size_t diff_pos[4] = {};  // diff_counter modulo each diffuser's length
    // The windows' and the sweep's turn per frame, kept while their steps hold.
    float turn_for[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    float turns[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // sine and cosine of each
    float lines[8] = {};
    BiquadSection low_cut[2];
    float low_cut_hz = 0.0f;
    float sample_rate = 48000.0f;
    float grain_phase = 0.0f, mod_phase = 0.0f, shifted = 0.0f, freeze = 0.0f, level = 0.0f;
    float gain_for[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float line_gain[8] = {};
    UnitRun<ShimmerUnit> run_kernel;

    explicit ShimmerUnit(VectorIsa isa) : run_kernel(unit_run<ShimmerUnit>(isa)) {}

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        const float a = rate / 48000.0f;
        const std::size_t t = next_pow2(static_cast<std::size_t>(4400.0f * a * 1.1f) + 8);
        tank_size = t;
        for (auto& r : tank) r.assign(t + 1, 0.0f);
        static constexpr float d[4] = {211.0f, 317.0f, 419.0f, 547.0f};
        for (int i = 0; i < 4; ++i) {
            diff[i].assign(static_cast<std::size_t>(d[i] * a), 0.0f);
            diff_pos[i] = diff[i].empty() ? 0 : static_cast<std::size_t>(diff_counter % diff[i].size());
        }
        pre.assign(next_pow2(static_cast<std::size_t>(0.26f * rate) + 8), 0.0f);
        pitch.assign(next_pow2(static_cast<std::size_t>(0.25f * rate) + 8), 0.0f);
        low_cut[0] = low_cut[1] = BiquadSection{};
        low_cut_hz = 0.0f;
        gain_for[0] = std::numeric_limits<float>::quiet_NaN();
        reset();
    }
    void reset() override {
        for (auto& r : tank) zero(r);
        for (auto& r : diff) zero(r);
        zero(pre);
        zero(pitch);
        for (float& y : lines) y = 0.0f;
        low_cut[0].clear();
        low_cut[1].clear();
        shifted = 0.0f;
        freeze = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override;
    template <bool Wide>
    [[gnu::always_inline]] void run(std::span<const float> v, std::span<float> left, std::span<float> right) noexcept {
        require_values(v, 10);
        if (pre.empty()) return;
        const float sr = sample_rate, a = sr / 48000.0f;
        if (v[8] != low_cut_hz) {
            low_cut_hz = v[8];
            const BiquadCoefficients c = butter_section(true, sr, limit_to_rate(low_cut_hz, sr));
            low_cut[0].set(c);
            low_cut[1].set(c);
        }
        static constexpr float base[8] = {1553, 1867, 2203, 2591, 3019, 3413, 3877, 4363};
        static constexpr float ratios[4] = {2.0f, 1.5f, 4.0f, 0.5f};
        const float s = (0.35f + 0.65f * v[1]) * a;
        float L[8], gsum = 0.0f;
        // The line gains hold while size and decay do (the rack calls every 16 frames).
        const bool same = s == gain_for[0] && v[0] == gain_for[1];
        gain_for[0] = s;
        gain_for[1] = v[0];
        float* g = line_gain;
        for (int i = 0; i < 8; ++i) {
            L[i] = s * base[i];
            if (!same) g[i] = std::pow(10.0f, -3.0f * L[i] / (std::max(v[0], 0.1f) * sr));
            gsum += g[i];
        }
        const float kd = 0.7f * clamp_f(v[2], 0.0f, 1.0f);
        const float ks = (1.0f - gsum / 8.0f) * 1.2f * v[3];
        const float ratio = ratios[unit_index(v[4], 3)];
        const float G = 0.09f * sr;
        const float grain_step = (1.0f - ratio) / G;
        const float mod_step = 0.6f / sr;
        const float M = 14.0f * v[5] * a;
        const bool modulated = v[5] > 0.0f;
        const float pre_limit = static_cast<float>(pre.size() - 2);
        if (!(pre_limit >= 1.0f)) std::abort();
        const float pd = std::min(std::max(1.0f, v[7] * 0.001f * sr), pre_limit);
        const float freeze_step = (v[6] > 0.5f ? 1.0f : -1.0f) / (0.05f * sr);
        const float mix = v[9];
        const std::size_t pre_mask = pre.size() - 1, pitch_mask = pitch.size() - 1, tank_mask = tank_size - 1;
        // sin(x + i pi / 4) from one sine and cosine of x.
        static constexpr float eighth_cos[8] = {1.0f, 0.70710678f, 0.0f, -0.70710678f, -1.0f, -0.70710678f, 0.0f, 0.70710678f};
        static constexpr float eighth_sin[8] = {0.0f, 0.70710678f, 1.0f, 0.70710678f, 0.0f, -0.70710678f, -1.0f, -0.70710678f};
        // The eight lines as one vector in the wide build, two in the
        // baseline (where eight lanes would go through memory).
        v8 len8, gain8, cos8, sin8, line8;
        v4 len4[2], gain4[2], cos4[2], sin4[2], line4[2];
        if constexpr (Wide) {
            std::memcpy(&len8, L, sizeof len8);
            std::memcpy(&gain8, g, sizeof gain8);
            std::memcpy(&cos8, eighth_cos, sizeof cos8);
            std::memcpy(&sin8, eighth_sin, sizeof sin8);
            std::memcpy(&line8, lines, sizeof line8);
        } else {
            std::memcpy(len4, L, sizeof len4);
            std::memcpy(gain4, g, sizeof gain4);
            std::memcpy(cos4, eighth_cos, sizeof cos4);
            std::memcpy(sin4, eighth_sin, sizeof sin4);
            std::memcpy(line4, lines, sizeof line4);
        }
        const std::size_t n = std::min(left.size(), right.size());
        // The windows' and the line modulation's sines advance by a turn per
        // frame: exact on every eighth frame, rotated in between.
        if (!(grain_step == turn_for[0])) {
            turn_for[0] = grain_step;
            sincos_f(3.14159265f * grain_step, turns[0], turns[1]);
        }
        if (modulated && !(mod_step == turn_for[1])) {
            turn_for[1] = mod_step;
            sincos_f(6.28318531f * mod_step, turns[2], turns[3]);
        }
        const float grain_rot_s = turns[0], grain_rot_c = turns[1];
        const float mod_rot_s = modulated ? turns[2] : 0.0f, mod_rot_c = modulated ? turns[3] : 1.0f;
        float w1 = 0.0f, w2 = 1.0f, ms = 0.0f, mc = 0.0f;
        BiquadSection* const cuts[2] = {&low_cut[0], &low_cut[1]};
        BiquadLanes low_cut2 = BiquadLanes::load(cuts, 2);
        // The lines' reads over these frames sit within M samples of their
        // nominal lengths behind the write: ask for that stretch first.
        for (int q = 0; q < 8; ++q) {
            const float* t = tank[q].data();
            const auto back = static_cast<std::size_t>(L[q] + M) + 2;
            const std::size_t from = static_cast<std::size_t>(counter) + tank_mask + 1 - back;
            for (std::size_t k = 0; k < n + 2 * static_cast<std::size_t>(M) + 20; k += 16)
                __builtin_prefetch(t + ((from + k) & tank_mask));
        }
        // So do the pre-delay's read and the two grains' (each moves by the
        // pitch ratio per frame, at most 4).
        {
            const std::size_t from = static_cast<std::size_t>(counter) + pre.size() - static_cast<std::size_t>(pd) - 2;
            for (std::size_t k = 0; k < n + 18; k += 16) __builtin_prefetch(pre.data() + ((from + k) & pre_mask));
            float back[2] = {grain_phase * G + 2.0f, grain_phase + 0.5f};
            back[1] = (back[1] - std::floor(back[1])) * G + 2.0f;
            for (float b : back) {
                const std::size_t at = pitch_write + pitch.size() - static_cast<std::size_t>(b) - 2;
                for (std::size_t k = 0; k < 4 * n + 18; k += 16)
                    __builtin_prefetch(pitch.data() + ((at + k) & pitch_mask));
            }
        }
        // The frames go in pieces whose tank reads all lie before the piece's
        // first write (every line is longer than a piece plus its swing), in
        // three passes over the piece: the input side (pre-delay, phases,
        // windows, sweeps), the tank's lines out to the output and the pitch
        // ring, then the pitch taps through the clip and the diffusers back
        // into the tank.
        // The taps read at least two frames back, which the second pass has
        // written, so every value is the one the frame-by-frame order gives.
        constexpr std::size_t k_piece = 64;
        const float clear = std::floor(L[0] - M) - 2.0f;
        const std::size_t piece = clear >= static_cast<float>(k_piece) ? k_piece : (clear >= 1.0f ? static_cast<std::size_t>(clear) : 1);
        const std::uint64_t counter0 = counter;
        float* lines_at[8];
        for (int q = 0; q < 8; ++q) lines_at[q] = tank[q].data();
        for (std::size_t o = 0; o < n; o += piece) {
            const std::size_t m = std::min(piece, n - o);
            float frz[k_piece], pre_out[k_piece], back1[k_piece], back2[k_piece], win1[k_piece], win2[k_piece];
            float dry_l[k_piece], dry_r[k_piece], sweep_s[k_piece], sweep_c[k_piece];
            alignas(32) float part[k_piece][8];
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t f = o + j;
                const float xl = left[f], xr = right[f];
                dry_l[j] = xl;
                dry_r[j] = xr;
                freeze = clamp_f(freeze + freeze_step, 0.0f, 1.0f);
                frz[j] = freeze;
                const std::size_t w = static_cast<std::size_t>(counter0 + f) & pre_mask;
                pre[w] = (xl + xr) * 0.5f;
                pre_out[j] = ring_read(pre, w, pd);
                grain_phase += grain_step;
                grain_phase -= std::floor(grain_phase);
                float ph2 = grain_phase + 0.5f;
                ph2 -= std::floor(ph2);
                back1[j] = grain_phase * G + 2.0f;
                back2[j] = ph2 * G + 2.0f;
                // The second grain is half a cycle on: its window sin^2 is the first
                // one's cos^2. Squared, the windows ignore the phase's wrap, so
                // between exact values on every eighth frame the pair turns by
                // the grain step.
                if (f % 8 == 0) {
                    sincos_f(3.14159265f * grain_phase, w1, w2);
                } else {
                    turn(w1, w2, grain_rot_s, grain_rot_c);
                }
                win1[j] = w1;
                win2[j] = w2;
                mod_phase += mod_step;
                mod_phase -= std::floor(mod_phase);
                if (modulated) {
                    if (f % 8 == 0) {
                        sincos_f(6.28318531f * mod_phase, ms, mc);
                    } else {
                        turn(ms, mc, mod_rot_s, mod_rot_c);
                    }
                }
                sweep_s[j] = ms;
                sweep_c[j] = mc;
            }
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t f = o + j;
                const float fz = frz[j];
                const float ms_j = sweep_s[j], mc_j = sweep_c[j];
                const std::size_t tw = static_cast<std::size_t>(counter0 + f) & tank_mask;
                if constexpr (Wide) {
                    // The eight lines as the lanes of one vector; the reads do what
                    // ring_read does (every tank line has the same length).
                    const float top = static_cast<float>(tank_size + tw);
                    {
                        const v8 mv = modulated ? (ms_j * cos8 + mc_j * sin8) * M : v8{};
                        v8 e = len8 + mv;
                        e = e < 2.0f ? v8{} + 2.0f : e;
                        const v8 r = top - e;
                        const v8 k = __builtin_convertvector(__builtin_convertvector(r < 0.0f ? v8{} : r, i8), v8);
                        const i8 at = __builtin_convertvector(k, i8);
                        // Each line's pair of neighbours in one 64-bit read, lines
                        // 0 1 4 5 in x and 2 3 6 7 in y, so that splitting the
                        // pairs within each half leaves the lanes in line order.
                        typedef float v2 __attribute__((vector_size(8)));
                        v2 pair[8];
#pragma GCC unroll 8
                        for (int c = 0; c < 8; ++c)
                            std::memcpy(&pair[c], lines_at[c] + (static_cast<std::size_t>(at[c]) & tank_mask), sizeof pair[c]);
                        const v4 x0 = __builtin_shufflevector(pair[0], pair[1], 0, 1, 2, 3);
                        const v4 x1 = __builtin_shufflevector(pair[4], pair[5], 0, 1, 2, 3);
                        const v4 z0 = __builtin_shufflevector(pair[2], pair[3], 0, 1, 2, 3);
                        const v4 z1 = __builtin_shufflevector(pair[6], pair[7], 0, 1, 2, 3);
                        const v8 x = __builtin_shufflevector(x0, x1, 0, 1, 2, 3, 4, 5, 6, 7);
                        const v8 z = __builtin_shufflevector(z0, z1, 0, 1, 2, 3, 4, 5, 6, 7);
                        const v8 y0 = __builtin_shufflevector(x, z, 0, 2, 8, 10, 4, 6, 12, 14);
                        const v8 y1 = __builtin_shufflevector(x, z, 1, 3, 9, 11, 5, 7, 13, 15);
                        const v8 tap = y0 + (y1 - y0) * (r - k);
                        line8 = tap + (line8 - tap) * kd * (1.0f - fz);
                    }
                    // The eight-point Hadamard butterflies: pairs 1, 2, then 4 apart.
                    {
                        v8 x = line8;
                        v8 p = __builtin_shufflevector(x, x, 0, 0, 2, 2, 4, 4, 6, 6);
                        v8 u = __builtin_shufflevector(x, x, 1, 1, 3, 3, 5, 5, 7, 7);
                        x = __builtin_shufflevector(p + u, p - u, 0, 9, 2, 11, 4, 13, 6, 15);
                        p = __builtin_shufflevector(x, x, 0, 1, 0, 1, 4, 5, 4, 5);
                        u = __builtin_shufflevector(x, x, 2, 3, 2, 3, 6, 7, 6, 7);
                        x = __builtin_shufflevector(p + u, p - u, 0, 1, 10, 11, 4, 5, 14, 15);
                        p = __builtin_shufflevector(x, x, 0, 1, 2, 3, 0, 1, 2, 3);
                        u = __builtin_shufflevector(x, x, 4, 5, 6, 7, 4, 5, 6, 7);
                        x = __builtin_shufflevector(p + u, p - u, 0, 1, 2, 3, 12, 13, 14, 15);
                        const v8 pj = x * 0.3535534f * (gain8 + fz * (1.0f - gain8));
                        std::memcpy(part[j], &pj, sizeof pj);
                    }
                } else {
                    // The eight lines as two vectors of four lanes; the reads do what
                    // ring_read does (every tank line has the same length).
                    const float top = static_cast<float>(tank_size + tw);
                    for (int q = 0; q < 2; ++q) {
                        const v4 mv = modulated ? (ms_j * cos4[q] + mc_j * sin4[q]) * M : v4{};
                        v4 e = len4[q] + mv;
                        e = e < 2.0f ? v4{} + 2.0f : e;
                        const v4 r = top - e;
                        const v4 k = __builtin_convertvector(__builtin_convertvector(r < 0.0f ? v4{} : r, i4), v4);
                        const i4 at = __builtin_convertvector(k, i4);
                        // Built from scalars: lane stores then a vector load would
                        // stall on store forwarding.
                        const float* t0 = tank[4 * q].data();
                        const float* t1 = tank[4 * q + 1].data();
                        const float* t2 = tank[4 * q + 2].data();
                        const float* t3 = tank[4 * q + 3].data();
                        const auto i0 = static_cast<std::size_t>(at[0]), i1 = static_cast<std::size_t>(at[1]),
                                   i2 = static_cast<std::size_t>(at[2]), i3 = static_cast<std::size_t>(at[3]);
                        const v4 y0 = {t0[i0 & tank_mask], t1[i1 & tank_mask], t2[i2 & tank_mask], t3[i3 & tank_mask]};
                        const v4 y1 = {t0[(i0 + 1) & tank_mask], t1[(i1 + 1) & tank_mask], t2[(i2 + 1) & tank_mask],
                                       t3[(i3 + 1) & tank_mask]};
                        const v4 tap = y0 + (y1 - y0) * (r - k);
                        line4[q] = tap + (line4[q] - tap) * kd * (1.0f - fz);
                    }
                    // The eight-point Hadamard butterflies (pairs 1, 2, then 4 apart)
                    // inside and across the two vectors.
                    v4 hv[2];
                    for (int q = 0; q < 2; ++q) {
                        v4 x = line4[q];
                        v4 p = __builtin_shufflevector(x, x, 0, 0, 2, 2), u = __builtin_shufflevector(x, x, 1, 1, 3, 3);
                        x = __builtin_shufflevector(p + u, p - u, 0, 5, 2, 7);
                        p = __builtin_shufflevector(x, x, 0, 1, 0, 1);
                        u = __builtin_shufflevector(x, x, 2, 3, 2, 3);
                        hv[q] = __builtin_shufflevector(p + u, p - u, 0, 1, 6, 7);
                    }
                    const v4 h_sum = hv[0] + hv[1], h_diff = hv[0] - hv[1];
                    for (int q = 0; q < 2; ++q) {
                        const v4 hq = q == 0 ? h_sum : h_diff;
                        const v4 pq = hq * 0.3535534f * (gain4[q] + fz * (1.0f - gain4[q]));
                        std::memcpy(part[j] + 4 * q, &pq, sizeof pq);
                    }
                }
                float ln[8];
                if constexpr (Wide)
                    std::memcpy(ln, &line8, sizeof ln);
                else
                    std::memcpy(ln, line4, sizeof ln);
                const float out_l = ln[0] + ln[2] + ln[4] + ln[6];
                const float out_r = ln[1] + ln[3] + ln[5] + ln[7];
                pitch[pitch_write] = (out_l + out_r) * 0.25f;
                pitch_write = (pitch_write + 1) & pitch_mask;
                const lanes4 cut = low_cut2.process(lanes4{out_l, out_r, 0.0f, 0.0f});
                const float wl = 0.5f * cut[0], wr = 0.5f * cut[1];
                const float al = std::fabs(wl), ar = std::fabs(wr);
                level += ((al < ar || al != al ? ar : al) - level) * 0.001f;  // fmax, inline
                left[f] = dry_l[j] * (1.0f - mix) + wl * mix;
                right[f] = dry_r[j] * (1.0f - mix) + wr * mix;
            }
            const std::size_t pitch_from = (pitch_write + pitch.size() - m) & pitch_mask;
            // The feed: the grains' mix, the pre-delay and the soft clip. The
            // clip's frames are independent: four per vector (padding lanes
            // beyond the piece are computed and not used).
            alignas(16) float feed[k_piece + 3] = {};
            float taps1[k_piece], taps2[k_piece];
            if constexpr (Wide) {
                for (std::size_t j = m; j % 8 != 0; ++j) back1[j] = back2[j] = 2.0f;
                ring_reads8(pitch.data(), pitch.size(), pitch_from, back1, taps1, m);
                ring_reads8(pitch.data(), pitch.size(), pitch_from, back2, taps2, m);
            }
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t pw = (pitch_from + j) & pitch_mask;
                const float tap1 = Wide ? taps1[j] : ring_read(pitch, pw, back1[j]);
                const float tap2 = Wide ? taps2[j] : ring_read(pitch, pw, back2[j]);
                shifted += (tap1 * win1[j] * win1[j] + tap2 * win2[j] * win2[j] - shifted) * 0.35f;
                feed[j] = 0.5f * (1.0f - frz[j]) * (pre_out[j] + ks * shifted);
            }
            for (std::size_t j = 0; j < m; j += 4) {
                v4 z;
                std::memcpy(&z, feed + j, sizeof z);
                z = z < -3.0f ? v4{} - 3.0f : (z > 3.0f ? v4{} + 3.0f : z);
                const v4 clipped = 2.0f * z * (27.0f + z * z) / (27.0f + 9.0f * z * z);
                std::memcpy(feed + j, &clipped, sizeof clipped);
            }
            // The diffusers stage after stage over the piece (a slot passed
            // twice in a piece sees its first pass first).
            for (int k = 0; k < 4; ++k) {
                if (diff[k].empty()) continue;
                diff_pos[k] = ring_stage(diff[k].data(), diff[k].size(), diff_pos[k], feed, m, [](auto& d, auto& in) {
                    const auto out = d - 0.6f * in;
                    d = in + 0.6f * out;
                    in = out;
                });
            }
            diff_counter += m;
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t tw = static_cast<std::size_t>(counter0 + o + j) & tank_mask;
                float fed[8];
                if constexpr (Wide) {
                    v8 pj;
                    std::memcpy(&pj, part[j], sizeof pj);
                    const v8 f = pj + feed[j] + 1e-20f;
                    std::memcpy(fed, &f, sizeof fed);
                } else {
                    for (int q = 0; q < 2; ++q) {
                        v4 pq;
                        std::memcpy(&pq, part[j] + 4 * q, sizeof pq);
                        const v4 f = pq + feed[j] + 1e-20f;
                        std::memcpy(fed + 4 * q, &f, sizeof f);
                    }
                }
#pragma GCC unroll 8
                for (int c = 0; c < 8; ++c) lines_at[c][tw] = fed[c];
                if (tw == 0)
                    for (int c = 0; c < 8; ++c) lines_at[c][tank_size] = fed[c];
            }
        }
        counter = counter0 + n;
        if constexpr (Wide)
            std::memcpy(lines, &line8, sizeof lines);
        else
            std::memcpy(lines, line4, sizeof lines);
        low_cut2.store();
    }
    void read_meters(std::span<float, 8> slots) override {
        slots[0] = level;
        slots[1] = freeze;
    }
};

void ShimmerUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                          const UnitContext&) {
    run_kernel(*this, v, left, right);
}

struct ResonatorUnit final : VaspFxUnit {
    std::vector<float> strings[5];
    std::uint32_t write = 0;
    float sample_rate = 48000.0f;
    float damp_state[5] = {};
    float length[5] = {};
    float average = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        const std::size_t len = pow2_above(static_cast<std::size_t>(rate / 20.0f) + 7);
        for (auto& s : strings) s.assign(len, 0.0f);
        write = 0;
    }
    void reset() override {
        for (auto& s : strings) zero(s);
        for (int k = 0; k < 5; ++k) damp_state[k] = length[k] = 0.0f;
        average = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 5);
        if (strings[0].empty()) return;
        static constexpr float chords[6][5] = {{0, 0, 12, 12, 24}, {0, 12, 24, -12, 36}, {0, 7, 12, 19, 24},
                                               {0, 4, 7, 12, 16},  {0, 3, 7, 12, 15},    {0, 5, 7, 12, 17}};
        const float sr = sample_rate;
        const float base = std::exp2(v[0] / 12.0f) * clamp_f(ctx.note_hz, 20.0f, 8000.0f);
        const float* chord = chords[unit_index(v[1], 5)];
        const float T = (6.0f * v[2] * v[2] + 0.05f) * sr;
        const float s = 1.0f - std::exp(-1.0f / (0.02f * sr));
        const float damp = clamp_f(v[3], 0.0f, 1.0f) * 0.85f;
        const std::size_t len = strings[0].size();
        const float maxd = static_cast<float>(len - 4);
        if (!(maxd >= 2.0f)) std::abort();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        float target[5];
        for (int k = 0; k < 5; ++k) target[k] = clamp_f(sr / std::min(std::exp2(chord[k] / 12.0f) * base, 0.2f * sr), 2.0f, maxd);
        const float mix = v[4];
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float in_l = left[i], in_r = right[i];
            const float mono = (in_l + in_r) * 0.5f;
            average += (mono - average) * 0.002f;
            const float e = (mono - average) * 0.3f;
            float out_l = 0.0f, out_r = 0.0f;
            for (int k = 0; k < 5; ++k) {
                if (length[k] == 0.0f) length[k] = target[k];
                length[k] += (target[k] - length[k]) * s;
                const float y = ring_read(strings[k], write, length[k]);
                damp_state[k] = y + (damp_state[k] - y) * damp;
                const float g = std::pow(10.0f, -3.0f * length[k] / T);
                strings[k][write] = g * damp_state[k] + e + 1e-20f;
                out_l += (1.0f - 0.175f * static_cast<float>(k)) * y;
                out_r += (0.3f + 0.175f * static_cast<float>(k)) * y;
            }
            write = (write + 1) & mask;
            left[i] = in_l + (0.5f * out_l - in_l) * mix;
            right[i] = in_r + (0.5f * out_r - in_r) * mix;
        }
    }
};

struct TapeUnit final : VaspFxUnit {
    StereoRing ring;
    std::uint32_t write = 0;
    float sample_rate = 48000.0f;
    float lag = 0.0f;
    float engage = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(5.0f * rate) + 7));
        write = 0;
    }
    void reset() override {
        ring.clear();
        lag = engage = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 1);
        if (ring.left.empty()) return;
        const float stop = clamp_f(v[0], 0.0f, 1.0f);
        const float speed = (1.0f - stop) * (1.0f - stop), level = 1.0f - stop;
        const float step = 1.0f / (0.02f * sample_rate);
        const std::size_t len = ring.left.size();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        const float max_lag = static_cast<float>(len - 8);
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float in_l = left[i], in_r = right[i];
            ring.write(write, in_l, in_r);
            float a;
            if (stop > 0.001f) {
                engage = clamp_f(engage + step, 0.0f, 1.0f);
                lag = std::min(lag + 1.0f - speed, max_lag);
                a = level * engage;
            } else {
                engage = clamp_f(engage - step, 0.0f, 1.0f);
                a = engage;
            }
            if (engage == 0.0f) {
                lag = 0.0f;
            } else {
                left[i] = ring_read(ring.left, write, lag + 1.0f) * a + in_l * (1.0f - engage);
                right[i] = ring_read(ring.right, write, lag + 1.0f) * a + in_r * (1.0f - engage);
            }
            write = (write + 1) & mask;
        }
    }
};

}  // namespace

VaspFxUnitPtr new_delay_unit() { return std::make_unique<DelayUnit>(); }
VaspFxUnitPtr new_reverb_unit(VectorIsa isa) { return std::make_unique<ReverbUnit>(isa); }
VaspFxUnitPtr new_shimmer_unit(VectorIsa isa) { return std::make_unique<ShimmerUnit>(isa); }
VaspFxUnitPtr new_reverb_unit() { return new_reverb_unit(widest_vector_isa()); }
VaspFxUnitPtr new_shimmer_unit() { return new_shimmer_unit(widest_vector_isa()); }
VaspFxUnitPtr new_resonator_unit() { return std::make_unique<ResonatorUnit>(); }
VaspFxUnitPtr new_tape_unit() { return std::make_unique<TapeUnit>(); }

}  // namespace quelvor
