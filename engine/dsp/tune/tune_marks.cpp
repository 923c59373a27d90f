/*
 * Follows a voice's pitch periods through the mono history and keeps their positions, called
 * marks, in a 64-entry ring inside VocalTune. A correlation search measures the period beside a
 * position; seeding repeats it backwards to lay the first marks, and a lookup turns a time into a
 * mark at or before it, extrapolating outside the stored span. Positions are absolute sample
 * counts, so marks, sample_count and next_search share one time axis. Seeding also resets the
 * state from which later tracking continues.
 */
#include <algorithm>
#include <cmath>

#include "dsp/pitch/dot8.h"
#include "dsp/tune/tune.h"

namespace quelvor {

namespace {

// The mask replaces a modulo, which holds only while ring_len is a power of two. A negative pos
// wraps on conversion to unsigned and still indexes inside the ring.
float mono_at(const VocalTune& s, std::int64_t pos) noexcept {
    return s.ring_mono[static_cast<std::uint64_t>(pos) & (s.ring_len - 1)];
}

std::int64_t nearest(double v) noexcept { return static_cast<std::int64_t>(std::round(v)); }

// mark_count keeps growing and its low six bits choose the slot, so the 65th mark overwrites the
// first.
void add_mark(VocalTune& s, double pos, float period) noexcept {
    s.mark_pos[s.mark_count & 63] = pos;
    s.mark_period[s.mark_count & 63] = period;
    ++s.mark_count;
}

}  // namespace

// Correlates the stretch ending at pos with stretches a candidate lag away, about 8 % either side
// of the expected period. For a period of 200, t is 16 and the lags run from 182 to 218.
std::optional<PeriodMatch> find_period_near(VocalTune& s, std::int64_t pos, float period, int direction) noexcept {
    const std::int64_t c = nearest(period);
    const std::int64_t t = static_cast<std::int64_t>(std::ceil(0.08f * period));
    // Caps the work at 128 points: a period of 200 is read with stride 2 and 100 points, one of
    // 1200 with stride 10 and 120 points.
    const std::int64_t span = std::clamp<std::int64_t>(c, 16, 1200);
    const std::int64_t stride = (span + 127) / 128;
    const std::int64_t points = std::min<std::int64_t>(span / stride, 128);
    // The longest forward lag reads index pos + c + t + 1, so the caller must wait until that
    // sample has been counted.
    if (direction > 0 && static_cast<std::int64_t>(s.sample_count) < pos + c + t + 2) return std::nullopt;

    float* a = s.scratch.data();
    float* b = a + 128;
    for (std::int64_t i = 0; i < points; ++i) a[i] = mono_at(s, pos - 1 - i * stride);
    const auto n = static_cast<std::size_t>(points);
    const float ea = dot8(a, a, n);

    // Periods of a few thousand samples still fit; the cap only guards the scratch.
    const std::int64_t lags = std::min<std::int64_t>(2 * t + 5, static_cast<std::int64_t>(s.scratch.size()) - 256);
    float* rho = b + 128;
    for (std::int64_t q = 0; q < lags; ++q) {
        const std::int64_t lag = c - t - 2 + q;
        for (std::int64_t i = 0; i < points; ++i) b[i] = mono_at(s, pos + direction * lag - 1 - i * stride);
        // Dividing by both energies gives 1 only for equal stretches, so a level change lowers the
        // score as well. The small constant turns silence into 0 instead of 0/0.
        rho[q] = 2.0f * dot8(a, b, n) / (ea + dot8(b, b, n) + 1e-12f);
    }
    std::int64_t best = 0;
    for (std::int64_t q = 1; q < lags; ++q)
        if (rho[q] > rho[best]) best = q;
    float offset = 0.0f;
    // A parabola through the peak and its neighbours gives the fraction of a sample: scores 0.80,
    // 0.90, 0.86 yield about +0.21. A peak at either end lacks a neighbour and stays whole.
    if (best > 0 && best < lags - 1) {
        const float den = rho[best - 1] - 2.0f * rho[best] + rho[best + 1];
        if (std::fabs(den) > 1e-9f) offset = std::clamp(0.5f * (rho[best - 1] - rho[best + 1]) / den, -0.5f, 0.5f);
    }
    return PeriodMatch{static_cast<float>(c - t - 2 + best) + offset, rho[best]};
}

MarkAt mark_before(const VocalTune& s, double x) noexcept {
    if (s.mark_count == 0) return {x, s.predicted_period};
    if (s.last_mark <= x) {
        // Past the newest mark, whole predicted periods are added, at most 12. With last_mark 1000
        // and period 100, x = 1250 returns 1200.
        const double k = std::min(12.0, std::floor((x - s.last_mark) / s.predicted_period));
        if (k >= 1.0) return {s.last_mark + k * s.predicted_period, s.predicted_period};
        return {s.last_mark, s.mark_period_now};
    }
    const std::uint64_t newest = s.mark_count - 1;
    const std::uint64_t walk = std::min<std::uint64_t>(s.mark_count - 1, 63);
    for (std::uint64_t j = 1; j <= walk; ++j) {
        const std::uint64_t slot = (newest - j) & 63;
        if (s.mark_pos[slot] <= x) return {s.mark_pos[slot], s.mark_period[slot]};
    }
    // Older than the stored marks: step back by whole periods until at or before x. From 1000 with
    // h = 100, x = 790 takes three steps and returns 700.
    const std::uint64_t oldest = (newest - walk) & 63;
    const double pos = s.mark_pos[oldest];
    const double h = std::max(8.0f, s.mark_period[oldest]);
    return {pos - std::ceil((pos - x) / h) * h, static_cast<float>(h)};
}

void seed_pitch_marks(VocalTune& s, float period) noexcept {
    const std::int64_t n = static_cast<std::int64_t>(s.sample_count);
    std::int64_t seed = n - nearest(period);
    float best = mono_at(s, seed);
    // The highest sample of the latest period becomes the seed. Index n is included because
    // tune_process stores that sample before it advances sample_count.
    for (std::int64_t p = seed + 1; p <= n; ++p)
        if (mono_at(s, p) > best) {
            best = mono_at(s, p);
            seed = p;
        }

    s.mark_count = 0;
    const double seed_pos = static_cast<double>(seed);
    if (s.latency > 0) {
        // Walk back so that marks exist behind the delayed output position.
        struct Step {
            double pos;
            float period;
        };
        Step steps[24];
        std::size_t recorded = 0;
        // Enough periods to span the delay plus two spare: a latency of 768 at period 200 gives
        // ceil(3.84) + 2 = 6.
        const auto limit = std::min<std::size_t>(
            static_cast<std::size_t>(std::ceil(static_cast<float>(s.latency) / period)) + 2, 24);
        double l = seed_pos;
        float m = period;
        while (recorded < limit) {
            auto r = find_period_near(s, nearest(l), m, -1);
            if (!r || !(r->correlation > 0.6f)) break;
            steps[recorded++] = {l, r->period};
            l -= r->period;
            m = r->period;
        }
        if (recorded == 0) {
            add_mark(s, seed_pos, period);
        } else {
            // The walk recorded newest first, but mark_before expects positions to fall as it goes
            // back through the slots, so the oldest mark is stored first.
            add_mark(s, l, steps[recorded - 1].period);
            for (std::size_t k = recorded; k-- > 0;) add_mark(s, steps[k].pos, steps[k].period);
        }
    } else {
        add_mark(s, seed_pos, period);
    }
    s.last_mark = seed_pos;
    s.marks_running = true;
    s.mark_period_now = period;
    s.mark_slope = 0.0f;
    s.weak_count = s.deviation_count = 0;
    s.predicted_period = std::max(8.0f, period);
    // Earliest count at which the forward search has its samples, with one to spare.
    const std::int64_t next = seed + nearest(s.predicted_period) +
                              static_cast<std::int64_t>(std::ceil(0.08f * s.predicted_period)) + 3;
    s.next_search = next > 0 ? static_cast<std::uint64_t>(next) : 0;
}

}  // namespace quelvor
