#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/dynamics_util.h"
#include "dsp/limiter/limiter.h"

namespace quelvor {

namespace {

float lufs_of_newest(const LimiterState& s, std::uint32_t count) noexcept {
    double sum = 0.0;
    for (std::uint32_t j = 1; j <= count; ++j) sum += s.block_energy[(s.block_pos + 30 - j) % 30];
    double mean = sum / count;
    if (!(mean > 1e-12)) return -120.0f;
    return static_cast<float>(-0.691 + 10.0 * std::log10(mean));
}

// The K-weighting of both channels as two lanes: shelf, then high-pass.
void measure_loudness(LimiterState& s, BiquadLanes& shelf, BiquadLanes& high_pass, float yl, float yr) noexcept {
    const lanes4 k = high_pass.process(shelf.process(lanes4{yl, yr, 0.0f, 0.0f}));
    const float kl = k[0], kr = k[1];
    s.energy_acc += kl * kl + kr * kr;
    if (++s.energy_frames < s.block_frames) return;
    s.block_energy[s.block_pos] = s.energy_acc / s.energy_frames;
    s.block_pos = (s.block_pos + 1) % 30;
    if (s.block_count < 30) ++s.block_count;
    s.energy_acc = 0.0;
    s.energy_frames = 0;
    s.momentary_lufs = lufs_of_newest(s, std::min<std::uint32_t>(s.block_count, 4));
    s.short_term_lufs = lufs_of_newest(s, s.block_count);
}

typedef float v4 __attribute__((vector_size(16)));

// The four interpolation phases as lanes of one vector, each lane summing its
// 12 products newest sample first.
void measure_true_peak(LimiterState& s, const float (&out)[2], const v4 (&taps)[12]) noexcept {
    s.tp_pos = (s.tp_pos + 1) % 12;
    for (int ch = 0; ch < 2; ++ch) {
        float* h = s.tp_history[ch];
        h[s.tp_pos] = out[ch];
        // The largest |sample|, in three lanes of four: a maximum does not
        // depend on the order (a NaN is skipped in any lane, as it is by
        // std::max from zero).
        v4 m4 = {};
        for (int k = 0; k < 12; k += 4) {
            v4 x;
            std::memcpy(&x, h + k, sizeof x);
            x = x < 0.0f ? -x : x;
            m4 = m4 < x ? x : m4;
        }
        float mx = 0.0f;
        for (int k = 0; k < 4; ++k) mx = std::max(mx, m4[k]);
        // Interpolate only when a new peak could matter.
        if (0.6f * s.tp_display > mx && 0.6f * s.tp_max > mx) continue;
        v4 acc = {};
        for (std::uint32_t k = 0; k < 12; ++k) {
            const float x = h[s.tp_pos >= k ? s.tp_pos - k : s.tp_pos + 12 - k];
            acc += taps[k] * v4{x, x, x, x};
        }
        float v = 0.0f;
        for (int p = 0; p < 4; ++p) v = std::max(v, std::fabs(acc[p]));
        if (v > s.tp_display) s.tp_display = v;
        if (v > s.tp_max) s.tp_max = v;
    }
}

// Adds the newest need and returns the smallest need of the window: the
// look-ahead's needs and the newest one. Each need enters and leaves the
// queue once, so a frame costs a constant on average.
inline float window_min(LimiterState& s, float want) noexcept {
    const std::uint32_t cap = static_cast<std::uint32_t>(s.min_need.size());
    float* need = s.min_need.data();
    std::uint64_t* at = s.min_frame.data();
    const std::uint64_t t = s.frame++;
    while (s.min_count > 0 && at[s.min_front] + s.lookahead < t) {
        s.min_front = s.min_front + 1 == cap ? 0 : s.min_front + 1;
        --s.min_count;
    }
    while (s.min_count > 0) {
        std::uint32_t back = s.min_front + s.min_count - 1;
        if (back >= cap) back -= cap;
        if (need[back] < want) break;
        --s.min_count;
    }
    std::uint32_t slot = s.min_front + s.min_count;
    if (slot >= cap) slot -= cap;
    need[slot] = want;
    at[slot] = t;
    ++s.min_count;
    return need[s.min_front];
}

}  // namespace

void limiter_process(LimiterState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::uint32_t la = s.lookahead;
    if (la == 0 || s.need_ring.size() < la || s.min_need.size() <= la) return;
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    const float attack = std::exp(-1.0f / (0.0012f * s.sample_rate));
    const float ceiling = s.ceiling;
    float* need = s.need_ring.data();
    float* delay[2] = {s.delay_left.data(), s.delay_right.data()};
    float* io[2] = {left.data(), right.data()};
    // The inter-sample estimate: a channel's three phases as lanes of one
    // vector (lane 3 unused), each lane summing its 12 products in tap order.
    // The histories are doubled rings, so the window is one run.
    v4 phase_taps[12];
    for (int k = 0; k < 12; ++k) phase_taps[k] = v4{s.isp_taps[0][k], s.isp_taps[1][k], s.isp_taps[2][k], 0.0f};
    BiquadSection* const shelves[2] = {&s.loudness[0][0], &s.loudness[1][0]};
    BiquadSection* const highs[2] = {&s.loudness[0][1], &s.loudness[1][1]};
    BiquadLanes shelf = BiquadLanes::load(shelves, 2), k_high_pass = BiquadLanes::load(highs, 2);
    v4 tp_taps[12];
    for (int k = 0; k < 12; ++k) tp_taps[k] = v4{s.tp_taps[0][k], s.tp_taps[1][k], s.tp_taps[2][k], s.tp_taps[3][k]};
    v4 hist_l[24], hist_r[24];
    for (int k = 0; k < 12; ++k) {
        const float l = s.isp_history[0][k], r = s.isp_history[1][k];
        hist_l[k] = hist_l[k + 12] = v4{l, l, l, l};
        hist_r[k] = hist_r[k + 12] = v4{r, r, r, r};
    }
    std::uint32_t q = 11;  // hist[q + 1 .. q + 12] is the window, oldest first
    for (std::size_t i = 0; i < frames; ++i) {
        float x[2] = {left[i] * s.input_gain, right[i] * s.input_gain};
        float p = peak_of(x[0], x[1]);
        q = q == 11 ? 0 : q + 1;
        hist_l[q] = hist_l[q + 12] = v4{x[0], x[0], x[0], x[0]};
        hist_r[q] = hist_r[q + 12] = v4{x[1], x[1], x[1], x[1]};
        v4 acc_l = {}, acc_r = {};
        for (int k = 0; k < 12; ++k) {
            acc_l += phase_taps[k] * hist_l[q + 1 + k];
            acc_r += phase_taps[k] * hist_r[q + 1 + k];
        }
        for (const v4& acc : {acc_l, acc_r})
            for (int lane = 0; lane < 3; ++lane) {
                float est = 1.02f * std::fabs(acc[lane]);
                if (est > p) p = est;
            }
        float want = p > ceiling ? ceiling / p : 1.0f;
        // The window includes the sample about to leave the delay, so its own
        // need is met before its slot is overwritten.
        float m = window_min(s, want);
        need[s.write_pos] = want;
        float c = s.gain > m ? attack : s.release_coef;
        s.gain = (s.gain - m) * c + m;
        float a = s.gain < m ? s.gain : m;  // a NaN gain falls back to m
        float out[2];
        for (int ch = 0; ch < 2; ++ch) {
            float delayed = delay[ch][s.write_pos];
            delay[ch][s.write_pos] = x[ch];
            out[ch] = std::clamp(delayed * a, -ceiling, ceiling);
            io[ch][i] = out[ch];
        }
        s.write_pos = s.write_pos + 1 == la ? 0 : s.write_pos + 1;
        taps.feed(0, peak_of(x[0], x[1]));
        taps.feed(1, peak_of(out[0], out[1]));
        if (!(a == s.db_input)) {
            s.db_input = a;
            s.db_value = -db_of(a);
        }
        taps.feed(2, s.db_value);
        measure_loudness(s, shelf, k_high_pass, out[0], out[1]);
        measure_true_peak(s, out, tp_taps);
    }
    for (int k = 0; k < 12; ++k) {
        s.isp_history[0][k] = hist_l[q + 1 + k][0];
        s.isp_history[1][k] = hist_r[q + 1 + k][0];
    }
    shelf.store();
    k_high_pass.store();
    for (auto& ch : s.loudness)
        for (BiquadSection& b : ch) flush_biquad_state(b);
    taps.set_readout(0, -db_of(s.gain));
    taps.set_readout(1, db_of(s.tp_display));
    s.tp_display *= std::pow(10.0f, -static_cast<float>(frames) / s.sample_rate);
    taps.set_readout(2, s.momentary_lufs);
    taps.set_readout(3, s.short_term_lufs);
    taps.set_readout(4, db_of(s.tp_max));
}

}  // namespace quelvor
