#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/delay_read.h"
#include "dsp/common/host_tempo.h"
#include "dsp/space/reverb.h"
#include "services/math/vector_isa.h"

// The wider clone must keep the scalar rounding: no fused multiply-adds,
// whatever the target allows.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

namespace quelvor {

namespace {

constexpr float k_inline_spread[8] = {0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 1.05f, 1.1f, 1.15f};

struct Line {
    const std::vector<float>& v;
    std::size_t pos;
    float read(double d) const noexcept {
        return read_delay_linear(v.data(), v.size(), pos, clamp_delay(d, 1.0, static_cast<double>(v.size()) - 2.0));
    }
};

typedef double v2d __attribute__((vector_size(16)));
typedef std::int32_t v2i __attribute__((vector_size(8)));
typedef std::int64_t v2l __attribute__((vector_size(16)));

// Line::read for count lanes (lines of any length, one write position), two
// lanes per vector: the same double-precision clamp, position and fraction.
[[gnu::always_inline]] inline void read_lanes(const float* const* lines, const std::size_t* lens, std::size_t pos,
                                              const float* delays, float* out, int count) noexcept {
    for (int k = 0; k < count; k += 2) {
        const v2d n = {static_cast<double>(lens[k]), static_cast<double>(lens[k + 1])};
        const v2d hi = n - 2.0;
        v2d d = {static_cast<double>(delays[k]), static_cast<double>(delays[k + 1])};
        d = d > hi ? hi : d;
        d = d >= 1.0 ? d : v2d{} + 1.0;
        v2d p = (static_cast<double>(pos) + n) - d;
        p = p >= n ? p - n : p;
        p = p >= 0.0 ? p : v2d{};
        const v2i i0 = __builtin_convertvector(p, v2i);
        const v2d f2 = p - __builtin_convertvector(i0, v2d);
        for (int q = 0; q < 2; ++q) {
            const std::size_t len = lens[k + q];
            std::size_t a = static_cast<std::size_t>(i0[q]);
            if (a >= len) a = len - 1;
            const std::size_t b = a + 1 == len ? 0 : a + 1;
            const float f = static_cast<float>(a == static_cast<std::size_t>(i0[q]) ? f2[q] : p[q] - static_cast<double>(a));
            out[k + q] = (1.0f - f) * lines[k + q][a] + f * lines[k + q][b];
        }
    }
}

// Per-block targets of the network's eight lines.
void network_targets(ReverbState& s, const ReverbVoicing& v, bool space) {
    const float sr = s.sample_rate;
    const float size = std::clamp(s.size.target, 0.0f, 1.0f);
    const float h = 0.5f + size;
    const float limit = 0.26f * sr - 200.0f;
    const float cos_d = std::cos(2.0f * std::numbers::pi_v<float> * std::min(0.45f * sr, 8000.0f) / sr);
    const float ratio = 1.0f / (1.0f - 0.85f * std::min(s.damping, 1.0f)) - 1.0f;
    for (int k = 0; k < 8; ++k) {
        float d = std::min(v.line_times[k] * h * 0.001f * sr, limit);
        float x = space ? v.inline_time * k_inline_spread[k] * std::min(h, 1.0f) * 0.001f * sr : 0.0f;
        float e = -3.0f * (d + x) / (s.decay_s * sr);  // 60 dB down after decay_s
        s.line_delay_target[k] = d;
        s.line_gain_target[k] = std::pow(10.0f, e);
        float coef = 0.0f;
        if (s.damping >= 0.001f) {
            // The one-pole low-pass whose gain at the damping frequency is t.
            float t = std::clamp(std::pow(10.0f, e * ratio), 1e-4f, 0.99999f);
            float a = 1.0f - cos_d * t * t;
            float b = 1.0f - t * t;
            coef = std::clamp((a - std::sqrt(std::max(a * a - b * b, 0.0f))) / b, 0.0f, 0.999f);
        }
        s.line_damp_target[k] = coef;
    }
    if (s.line_delay[0] == 0.0f || s.reinit_network) {
        s.reinit_network = false;
        for (int k = 0; k < 8; ++k) {
            s.line_delay[k] = s.line_delay_target[k];
            s.line_gain[k] = s.line_gain_target[k];
            s.line_damp[k] = s.line_damp_target[k];
        }
    }
}

typedef float v4 __attribute__((vector_size(16)));
typedef std::int32_t v4i __attribute__((vector_size(16)));

inline v4 load4(const float* p) noexcept {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, v4 v) noexcept { std::memcpy(p, &v, sizeof v); }
inline v4 flush4(v4 v) noexcept {
    const v4 a = v < 0.0f ? -v : v;
    return a < 1e-20f ? v4{} : v;
}

[[gnu::always_inline]] inline v4 read4_at(const float* const* lines, std::int32_t len, std::int32_t pos, v4i c,
                                          v4 f) noexcept;

// Line::read of four lines of one length len at one write position, in
// 32-bit arithmetic. For a clamped delay d >= 1 the position len + pos - d has
// the whole part len + pos - ceil(d) and the fraction ceil(d) - d, which is
// exact in a float (ceil(d) <= 2d), so this gives the double-precision read's
// indexes and fraction bit for bit.
[[gnu::always_inline]] inline v4 read4(const float* const* lines, std::int32_t len, std::int32_t pos, v4 d) noexcept {
    const float hi = static_cast<float>(len) - 2.0f;
    d = d > hi ? v4{} + hi : d;
    d = d >= 1.0f ? d : v4{} + 1.0f;
    v4i c = __builtin_convertvector(d, v4i);
    c -= __builtin_convertvector(c, v4) < d;  // true lanes are -1: ceil
    const v4 f = __builtin_convertvector(c, v4) - d;
    return read4_at(lines, len, pos, c, f);
}

// read4's reads and interpolation once ceil(d) and its fraction are known.
[[gnu::always_inline]] inline v4 read4_at(const float* const* lines, std::int32_t len, std::int32_t pos, v4i c,
                                          v4 f) noexcept {
    v4i a = (len + pos) - c;
    a -= (a >= len) & len;
    // Built from scalars in registers: lane stores followed by a vector load
    // would stall on store forwarding.
    const std::int32_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    auto next = [len](std::int32_t i) { return i + 1 == len ? 0 : i + 1; };
    const v4 x0 = {lines[0][a0], lines[1][a1], lines[2][a2], lines[3][a3]};
    const v4 x1 = {lines[0][next(a0)], lines[1][next(a1)], lines[2][next(a2)], lines[3][next(a3)]};
    return (1.0f - f) * x0 + f * x1;
}

// A line read at one delay for a run of m frames from write position pos:
// the same indexes and fraction as read4 gives each of those frames.
struct RunRead {
    std::int32_t base = 0;
    float f = 0.0f;
};

// False when the run would wrap, or would read what the run itself writes
// (the frame-by-frame order reads older samples there).
inline bool plan_run(float d, std::int32_t len, std::int32_t pos, std::int32_t m, RunRead& r) noexcept {
    const float hi = static_cast<float>(len) - 2.0f;
    if (d > hi) d = hi;
    if (!(d >= 1.0f)) d = 1.0f;
    auto c = static_cast<std::int32_t>(d);
    if (static_cast<float>(c) < d) ++c;
    if (c < m + 2 || c + m > len) return false;
    std::int32_t base = pos + len - c;
    if (base >= len) base -= len;
    if (base + m >= len) return false;
    r.base = base;
    r.f = static_cast<float>(c) - d;
    return true;
}

// Four rows become four columns.
[[gnu::always_inline]] inline void transpose4(v4& a, v4& b, v4& c, v4& d) noexcept {
    const v4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const v4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}
// std::fabs and std::max(a, b) of four lanes.
inline v4 abs4(v4 v) noexcept { return reinterpret_cast<v4>(reinterpret_cast<v4i>(v) & 0x7fffffff); }
inline v4 max4(v4 a, v4 b) noexcept { return a < b ? b : a; }
inline bool any4(v4i m) noexcept { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// Eight frames to a vector where the build has the registers for it (two
// halves of four on the baseline target): the same arithmetic per lane. No
// eight-lane value crosses a call, so nothing depends on the target's
// calling convention.
typedef float v8 __attribute__((vector_size(32)));
typedef std::int32_t v8i __attribute__((vector_size(32)));

inline void read_run(const float* line, const RunRead& r, std::int32_t m, float* out) noexcept {
    const float* x = line + r.base;
    std::int32_t i = 0;
    for (; i + 8 <= m; i += 8) {
        v8 a, b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, x + i + 1, sizeof b);
        const v8 y = (1.0f - r.f) * a + r.f * b;
        std::memcpy(out + i, &y, sizeof y);
    }
    for (; i + 4 <= m; i += 4) store4(out + i, (1.0f - r.f) * load4(x + i) + r.f * load4(x + i + 1));
    for (; i < m; ++i) out[i] = (1.0f - r.f) * x[i] + r.f * x[i + 1];
}

// sum[i] += g * (read_run's out[i]): the same arithmetic without the store
// and reload between.
inline void add_run(const float* line, const RunRead& r, float g, std::int32_t m, float* sum) noexcept {
    const float* x = line + r.base;
    std::int32_t i = 0;
    for (; i + 8 <= m; i += 8) {
        v8 a, b, t;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, x + i + 1, sizeof b);
        std::memcpy(&t, sum + i, sizeof t);
        const v8 y = t + g * ((1.0f - r.f) * a + r.f * b);
        std::memcpy(sum + i, &y, sizeof y);
    }
    for (; i + 4 <= m; i += 4)
        store4(sum + i, load4(sum + i) + g * ((1.0f - r.f) * load4(x + i) + r.f * load4(x + i + 1)));
    for (; i < m; ++i) sum[i] += g * ((1.0f - r.f) * x[i] + r.f * x[i + 1]);
}

// Frames of algorithms 1-5 while no algorithm fade runs: the same arithmetic as
// the general loop, with the smoothers, line settings, phasors and damping
// states in registers and every line read four lanes at a time.
constexpr std::size_t k_network_slice = 256;

// At most k_network_slice frames: the meter levels wait in two small buffers
// and feed the taps after the loop.
[[gnu::always_inline]] inline void run_network_body(ReverbState& s, const ReverbVoicing& v, bool space, bool early_taps,
                                                   float depth, float rot_c, float rot_s, float* left, float* right,
                                                   std::size_t frames) noexcept {
    const float sr = s.sample_rate;
    float dry_level[k_network_slice], wet_level[k_network_slice];
    const auto L = static_cast<std::int32_t>(s.predelay_left.size());
    const auto N = static_cast<std::int32_t>(s.network_lines[0].size());
    const float inline_base = v.inline_time * 0.001f * sr;
    const float cd = v.diffuser_coefficient;
    const float G = v.output_gain;
    float* const pre_l = s.predelay_left.data();
    float* const pre_r = s.predelay_right.data();
    float* net[8];
    const float* net_c[8];
    float* inl[8];
    const float* inl_c[8];
    for (int k = 0; k < 8; ++k) {
        net[k] = s.network_lines[k].data();
        net_c[k] = net[k];
        inl[k] = s.inline_lines[k].data();
        inl_c[k] = inl[k];
    }
    float* diff[8];
    const float* diff_c[8];
    for (int j = 0; j < 4; ++j) {
        diff[j] = s.diffusers_left[j].data();
        diff[4 + j] = s.diffusers_right[j].data();
    }
    for (int j = 0; j < 8; ++j) diff_c[j] = diff[j];
    const float* const pre_left4[4] = {pre_l, pre_l, pre_l, pre_l};
    const float* const pre_right4[4] = {pre_r, pre_r, pre_r, pre_r};
    const float* const pre_both4[4] = {pre_l, pre_r, pre_l, pre_r};
    const v4i even = {-1, 0, -1, 0};
    v4 tap_time[2], tap_gl[2], tap_gr[2], inline_k[2];
    for (int j = 0; j < 8; ++j) {
        const float g = v.early_taps[j][1];
        tap_time[j / 4][j % 4] = v.early_taps[j][0];
        tap_gl[j / 4][j % 4] = (j & 1) == 0 ? g : 0.6f * g;
        tap_gr[j / 4][j % 4] = (j & 1) == 0 ? 0.6f * g : g;
        inline_k[j / 4][j % 4] = 0.8f + 0.05f * static_cast<float>(j);
    }
    const v4 diff_time = load4(v.diffuser_times);

    SmoothedParam predelay = s.predelay, size = s.size, mod_depth = s.mod_depth, early = s.early, width = s.width,
                  mix = s.mix, duck = s.duck;
    const float c30 = s.smooth_30ms;
    v4 ld[2], lg[2], lp[2], ldt[2], lgt[2], lpt[2], damp[2], re[2], im[2], sk[2];
    for (int h = 0; h < 2; ++h) {
        ld[h] = load4(s.line_delay + 4 * h);
        lg[h] = load4(s.line_gain + 4 * h);
        lp[h] = load4(s.line_damp + 4 * h);
        ldt[h] = load4(s.line_delay_target + 4 * h);
        lgt[h] = load4(s.line_gain_target + 4 * h);
        lpt[h] = load4(s.line_damp_target + 4 * h);
        damp[h] = load4(s.damp_state + 4 * h);
        for (int q = 0; q < 4; ++q) {
            re[h][q] = s.lfo[4 * h + q][0];
            im[h][q] = s.lfo[4 * h + q][1];
        }
        sk[h] = v4{rot_s, 1.13f * rot_s, rot_s, 1.13f * rot_s};
    }
    std::uint32_t lfo_count = s.lfo_count;
    BiquadSection hp0 = s.high_pass[0], hp1 = s.high_pass[1], lp0 = s.low_pass[0], lp1 = s.low_pass[1];
    Ducker ducking = s.ducking;
    const bool low_pass_on = s.low_pass_on;
    auto pp = static_cast<std::int32_t>(s.predelay_pos);
    auto np = static_cast<std::int32_t>(s.network_pos);

    // While pre-delay and size hold still, runs of frames take their
    // pre-delay, early-tap and diffuser reads as runs of neighbouring samples
    // (no read of a run sees that run's writes, as frame by frame).
    constexpr std::int32_t run_len = 16;
    float run_dl[run_len], run_dr[run_len], run_el[run_len], run_er[run_len];
    bool in_run = false;
    std::size_t run_start = 0, run_end = 0;
    auto plan_frames = [&](std::size_t from, std::int32_t m) __attribute__((always_inline)) -> bool {
        auto holds = [](const SmoothedParam& p) { return p.value + (p.target - p.value) * p.coeff == p.value; };
        if (!holds(predelay) || !holds(size) || pp + m > L || np + m > N) return false;
        const float u = predelay.value;
        const float size_fac = std::clamp(size.value, 0.0f, 1.0f) + 0.5f;
        RunRead pre, taps[2][8], dif[8];
        if (!plan_run(u, L, pp, m, pre)) return false;
        if (early_taps)
            for (int h = 0; h < 2; ++h) {
                const v4 t = tap_time[h] * size_fac * 0.001f * sr + u;
                const v4 t2 = 1.07f * t;
                for (int q = 0; q < 4; ++q) {
                    const bool ev = (q & 1) == 0;
                    if (!plan_run(ev ? t[q] : t2[q], L, pp, m, taps[0][4 * h + q]) ||
                        !plan_run(ev ? t2[q] : t[q], L, pp, m, taps[1][4 * h + q]))
                        return false;
                }
            }
        const v4 dj = diff_time * size_fac * 0.001f * sr, dj2 = 1.071f * dj;
        for (int j = 0; j < 4; ++j)
            if (!plan_run(dj[j], N, np, m, dif[j]) || !plan_run(dj2[j], N, np, m, dif[4 + j])) return false;

        std::memcpy(pre_l + pp, left + from, sizeof(float) * static_cast<std::size_t>(m));
        std::memcpy(pre_r + pp, right + from, sizeof(float) * static_cast<std::size_t>(m));
        read_run(pre_l, pre, m, run_dl);
        read_run(pre_r, pre, m, run_dr);
        std::fill_n(run_el, m, 0.0f);
        std::fill_n(run_er, m, 0.0f);
        if (early_taps) {
            for (int j = 0; j < 8; ++j) {
                add_run(pre_l, taps[0][j], tap_gl[j / 4][j % 4], m, run_el);
                add_run(pre_r, taps[1][j], tap_gr[j / 4][j % 4], m, run_er);
            }
        }
        // Each diffuser reads only samples from before the run, so all eight
        // read first; then each four frames pass the four stages in registers.
        float got[8][run_len];
        for (int j = 0; j < 8; ++j) read_run(diff[j], dif[j], m, got[j]);
        for (int side = 0; side < 2; ++side) {
            float* const x = side == 0 ? run_dl : run_dr;
            float* const* const line = diff + 4 * side;
            const float(*const g)[run_len] = got + 4 * side;
            std::int32_t i = 0;
            for (; i + 4 <= m; i += 4) {
                v4 y = load4(x + i);
                for (int j = 0; j < 4; ++j) {
                    const v4 r = load4(g[j] + i), vv = y + cd * r;
                    store4(line[j] + np + i, flush4(vv));
                    y = r - cd * vv;
                }
                store4(x + i, y);
            }
            for (; i < m; ++i)
                for (int j = 0; j < 4; ++j) {
                    const float vv = x[i] + cd * g[j][i];
                    line[j][np + i] = flush_denormal(vv);
                    x[i] = g[j][i] - cd * vv;
                }
        }
        return true;
    };

    // While every smoother and line setting holds still and the ducker rests, a
    // planned run (a multiple of four frames) goes through the network as a
    // whole. The modulation moves each line's read by far less than a sample
    // over a run, so a line's whole delay mostly stays put: its reads are then
    // neighbouring samples, loaded as rows and turned into lines-in-lanes for
    // the damping step; the Householder sum, the line writes and the output
    // stage run four frames per vector. Same arithmetic, same order as frame
    // by frame (the reads see only samples written before the run).
    auto held_run = [&](std::size_t from, std::int32_t m) __attribute__((always_inline)) -> bool {
        // Bit for bit, so that a held -0 is not taken for the +0 its step gives.
        auto holds = [](const SmoothedParam& p) {
            return std::bit_cast<std::uint32_t>(p.value + (p.target - p.value) * p.coeff) ==
                   std::bit_cast<std::uint32_t>(p.value);
        };
        auto moves = [](v4 next, v4 now) { return any4(reinterpret_cast<v4i>(next) != reinterpret_cast<v4i>(now)); };
        if (space || (m & 3) != 0 || !holds(mod_depth) || !holds(early) || !holds(width) || !holds(mix) ||
            !holds(duck) || !(duck.value <= 1e-4f && ducking.reduction_db < 0.001f))
            return false;
        for (int h = 0; h < 2; ++h)
            if (moves(ld[h] + (ldt[h] - ld[h]) * 0.12f * c30, ld[h]) || moves(lg[h] + (lgt[h] - lg[h]) * c30, lg[h]) ||
                moves(lp[h] + (lpt[h] - lp[h]) * c30, lp[h]))
                return false;

        // Phasors, each line's ceil(delay) and read fraction, frame by frame.
        const float swing = mod_depth.value * depth;
        const float hi = static_cast<float>(N) - 2.0f;
        v4 frac[run_len][2];
        // Locals, not the captured arrays: the recurrences stay in registers,
        // all eight lines in one vector.
        v8 re8, im8, ld8, sk8;
        std::memcpy(&re8, re, sizeof re8);
        std::memcpy(&im8, im, sizeof im8);
        std::memcpy(&ld8, ld, sizeof ld8);
        std::memcpy(&sk8, sk, sizeof sk8);
        // Frames where a line's ceil(delay) is not the run's first (bit i of
        // stepped[h]) read that half as read4 does.
        v4i c[run_len][2];
        v8i first{}, moved8{};
        std::uint32_t count = lfo_count;
        for (std::int32_t i = 0; i < m; ++i) {
            // read4's clamp, ceil and fraction.
            v8 d = ld8 + im8 * swing * (1.0f + 0.25f * re8);
            d = d > hi ? v8{} + hi : d;
            d = d >= 1.0f ? d : v8{} + 1.0f;
            v8i ci = __builtin_convertvector(d, v8i);
            ci -= __builtin_convertvector(ci, v8) < d;
            const v8 f = __builtin_convertvector(ci, v8) - d;
            std::memcpy(frac[i], &f, sizeof f);
            std::memcpy(c[i], &ci, sizeof ci);
            if (i == 0) first = ci;
            moved8 |= ci != first;
            const v8 r0 = re8, i0 = im8;
            re8 = r0 * rot_c - i0 * sk8;
            im8 = i0 * rot_c + r0 * sk8;
            if ((++count & 0xffu) == 0)
                for (int q = 0; q < 8; ++q) {
                    const float n = std::max(std::sqrt(re8[q] * re8[q] + im8[q] * im8[q]), 1e-6f);
                    re8[q] /= n;
                    im8[q] /= n;
                }
        }
        v4 re0, re1, im0, im1;
        v4i moved_halves[2];
        std::memcpy(&re0, &re8, sizeof re0);
        std::memcpy(&re1, reinterpret_cast<const float*>(&re8) + 4, sizeof re1);
        std::memcpy(&im0, &im8, sizeof im0);
        std::memcpy(&im1, reinterpret_cast<const float*>(&im8) + 4, sizeof im1);
        std::memcpy(moved_halves, &moved8, sizeof moved8);
        const v4i moved = moved_halves[0] | moved_halves[1];
        v4i lowest[2] = {c[0][0], c[0][1]};
        std::uint32_t stepped[2] = {0, 0};
        if (any4(moved))
            for (std::int32_t i = 1; i < m; ++i)
                for (int h = 0; h < 2; ++h) {
                    lowest[h] = c[i][h] < lowest[h] ? c[i][h] : lowest[h];
                    stepped[h] |= static_cast<std::uint32_t>(any4(c[i][h] != c[0][h])) << i;
                }
        std::int32_t base[8];
        for (int k = 0; k < 8; ++k) {
            std::int32_t b = np + N - c[0][k / 4][k % 4];
            if (b >= N) b -= N;
            if (lowest[k / 4][k % 4] < m + 2 || b + m >= N) return false;
            base[k] = b;
        }

        // x[i]: every line's sample at its read position of frame i; frame i
        // interpolates towards x[i + 1].
        v4 x[run_len + 1][2];
        for (int h = 0; h < 2; ++h) {
            const float* l0 = net_c[4 * h] + base[4 * h];
            const float* l1 = net_c[4 * h + 1] + base[4 * h + 1];
            const float* l2 = net_c[4 * h + 2] + base[4 * h + 2];
            const float* l3 = net_c[4 * h + 3] + base[4 * h + 3];
            for (std::int32_t b = 0; b < m; b += 4) {
                v4 a0 = load4(l0 + b), a1 = load4(l1 + b), a2 = load4(l2 + b), a3 = load4(l3 + b);
                transpose4(a0, a1, a2, a3);
                x[b][h] = a0;
                x[b + 1][h] = a1;
                x[b + 2][h] = a2;
                x[b + 3][h] = a3;
            }
            x[m][h] = v4{l0[m], l1[m], l2[m], l3[m]};
        }
        // Four frames at a time: damping (lines in lanes), then the Householder
        // step and wet sums (frames in lanes), then the high-pass; the serial
        // damping and high-pass chains of neighbouring pieces overlap.
        const float er_amt = std::min(2.0f * early.value, 1.0f) * v.early_level;
        const float tail_half = std::min(2.0f * (1.0f - early.value), 1.0f) * G * 0.5f;
        float wet_l[run_len], wet_r[run_len];
        // Built twice: the rare runs where some read steps to its neighbour
        // sample take those frames' halves as read4 does.
        auto network = [&](auto patched) __attribute__((always_inline)) {
            v4 d0 = damp[0], d1 = damp[1];
            const v4 p0 = lp[0], p1 = lp[1], q0 = 1.0f - p0, q1 = 1.0f - p1, g0 = lg[0], g1 = lg[1];
            for (std::int32_t b = 0; b < m; b += 4) {
                v4 t[8];
                for (int j = 0; j < 4; ++j) {
                    const std::int32_t i = b + j;
                    v4 x0 = (1.0f - frac[i][0]) * x[i][0] + frac[i][0] * x[i + 1][0];
                    v4 x1 = (1.0f - frac[i][1]) * x[i][1] + frac[i][1] * x[i + 1][1];
                    if constexpr (decltype(patched)::value) {
                        if ((stepped[0] >> i) & 1) x0 = read4_at(net_c, N, np + i, c[i][0], frac[i][0]);
                        if ((stepped[1] >> i) & 1) x1 = read4_at(net_c + 4, N, np + i, c[i][1], frac[i][1]);
                    }
                    d0 = flush4(p0 * d0 + q0 * x0);
                    d1 = flush4(p1 * d1 + q1 * x1);
                    t[j] = d0 * g0;
                    t[4 + j] = d1 * g1;
                }
                transpose4(t[0], t[1], t[2], t[3]);
                transpose4(t[4], t[5], t[6], t[7]);
                // Householder feedback.
                const v4 f = 0.25f * (t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7]);
                const v4 dl = load4(run_dl + b), dr = load4(run_dr + b);
                for (int k = 0; k < 8; ++k) store4(net[k] + np + b, flush4(t[k] - f + ((k & 1) == 0 ? dl : dr)));
                store4(wet_l + b, load4(run_el + b) * er_amt * G / 2.0f +
                                      tail_half * (t[0] + t[1] - t[2] + t[3] - t[4] - t[5] + t[6] - t[7]));
                store4(wet_r + b, load4(run_er + b) * er_amt * G / 2.0f +
                                      tail_half * (t[0] - t[1] + t[2] + t[3] - t[4] + t[5] - t[6] - t[7]));
            }
            damp[0] = d0;
            damp[1] = d1;
        };
        if (stepped[0] | stepped[1])
            network(std::true_type{});
        else
            network(std::false_type{});
        // Frame by frame, left and right in two lanes: the high-pass, the
        // width and the low-pass, their states in registers (each lane the
        // arithmetic of the one-channel sections).
        {
            const float w = width.value / 2.0f;
            BiquadSection* const high[2] = {&hp0, &hp1};
            BiquadSection* const low[2] = {&lp0, &lp1};
            BiquadLanes high_lanes = BiquadLanes::load(high, 2), low_lanes = BiquadLanes::load(low, 2);
            const v4 near_k = v4{} + (0.5f + w), far_k = v4{} + (0.5f - w);
            auto frames_through = [&](auto low_pass) __attribute__((always_inline)) {
                for (std::int32_t i = 0; i < m; ++i) {
                    const v4 y = high_lanes.process(v4{wet_l[i], wet_r[i], 0.0f, 0.0f});
                    high_lanes.flush();
                    v4 o = near_k * y + far_k * __builtin_shufflevector(y, y, 1, 0, 2, 3);
                    if constexpr (decltype(low_pass)::value) {
                        o = low_lanes.process(o);
                        low_lanes.flush();
                    }
                    wet_l[i] = o[0];
                    wet_r[i] = o[1];
                }
            };
            if (low_pass_on) {
                frames_through(std::true_type{});
                low_lanes.store();
            } else {
                frames_through(std::false_type{});
            }
            high_lanes.store();
        }
        // The resting ducker gives 1 and keeps its states at 0.
        const float gain = std::min(s.algo_fade, 1.0f) * 1.0f;
        const float mix_v = mix.value;
        for (std::int32_t b = 0; b < m; b += 4) {
            float* const lo = left + from + static_cast<std::size_t>(b);
            float* const ro = right + from + static_cast<std::size_t>(b);
            const v4 in_l = load4(lo), in_r = load4(ro);
            const v4 wl = flush4(load4(wet_l + b) * gain), wr = flush4(load4(wet_r + b) * gain);
            store4(dry_level + from + b, max4(abs4(in_l), abs4(in_r)));
            store4(wet_level + from + b, max4(abs4(wl), abs4(wr)));
            store4(lo, in_l * (1.0f - mix_v) + wl * mix_v);
            store4(ro, in_r * (1.0f - mix_v) + wr * mix_v);
        }
        ducking.env = ducking.reduction_db = 0.0f;
        re[0] = re0;
        re[1] = re1;
        im[0] = im0;
        im[1] = im1;
        lfo_count = count;
        pp += m;
        if (pp == L) pp = 0;
        np += m;
        if (np == N) np = 0;
        return true;
    };

