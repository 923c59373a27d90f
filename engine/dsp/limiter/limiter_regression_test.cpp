// The limiter against the loop it replaced (a scan of the whole look-ahead
// per frame and the inter-sample estimate one channel and phase at a time),
// kept here as the reference: the arithmetic is the same, so the output and
// every meter must match bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/common/dynamics_util.h"
#include "dsp/limiter/limiter.h"
#include "services/math/vector_isa.h"

#include "support/parallel_for.h"

namespace quelvor {
namespace {


// Averages the `count` newest 100 ms blocks. block_pos is the slot written next, so j = 1 is the
// newest: with block_pos 2 and count 4 the slots are 1, 0, 29 and 28. Adding 30 keeps the unsigned
// index from wrapping below zero.
float lufs_of_newest(const LimiterState& s, std::uint32_t count) noexcept {
    double sum = 0.0;
    for (std::uint32_t j = 1; j <= count; ++j) sum += s.block_energy[(s.block_pos + 30 - j) % 30];
    double mean = sum / count;
    // Written as a negated test so that a NaN mean also reads -120; silence would otherwise send
    // log10 to minus infinity.
    if (!(mean > 1e-12)) return -120.0f;
    return static_cast<float>(-0.691 + 10.0 * std::log10(mean));
}

// Filters both channels through shelf then high-pass, and adds their squares to the open block.
// The sum of squares is rounded to float before it joins the double accumulator, as in the lane
// version; widening it earlier would change the low bits.
void measure_loudness(LimiterState& s, float yl, float yr) noexcept {
    float kl = s.loudness[0][1].process(s.loudness[0][0].process(yl));
    float kr = s.loudness[1][1].process(s.loudness[1][0].process(yr));
    s.energy_acc += kl * kl + kr * kr;
    if (++s.energy_frames < s.block_frames) return;
    s.block_energy[s.block_pos] = s.energy_acc / s.energy_frames;
    s.block_pos = (s.block_pos + 1) % 30;
    if (s.block_count < 30) ++s.block_count;
    s.energy_acc = 0.0;
    s.energy_frames = 0;
    // Momentary loudness spans four blocks (400 ms) and short-term up to thirty (3 s). Before that
    // many are closed, the mean covers just the finished ones, so the empty slots don't pull it
    // down.
    s.momentary_lufs = lufs_of_newest(s, std::min<std::uint32_t>(s.block_count, 4));
    s.short_term_lufs = lufs_of_newest(s, s.block_count);
}

void measure_true_peak(LimiterState& s, const float (&out)[2]) noexcept {
    // Moves on before writing, so tp_pos is the newest sample's slot when the taps are applied.
    s.tp_pos = (s.tp_pos + 1) % 12;
    for (int ch = 0; ch < 2; ++ch) {
        float* h = s.tp_history[ch];
        h[s.tp_pos] = out[ch];
        float mx = 0.0f;
        for (int k = 0; k < 12; ++k) mx = std::max(mx, std::fabs(h[k]));
        // Interpolate only when a new peak could matter.
        if (0.6f * s.tp_display > mx && 0.6f * s.tp_max > mx) continue;
        // Reached when either the falling display or the hold could still rise. With both at 1.0,
        // a window whose largest sample is 0.5 is skipped, since 0.6 is above it.
        float v = 0.0f;
        for (int p = 0; p < 4; ++p) {
            float acc = 0.0f;
            // Tap 0 meets the newest sample and higher taps go back in time: at tp_pos 3, tap 5
            // reads slot (3 + 12 - 5) % 12 = 10.
            for (int k = 0; k < 12; ++k) acc += s.tp_taps[p][k] * h[(s.tp_pos + 12 - k) % 12];
            v = std::max(v, std::fabs(acc));
        }
        if (v > s.tp_display) s.tp_display = v;
        if (v > s.tp_max) s.tp_max = v;
    }
}

// The smallest entry, scanned with four partial minima so the compares overlap.
inline float ring_min(const float* v, std::uint32_t n, float start) noexcept {
    // Each partial minimum begins at `start`, the new frame's own need, so the result covers that
    // frame as well as the ring.
    float m0 = start, m1 = start, m2 = start, m3 = start;
    std::uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        m0 = v[j] < m0 ? v[j] : m0;
        m1 = v[j + 1] < m1 ? v[j + 1] : m1;
        m2 = v[j + 2] < m2 ? v[j + 2] : m2;
        m3 = v[j + 3] < m3 ? v[j + 3] : m3;
    }
    // The last n % 4 entries go into m0 before the four partial minima are merged.
    for (; j < n; ++j) m0 = v[j] < m0 ? v[j] : m0;
    m0 = m1 < m0 ? m1 : m0;
    m2 = m3 < m2 ? m3 : m2;
    return m2 < m0 ? m2 : m0;
}


// Works through one frame at a time on the same LimiterState as the lane version, so both can
// start from equal states and be compared field by field. A zero look-ahead or a ring that is too
// small returns before audio or meters are touched.
void reference_limiter_process(LimiterState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::uint32_t la = s.lookahead;
    if (la == 0 || s.need_ring.size() < la) return;
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    // A 1.2 ms time constant: at 48 kHz that is 57.6 frames, giving a coefficient of about 0.983.
    const float attack = std::exp(-1.0f / (0.0012f * s.sample_rate));
    const float ceiling = s.ceiling;
    float* need = s.need_ring.data();
    float* delay[2] = {s.delay_left.data(), s.delay_right.data()};
    float* io[2] = {left.data(), right.data()};
    for (std::size_t i = 0; i < frames; ++i) {
        float x[2] = {left[i] * s.input_gain, right[i] * s.input_gain};
        float p = peak_of(x[0], x[1]);
        for (int ch = 0; ch < 2; ++ch) {
            float* h = s.isp_history[ch];
            // Shifts the history down by one, oldest first; a forward copy is valid here because
            // the destination starts before the source.
            std::copy(h + 1, h + 12, h);
            h[11] = x[ch];
            for (const auto& phase : s.isp_taps) {
                float acc = 0.0f;
                for (int k = 0; k < 12; ++k) acc += phase[k] * h[k];
                float est = 1.02f * std::fabs(acc);
                if (est > p) p = est;
            }
        }
        // The gain that brings this peak exactly to the ceiling: a peak of 2.0 under a ceiling of
        // 0.5 needs 0.25. A peak at or below the ceiling needs none.
        float want = p > ceiling ? ceiling / p : 1.0f;
        // The window includes the sample about to leave the delay, so its own
        // need is met before its slot is overwritten.
        float m = ring_min(need, la, std::min(1.0f, want));
        need[s.write_pos] = want;
        // A gain above the need falls at the attack rate; otherwise it recovers at the release
        // rate. Each frame keeps the fraction c of the distance to m.
        float c = s.gain > m ? attack : s.release_coef;
        s.gain = (s.gain - m) * c + m;
        float a = s.gain < m ? s.gain : m;  // a NaN gain falls back to m
        float out[2];
        for (int ch = 0; ch < 2; ++ch) {
            // The slot holds the driven sample from `la` frames ago, so it must be read before the
            // new one replaces it.
            float delayed = delay[ch][s.write_pos];
            delay[ch][s.write_pos] = x[ch];
            // The gain already meets the delayed sample's own need; the clamp catches a product
            // that rounds just past the ceiling.
            out[ch] = std::clamp(delayed * a, -ceiling, ceiling);
            io[ch][i] = out[ch];
        }
        s.write_pos = s.write_pos + 1 == la ? 0 : s.write_pos + 1;
        taps.feed(0, peak_of(x[0], x[1]));
        taps.feed(1, peak_of(out[0], out[1]));
        taps.feed(2, -db_of(a));
        measure_loudness(s, out[0], out[1]);
        measure_true_peak(s, out);
    }
    for (auto& ch : s.loudness)
        for (BiquadSection& b : ch) flush_biquad_state(b);
    taps.set_readout(0, -db_of(s.gain));
    taps.set_readout(1, db_of(s.tp_display));
    // Falls by a factor of ten, or 20 dB, per second of audio. It comes after the readout, so a
    // block shows its peak before its own fall; an empty block multiplies by 1.
    s.tp_display *= std::pow(10.0f, -static_cast<float>(frames) / s.sample_rate);
    taps.set_readout(2, s.momentary_lufs);
    taps.set_readout(3, s.short_term_lufs);
    taps.set_readout(4, db_of(s.tp_max));
}


struct Case {
    const char* name;
    double input_db;
    double ceiling_db;
    double release_ms;
    float rate;
};

// Feeds identical audio to two separate states, one per implementation, and demands equal bits in
// the output, meters and carried state for each vector width the machine can run.
TEST(LimiterRegression, MatchesTheWindowScan) {
    const Case cases[] = {
        {"+6 dB in, -1 dB ceiling", 6.0, -1.0, 50.0, 48000.0f},
        {"heavy, fast release", 18.0, -3.0, 1.0, 44100.0f},
        {"light, slow release", 0.0, -0.1, 1000.0, 96000.0f},
        {"pushed into the lowest ceiling", 24.0, -12.0, 120.0, 48000.0f},
    };
    const VectorIsa isa = widest_vector_isa();
    for (unsigned lanes : {4u, 8u, 16u}) {
        // Running a wider clone on a processor without its instructions would crash the test, so
        // those widths are skipped.
        if ((lanes == 8 && isa < VectorIsa::avx2) || (lanes == 16 && isa < VectorIsa::avx512f)) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << lanes << " lanes");
            const ParamMap params = {{"gain_db", c.input_db}, {"ceiling_db", c.ceiling_db}, {"release_ms", c.release_ms}};
            LimiterState ours = new_limiter_state(), ref = new_limiter_state();
            for (LimiterState* s : {&ours, &ref}) {
                limiter_prepare(*s, c.rate);
                limiter_apply_params(*s, params);
            }
            // Noise with loud bursts, quiet stretches and single spikes, in uneven blocks.
            std::uint32_t seed = 99;
            std::size_t total = 0, differ = 0, block = 0;
            // The sizes cover an empty block, a full 256-frame pass, partial vectors (1, 3, 17,
            // 255), a pass split as 256 + 44, and blocks longer than the look-ahead. Their uneven
            // sum also shifts the ring positions from block to block.
            static constexpr std::size_t sizes[] = {256, 1, 512, 17, 256, 255, 1024, 300, 0, 3};
            while (total < 120000) {
                const std::size_t n = sizes[block++ % std::size(sizes)];
                std::vector<float> l(n), r(n);
                for (std::size_t i = 0; i < n; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    // The top 24 bits fit a float exactly and map to -1 up to just below 1.
                    float x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                    // Every fourth stretch of 9000 frames is quiet, the first being frames 27000
                    // to 35999, so the release gets exercised too.
                    float env = ((total + i) / 9000) % 4 == 3 ? 0.02f : 0.8f;
                    l[i] = env * x;
                    r[i] = ((total + i) % 5000 == 0) ? 1.9f : -0.7f * env * x;
                }
                // Both limiters write in place, so the reference needs its own copy of the input.
                std::vector<float> l2 = l, r2 = r;
                limiter_process_width(ours, l, r, lanes);
                reference_limiter_process(ref, l2, r2);
                for (std::size_t i = 0; i < n; ++i)
                    if (std::memcmp(&l[i], &l2[i], 4) != 0 || std::memcmp(&r[i], &r2[i], 4) != 0) ++differ;
                for (std::size_t k = 0; k < 5; ++k)
                    EXPECT_EQ(ours.taps.record->readout(k), ref.taps.record->readout(k)) << "slot " << k;
                total += n;
            }
            // Differing frames are counted and checked once per case, so a mismatch doesn't print
            // thousands of failures.
            EXPECT_EQ(differ, 0u);
            // Without real gain reduction the two could agree while the smoothing went untested.
            EXPECT_LT(ours.gain, 0.9f);  // it limited
            for (std::size_t ring = 0; ring < 3; ++ring) {
                std::vector<float> a(1024), b(1024);
                ours.taps.record->newest(ring, a);
                ref.taps.record->newest(ring, b);
                EXPECT_EQ(a, b) << "ring " << ring;
            }
            // The state the next block starts from, down to the ring positions.
            EXPECT_EQ(ours.write_pos, ref.write_pos);
            EXPECT_EQ(ours.need_ring, ref.need_ring);
            EXPECT_EQ(ours.delay_left, ref.delay_left);
            EXPECT_EQ(ours.delay_right, ref.delay_right);
            EXPECT_EQ(ours.tp_pos, ref.tp_pos);
            // A byte comparison also tells -0 from +0, which a float comparison would not.
            EXPECT_EQ(std::memcmp(ours.tp_history, ref.tp_history, sizeof ref.tp_history), 0);
            EXPECT_EQ(std::memcmp(ours.isp_history, ref.isp_history, sizeof ref.isp_history), 0);
            EXPECT_EQ(ours.energy_acc, ref.energy_acc);
            EXPECT_EQ(ours.block_count, ref.block_count);
        }
    }
}