    for (std::size_t i = 0; i < frames; ++i) {
        if (i == run_end) {
            run_start = i;
            run_end = std::min(frames, i + static_cast<std::size_t>(run_len));
            in_run = plan_frames(i, static_cast<std::int32_t>(run_end - i));
            if (in_run && held_run(i, static_cast<std::int32_t>(run_end - i))) {
                i = run_end - 1;
                continue;
            }
        }
        const float in_l = left[i];
        const float in_r = right[i];
        const float u = predelay.step();
        const float size_fac = std::clamp(size.step(), 0.0f, 1.0f) + 0.5f;
        for (int h = 0; h < 2; ++h) {
            ld[h] += (ldt[h] - ld[h]) * 0.12f * c30;
            lg[h] += (lgt[h] - lg[h]) * c30;
            lp[h] += (lpt[h] - lp[h]) * c30;
        }
        const float mod = mod_depth.step();
        const float early_v = early.step();
        const float width_v = width.step();
        const float mix_v = mix.step();
        const float duck_v = duck.step();

        float dl, dr, er_l = 0.0f, er_r = 0.0f;
        if (in_run) {
            dl = run_dl[i - run_start];
            dr = run_dr[i - run_start];
            er_l = run_el[i - run_start];
            er_r = run_er[i - run_start];
        } else {
            pre_l[pp] = in_l;
            pre_r[pp] = in_r;
            const v4 dlr = read4(pre_both4, L, pp, v4{u, u, u, u});
            dl = dlr[0];
            dr = dlr[1];

            if (early_taps) {
                // Even taps read t on the left line and t' on the right, odd ones the other way.
                for (int h = 0; h < 2; ++h) {
                    const v4 t = tap_time[h] * size_fac * 0.001f * sr + u;
                    const v4 t2 = 1.07f * t;
                    const v4 gl = read4(pre_left4, L, pp, even ? t : t2) * tap_gl[h];
                    const v4 gr = read4(pre_right4, L, pp, even ? t2 : t) * tap_gr[h];
                    for (int q = 0; q < 4; ++q) {
                        er_l += gl[q];
                        er_r += gr[q];
                    }
                }
            }

            // Every diffuser reads before any writes.
            const v4 dj = diff_time * size_fac * 0.001f * sr;
            const v4 got_l = read4(diff_c, N, np, dj);
            const v4 got_r = read4(diff_c + 4, N, np, 1.071f * dj);
            for (int j = 0; j < 4; ++j) {
                const float rl = got_l[j];
                const float vl = dl + cd * rl;
                diff[j][np] = flush_denormal(vl);
                dl = rl - cd * vl;
                const float rr = got_r[j];
                const float vr = dr + cd * rr;
                diff[4 + j][np] = flush_denormal(vr);
                dr = rr - cd * vr;
            }
        }

        const float swing = mod * depth;
        v4 o[2];
        for (int h = 0; h < 2; ++h) {
            const v4 m = ld[h] + im[h] * swing * (1.0f + 0.25f * re[h]);
            v4 x = read4(net_c + 4 * h, N, np, m);
            if (space) {
                const v4 a = re[h] * (swing * 0.3f) + inline_k[h] * inline_base * std::min(size_fac, 1.0f);
                const v4 rd = read4(inl_c + 4 * h, N, np, a);
                const v4 y = x + 0.6f * rd;
                const v4 yf = flush4(y);
                for (int q = 0; q < 4; ++q) inl[4 * h + q][np] = yf[q];
                x = rd - 0.6f * y;
            }
            damp[h] = flush4(lp[h] * damp[h] + (1.0f - lp[h]) * x);
            o[h] = damp[h] * lg[h];
        }
        // Householder feedback.
        const float f =
            0.25f * (o[0][0] + o[0][1] + o[0][2] + o[0][3] + o[1][0] + o[1][1] + o[1][2] + o[1][3]);
        for (int h = 0; h < 2; ++h) {
            const v4 w = flush4(o[h] - f + v4{dl, dr, dl, dr});
            for (int q = 0; q < 4; ++q) net[4 * h + q][np] = w[q];
        }

        const float er_amt = std::min(2.0f * early_v, 1.0f) * v.early_level;
        const float tail_amt = std::min(2.0f * (1.0f - early_v), 1.0f) * G;
        const float* oa = reinterpret_cast<const float*>(&o[0]);
        const float* ob = reinterpret_cast<const float*>(&o[1]);
        float wet_l = er_l * er_amt * G / 2.0f +
                      tail_amt * 0.5f * (oa[0] + oa[1] - oa[2] + oa[3] - ob[0] - ob[1] + ob[2] - ob[3]);
        float wet_r = er_r * er_amt * G / 2.0f +
                      tail_amt * 0.5f * (oa[0] - oa[1] + oa[2] + oa[3] - ob[0] + ob[1] - ob[2] - ob[3]);
        wet_l = hp0.process(wet_l);
        wet_r = hp1.process(wet_r);
        flush_denormal(hp0);
        flush_denormal(hp1);

        // The odd phasors run about 13 % faster.
        for (int h = 0; h < 2; ++h) {
            const v4 r0 = re[h], i0 = im[h];
            re[h] = r0 * rot_c - i0 * sk[h];
            im[h] = i0 * rot_c + r0 * sk[h];
        }
        if ((++lfo_count & 0xffu) == 0) {
            for (int h = 0; h < 2; ++h)
                for (int q = 0; q < 4; ++q) {
                    const float n = std::max(std::sqrt(re[h][q] * re[h][q] + im[h][q] * im[h][q]), 1e-6f);
                    re[h][q] /= n;
                    im[h][q] /= n;
                }
        }
        const float w = width_v / 2.0f;
        float l = (0.5f + w) * wet_l + (0.5f - w) * wet_r;
        float r = (0.5f + w) * wet_r + (0.5f - w) * wet_l;
        pp = pp + 1 == L ? 0 : pp + 1;
        np = np + 1 == N ? 0 : np + 1;
        if (low_pass_on) {
            l = lp0.process(l);
            r = lp1.process(r);
            flush_denormal(lp0);
            flush_denormal(lp1);
        }
        const float lvl = std::max(std::fabs(in_l), std::fabs(in_r));
        const float gain = std::min(s.algo_fade, 1.0f) * ducking.gain(lvl, duck_v);
        const float wl = flush_denormal(l * gain);
        const float wr = flush_denormal(r * gain);
        dry_level[i] = lvl;
        wet_level[i] = std::max(std::fabs(wl), std::fabs(wr));
        left[i] = in_l * (1.0f - mix_v) + wl * mix_v;
        right[i] = in_r * (1.0f - mix_v) + wr * mix_v;
    }
    s.taps.feed_run(0, dry_level, frames);
    s.taps.feed_run(1, wet_level, frames);

    s.predelay = predelay;
    s.size = size;
    s.mod_depth = mod_depth;
    s.early = early;
    s.width = width;
    s.mix = mix;
    s.duck = duck;
    for (int h = 0; h < 2; ++h) {
        store4(s.line_delay + 4 * h, ld[h]);
        store4(s.line_gain + 4 * h, lg[h]);
        store4(s.line_damp + 4 * h, lp[h]);
        store4(s.damp_state + 4 * h, damp[h]);
        for (int q = 0; q < 4; ++q) {
            s.lfo[4 * h + q][0] = re[h][q];
            s.lfo[4 * h + q][1] = im[h][q];
        }
    }
    s.lfo_count = lfo_count;
    s.high_pass[0] = hp0;
    s.high_pass[1] = hp1;
    s.low_pass[0] = lp0;
    s.low_pass[1] = lp1;
    s.ducking = ducking;
    s.predelay_pos = static_cast<std::size_t>(pp);
    s.network_pos = static_cast<std::size_t>(np);
}

// The same loop built twice, chosen once when the library loads: the wider
// build only gains three-operand instructions (no fused multiply-adds in
// either), so both give the same bits.
void run_network_baseline(ReverbState& s, const ReverbVoicing& v, bool space, bool early_taps, float depth,
                          float rot_c, float rot_s, float* left, float* right, std::size_t frames) noexcept {
    run_network_body(s, v, space, early_taps, depth, rot_c, rot_s, left, right, frames);
}
[[gnu::target("avx2")]] void run_network_avx2(ReverbState& s, const ReverbVoicing& v, bool space, bool early_taps,
                                              float depth, float rot_c, float rot_s, float* left, float* right,
                                              std::size_t frames) noexcept {
    run_network_body(s, v, space, early_taps, depth, rot_c, rot_s, left, right, frames);
}
using NetworkRun = void (*)(ReverbState&, const ReverbVoicing&, bool, bool, float, float, float, float*, float*,
                            std::size_t) noexcept;