// The reduction meter keeps the reduction of each stretch's smallest gain,
// which is its largest reduction only while the decibels never rise with the
// gain: checked for every float gain the meter can see (1e-9 .. 1).
TEST(LimiterRegression, ReductionInDecibelsFallsAsTheGainRises) {
    const float lo = 1e-9f;
    std::uint32_t first, last;
    const float one = 1.0f;
    // Positive floats sort in the same order as their bit patterns read as integers, so adding one
    // to the pattern gives the next larger float.
    std::memcpy(&first, &lo, 4);
    std::memcpy(&last, &one, 4);
    constexpr std::size_t parts = 64;
    // Rounded up so that 64 parts cover the whole range, about 251 million floats; the last part
    // is cut short at `last`.
    const std::uint32_t step = (last - first) / parts + 1;
    std::atomic<std::uint64_t> rises{0};
    testing::parallel_for(parts, [&](std::size_t part) {
        const std::uint32_t begin = first + static_cast<std::uint32_t>(part) * step;
        const std::uint32_t end = std::min(last, begin + step);  // the next part starts at `end`
        float prev;
        std::memcpy(&prev, &begin, 4);
        float prev_db = -db_of(prev);
        std::uint64_t bad = 0;
        // Includes `end`, where the next part begins, so the step across each boundary is compared
        // as well.
        for (std::uint32_t u = begin + 1; u <= end; ++u) {
            float g;
            std::memcpy(&g, &u, 4);
            const float db = -db_of(g);
            if (db > prev_db) ++bad;
            prev_db = db;
        }
        // Each part counts locally and adds its total once, keeping the threads off the shared
        // atomic inside the loop.
        rises += bad;
    });
    EXPECT_EQ(rises.load(), 0u);
}

}  // namespace
}  // namespace quelvor