const NetworkRun run_network =
    widest_vector_isa() == VectorIsa::baseline ? run_network_baseline : run_network_avx2;

void publish_readouts(ReverbState& s) noexcept {
    s.taps.set_readout(0, s.ducking.reduction_db);
    s.taps.set_readout(1, std::atan2(s.lfo[0][1], s.lfo[0][0]) / (2.0f * std::numbers::pi_v<float>) + 0.5f);
    s.taps.set_readout(2, static_cast<float>(s.algo));
    s.taps.set_readout(3, s.algo == 0 ? classic_decay_estimate(s.size.target, s.damping, s.sample_rate) : s.decay_s);
}

}  // namespace

float classic_decay_estimate(float size, float damping, float sample_rate) noexcept {
    float d = std::clamp(damping, 0.0f, 1.0f) * 0.4f;
    float w = 2.0f * std::numbers::pi_v<float> * std::min(500.0f, 0.49f * sample_rate) / sample_rate;
    float fb = std::clamp(size, 0.0f, 1.0f) * 0.28f + 0.7f;
    float h = std::clamp((1.0f - d) / std::sqrt(d * d + 1.0f - 2.0f * d * std::cos(w)) * fb, 0.001f, 0.9995f);
    // The combs' average loop is 1378 samples at 44.1 kHz.
    return -3.0f * (1378.0f / 44100.0f) / std::log10(h);
}

void space_process(ReverbState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.predelay_left.empty()) return;
    s.started = true;
    // A glide ends on its target: a value left within 1e-20 of it would sit
    // there as a denormal for good (a mix glided to 0 would then never give
    // the input back exactly, and cost denormal arithmetic on every frame).
    for (SmoothedParam* p : {&s.predelay, &s.size, &s.mod_depth, &s.early, &s.width, &s.mix, &s.duck})
        p->settle();
    const float sr = s.sample_rate;
    const std::size_t frames = std::min(left.size(), right.size());
    const std::size_t L = s.predelay_left.size();
    const std::size_t N = s.network_lines[0].size();

    // Pre-delay, at most 0.7 of its line.
    double seconds = s.predelay_sync > 0.0f ? static_cast<double>(s.predelay_sync) * 60.0 / host_tempo(ctx)
                                            : static_cast<double>(s.predelay_ms) * 0.001;
    float pre_max = 0.7f * static_cast<float>(L);
    float pre = static_cast<float>(seconds * sr);
    pre = clamp_delay(pre, std::min(1.0f, pre_max), std::max(1.0f, pre_max));
    s.predelay_samples = pre;
    s.predelay.set(pre);

    if (s.algo != s.pending_algo && s.algo_fade >= 1.0f) s.algo_fade = 0.999f;

    const std::uint64_t block_algo = s.algo;
    // Classic has no voicing; a switch away from it in this block uses the new one.
    const ReverbVoicing& v = reverb_voicing(block_algo != 0 ? block_algo : s.pending_algo);
    const bool space = (block_algo != 0 ? block_algo : s.pending_algo) == 5;
    const bool early_taps = block_algo >= 2;
    if (block_algo != 0 || s.pending_algo != 0) network_targets(s, v, space);

    const float depth = v.modulation_depth_ms * 0.001f * sr;
    float rot_c = 1.0f, rot_s = 0.0f;
    if (block_algo != 0) {
        float w = 2.0f * std::numbers::pi_v<float> * s.mod_rate / sr;
        rot_c = std::cos(w);
        rot_s = std::sin(w);
    }

    std::size_t pd;
    if (s.predelay_sync > 0.0f) {
        pd = static_cast<std::size_t>(s.predelay_samples);
    } else {
        double ms = static_cast<double>(s.predelay_ms) * 0.001 * sr;
        std::size_t t = ms > 0.0 ? static_cast<std::size_t>(ms) : 0;
        pd = std::min<std::size_t>(std::max<std::size_t>(t, 1), L - 1);
    }
    const float comb_fb = s.size.target * 0.28f + 0.7f;
    const float comb_damp = s.damping * 0.4f;
    const float fade_step = 1.0f / (0.015f * sr);
    const float inline_base = v.inline_time * 0.001f * sr;

    // Lengths fit the 32-bit lanes of the steady loop (2.2 s and 0.26 s lines).
    const bool steady = block_algo != 0 && s.algo == s.pending_algo && s.algo_fade >= 1.0f &&
                        L < (std::size_t{1} << 30) && N < (std::size_t{1} << 30);
    if (steady)
        for (std::size_t o = 0; o < frames; o += k_network_slice)
            run_network(s, v, space, early_taps, depth, rot_c, rot_s, left.data() + o, right.data() + o,
                        std::min(k_network_slice, frames - o));

    const float* net_lines[8];
    std::size_t net_lens[8];
    for (int k = 0; k < 8; ++k) {
        net_lines[k] = s.network_lines[k].data();
        net_lens[k] = s.network_lines[k].size();
    }
    const float* pre_lines[16];
    std::size_t pre_lens[16];
    for (int k = 0; k < 16; ++k) {
        pre_lines[k] = k < 8 ? s.predelay_left.data() : s.predelay_right.data();
        pre_lens[k] = k < 8 ? s.predelay_left.size() : s.predelay_right.size();
    }

    const float* diff_lines[8];
    std::size_t diff_lens[8];
    for (int j = 0; j < 4; ++j) {
        diff_lines[j] = s.diffusers_left[j].data();
        diff_lens[j] = s.diffusers_left[j].size();
        diff_lines[4 + j] = s.diffusers_right[j].data();
        diff_lens[4 + j] = s.diffusers_right[j].size();
    }

    for (std::size_t i = 0; !steady && i < frames; ++i) {
        const float in_l = left[i];
        const float in_r = right[i];
        const float u = s.predelay.step();
        const float size_fac = std::clamp(s.size.step(), 0.0f, 1.0f) + 0.5f;
        for (int k = 0; k < 8; ++k) {
            s.line_delay[k] += (s.line_delay_target[k] - s.line_delay[k]) * 0.12f * s.smooth_30ms;
            s.line_gain[k] += (s.line_gain_target[k] - s.line_gain[k]) * s.smooth_30ms;
            s.line_damp[k] += (s.line_damp_target[k] - s.line_damp[k]) * s.smooth_30ms;
        }
        const float mod = s.mod_depth.step();
        const float early = s.early.step();
        const float width = s.width.step();
        const float mix = s.mix.step();
        const float duck = s.duck.step();

        if (s.algo_fade < 1.0f) {
            if (s.algo == s.pending_algo) {
                s.algo_fade = std::min(s.algo_fade + fade_step, 1.0f);
            } else {
                s.algo_fade -= fade_step;
                if (s.algo_fade <= 0.0f) {
                    // Faded out: the old tail is cleared before the new algorithm fades in.
                    s.algo_fade = 0.0f;
                    s.algo = s.pending_algo;
                    space_clear(s);
                    s.reinit_network = true;
                }
            }
        }

        const std::size_t pp = s.predelay_pos;
        const std::size_t np = s.network_pos;
        float l, r;
        if (s.algo != 0) {
            s.predelay_left[pp] = in_l;
            s.predelay_right[pp] = in_r;
            Line pl{s.predelay_left, pp}, pr{s.predelay_right, pp};
            float dl = pl.read(u), dr = pr.read(u);

            float er_l = 0.0f, er_r = 0.0f;
            if (early_taps) {
                // Lanes 0-7 read the left pre-delay, 8-15 the right one.
                float at[16], got[16];
                for (int j = 0; j < 8; ++j) {
                    float t = v.early_taps[j][0] * size_fac * 0.001f * sr + u;
                    float t2 = 1.07f * t;
                    at[j] = (j & 1) == 0 ? t : t2;
                    at[8 + j] = (j & 1) == 0 ? t2 : t;
                }
                read_lanes(pre_lines, pre_lens, pp, at, got, 16);
                for (int j = 0; j < 8; ++j) {
                    float g = v.early_taps[j][1];
                    if ((j & 1) == 0) {
                        er_l += g * got[j];
                        er_r += 0.6f * g * got[8 + j];
                    } else {
                        er_l += 0.6f * g * got[j];
                        er_r += g * got[8 + j];
                    }
                }
            }

            const float cd = v.diffuser_coefficient;
            // Every diffuser reads before any writes, so all eight reads go first.
            float diff_at[8], diff_got[8];
            for (int j = 0; j < 4; ++j) {
                float dj = v.diffuser_times[j] * size_fac * 0.001f * sr;
                diff_at[j] = dj;
                diff_at[4 + j] = 1.071f * dj;
            }
            read_lanes(diff_lines, diff_lens, np, diff_at, diff_got, 8);
            for (int j = 0; j < 4; ++j) {
                float rl = diff_got[j];
                float vl = dl + cd * rl;
                s.diffusers_left[j][np] = flush_denormal(vl);
                dl = rl - cd * vl;
                float rr = diff_got[4 + j];
                float vr = dr + cd * rr;
                s.diffusers_right[j][np] = flush_denormal(vr);
                dr = rr - cd * vr;
            }

            float o[8];
            const float swing = mod * depth;
            float taps[8];
            {
                float m[8];
                for (int k = 0; k < 8; ++k) m[k] = s.line_delay[k] + s.lfo[k][1] * swing * (1.0f + 0.25f * s.lfo[k][0]);
                read_lanes(net_lines, net_lens, np, m, taps, 8);
            }
            for (int k = 0; k < 8; ++k) {
                const float re = s.lfo[k][0];
                float x = taps[k];
                if (space) {
                    float a = re * (swing * 0.3f) + (0.8f + 0.05f * static_cast<float>(k)) * inline_base * std::min(size_fac, 1.0f);
                    float rd = Line{s.inline_lines[k], np}.read(a);
                    float y = x + 0.6f * rd;
                    s.inline_lines[k][np] = flush_denormal(y);
                    x = rd - 0.6f * y;
                }
                s.damp_state[k] = flush_denormal(s.line_damp[k] * s.damp_state[k] + (1.0f - s.line_damp[k]) * x);
                o[k] = s.damp_state[k] * s.line_gain[k];
            }
            // Householder feedback.
            const float f = 0.25f * (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]);
            for (int k = 0; k < 8; ++k) s.network_lines[k][np] = flush_denormal(o[k] - f + ((k & 1) == 0 ? dl : dr));

            const float G = v.output_gain;
            const float er_amt = std::min(2.0f * early, 1.0f) * v.early_level;
            const float tail_amt = std::min(2.0f * (1.0f - early), 1.0f) * G;
            float wet_l = er_l * er_amt * G / 2.0f + tail_amt * 0.5f * (o[0] + o[1] - o[2] + o[3] - o[4] - o[5] + o[6] - o[7]);
            float wet_r = er_r * er_amt * G / 2.0f + tail_amt * 0.5f * (o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] - o[7]);
            wet_l = s.high_pass[0].process(wet_l);
            wet_r = s.high_pass[1].process(wet_r);

            // The odd phasors run about 13 % faster.
            for (int k = 0; k < 8; ++k) {
                const float sk = (k & 1) == 0 ? rot_s : 1.13f * rot_s;
                const float re = s.lfo[k][0], im = s.lfo[k][1];
                s.lfo[k][0] = re * rot_c - im * sk;
                s.lfo[k][1] = im * rot_c + re * sk;
            }
            if ((++s.lfo_count & 0xffu) == 0) {
                for (auto& p : s.lfo) {
                    float n = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1]), 1e-6f);
                    p[0] /= n;
                    p[1] /= n;
                }
            }
            const float w = width / 2.0f;
            l = (0.5f + w) * wet_l + (0.5f - w) * wet_r;
            r = (0.5f + w) * wet_r + (0.5f - w) * wet_l;
        } else {
            const float x = s.predelay_left[(pp + L - pd) % L];
            s.predelay_left[pp] = (in_l + in_r) * 0.015f;
            auto comb_sum = [&](std::array<ReverbComb, 8>& combs) {
                float sum = 0.0f;
                for (ReverbComb& c : combs) {
                    float out = c.line[c.index];
                    c.store = flush_denormal(c.store * comb_damp + out * (1.0f - comb_damp));
                    c.line[c.index] = flush_denormal(x + c.store * comb_fb);
                    if (++c.index == c.line.size()) c.index = 0;
                    sum += out;
                }
                return sum;
            };
            auto allpass = [](std::array<ReverbAllpass, 4>& aps, float sum) {
                for (ReverbAllpass& a : aps) {
                    float out = a.line[a.index];
                    a.line[a.index] = flush_denormal(out * 0.5f + sum);
                    sum = out - sum;
                    if (++a.index == a.line.size()) a.index = 0;
                }
                return sum;
            };
            float hl = s.high_pass[0].process(allpass(s.allpasses_left, comb_sum(s.combs_left)));
            float hr = s.high_pass[1].process(allpass(s.allpasses_right, comb_sum(s.combs_right)));
            const float w = width / 2.0f;
            l = 3.0f * ((0.5f + w) * hl + (0.5f - w) * hr);
            r = 3.0f * ((0.5f + w) * hr + (0.5f - w) * hl);
        }
        s.predelay_pos = pp + 1 == L ? 0 : pp + 1;
        s.network_pos = np + 1 == N ? 0 : np + 1;
        if (s.low_pass_on) {
            l = s.low_pass[0].process(l);
            r = s.low_pass[1].process(r);
        }
        // Once the lines hold exact zeros the output filters decay: they are
        // flushed every 16 frames, too few to fall from 1e-20 into denormals
        // (a block's end alone can come late enough for that).
        if ((i & 15) == 15)
            for (int k = 0; k < 2; ++k) {
                flush_denormal(s.high_pass[k]);
                flush_denormal(s.low_pass[k]);
            }
        const float lvl = std::max(std::fabs(in_l), std::fabs(in_r));
        const float gain = std::min(s.algo_fade, 1.0f) * s.ducking.gain(lvl, duck);
        const float wl = flush_denormal(l * gain);
        const float wr = flush_denormal(r * gain);
        s.taps.feed(0, lvl);
        s.taps.feed(1, std::max(std::fabs(wl), std::fabs(wr)));
        left[i] = in_l * (1.0f - mix) + wl * mix;
        right[i] = in_r * (1.0f - mix) + wr * mix;
    }

    for (int k = 0; k < 2; ++k) {
        flush_denormal(s.high_pass[k]);
        flush_denormal(s.low_pass[k]);
    }
    publish_readouts(s);
}

}  // namespace quelvor
