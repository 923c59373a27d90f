/*
 * Finds the period of a monophonic signal, fed one sample at a time. A push filters and averages
 * host samples into a ring at the lower analysis rate; once a hop has gathered, an analysis copies
 * the newest stretch, scores a range of lags by normalised correlation and picks a peak. It ends
 * in voiced or unvoiced, which move the lock and the reported period. The lock feeds back by
 * narrowing the next search, lowering the clarity needed and shortening the hop. Set the rate
 * before the range, because lags count analysis samples.
 */
#include "dsp/pitch/pitch_tracker.h"

#include <algorithm>
#include <cmath>

#include "dsp/pitch/dot8.h"

namespace quelvor {

namespace {

constexpr float butterworth_q = 0.707f;  // alpha = sin(w) / 1.414

std::uint8_t saturating_inc(std::uint8_t v) noexcept { return v == 255 ? v : static_cast<std::uint8_t>(v + 1); }

// A lock outlives one unvoiced analysis with its period held; the second in a row drops it. While
// locked, u is 0 only on the first miss.
void unvoiced(PitchTracker& t) noexcept {
    std::uint8_t u = t.unvoiced_count;
    t.unvoiced_count = saturating_inc(t.unvoiced_count);
    t.agree_count = 0;
    t.candidate_period = 0.0f;
    if (t.locked) {
        if (u != 0) {
            t.locked = false;
            t.period = 0.0f;
        }
    } else {
        t.period = 0.0f;
    }
}

void voiced(PitchTracker& t, float h) noexcept {
    if (t.locked) {
        t.candidate_period = h;
        t.agree_count = saturating_inc(t.agree_count);
        t.unvoiced_count = 0;
    } else if (t.candidate_period <= 0.0f) {
        t.candidate_period = h;
        t.agree_count = 1;
        t.unvoiced_count = 0;
    } else {
        float q = t.candidate_period;
        t.candidate_period = h;
        t.unvoiced_count = 0;
        // Compares with the previous analysis, not the first, so a gliding note can lock: 50, 52,
        // 54 move about 4 percent a step, and the third sets the lock.
        if (std::fabs(h / q - 1.0f) < 0.1f) {
            t.agree_count = saturating_inc(t.agree_count);
            if (t.agree_count > 2) {
                t.locked = true;
                t.jump_count = 0;
            }
        } else {
            t.agree_count = 1;
        }
    }
    t.period = h;
}

void analyse(PitchTracker& t) noexcept {
    const float p = t.period;
    const bool tracking = t.locked && p > 0.0f;
    std::uint64_t hi, lo, w;
    // With p = 50 and lags 10 to 200 allowed, this searches 22 to 110, keeping an octave either
    // way in view, with a 62-sample window. std::clamp needs ordered bounds, hence the inner max
    // with 48.
    if (tracking) {
        hi = std::min<std::uint64_t>(t.lag_max, static_cast<std::uint64_t>(std::ceil(2.2f * p)));
        lo = std::max<std::uint64_t>(t.lag_min, static_cast<std::uint64_t>(0.45f * p));
        w = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(1.25f * p), 48, std::max<std::uint64_t>(48, t.lag_max));
    } else {
        hi = t.lag_max;
        lo = t.lag_min;
        w = std::max<std::uint64_t>(48, t.lag_max);
    }
    const std::uint64_t first = std::max<std::uint64_t>(3, lo);
    const std::uint64_t start = first - 1;
    const std::uint64_t end = std::min<std::uint64_t>(260, std::max(start + 3, hi + 1));
    w = std::min<std::uint64_t>(w, t.scratch.size() - end);

    const std::uint64_t total = w + end;
    // Early on this wraps below zero. The mask still finds the right slots because 2048 divides
    // 2^64, and slots not yet written hold zeros.
    const std::uint64_t oldest = t.write_count - total;
    for (std::uint64_t i = 0; i < total; ++i) t.scratch[i] = t.ring[(oldest + i) & 2047];
    const float* x = t.scratch.data() + end;

    const float e0 = dot8(x, x, w);
    const float m = e0 / static_cast<float>(w);
    // A NaN peak would survive std::max on every later analysis and keep the gate shut, so the
    // current power replaces it.
    t.power_peak = std::isnan(t.power_peak) ? m : std::max(0.98f * t.power_peak, m);
    if (!(m > 2.5e-7f && m > 2.5e-4f * t.power_peak)) {
        t.clarity = 0.0f;
        unvoiced(t);
        return;
    }

    if (end < start + 2) {
        t.clarity = 0.0f;
        unvoiced(t);
        return;
    }
    const std::size_t count = end - start + 1;
    float et = dot8(x - start, x - start, w);
    for (std::uint64_t tau = start; tau <= end; ++tau) {
        const float* lagged = x - tau;
        t.nsdf[tau - start] = 2.0f * dot8(x, lagged, w) / (e0 + et + 1e-12f);
        // At the last lag, lagged[-1] would lie before the start of scratch.
        if (tau == end) break;
        float entering = lagged[-1], leaving = lagged[w - 1];
        et = std::max(0.0f, et + entering * entering - leaving * leaving);
    }

    const float* n = t.nsdf.data();
    float highest = -2.0f;
    for (std::size_t i = 1; i + 1 < count; ++i)
        if (n[i] > n[i - 1] && n[i] >= n[i + 1]) highest = std::max(highest, n[i]);
    if (highest <= 0.2f) {
        t.clarity = 0.0f;
        unvoiced(t);
        return;
    }

    bool have_first = false, have_near = false;
    float first_period = 0.0f, first_height = 0.0f, near_period = 0.0f, near_height = 0.0f, near_dist = 0.0f;
    for (std::size_t i = 1; i + 1 < count; ++i) {
        if (!(n[i] > n[i - 1] && n[i] >= n[i + 1])) continue;
        const float a = n[i - 1], b = n[i], c = n[i + 1];
        const float k = a - 2.0f * b + c;
        // Vertex of the parabola through three points, as an offset from lag i. For 0.8, 0.9, 0.9,
        // k is -0.1, r is 0.5 and the height 0.9125.
        const float r = std::fabs(k) <= 1e-9f ? 0.0f : std::clamp(0.5f * (a - c) / k, -0.5f, 0.5f);
        const float height = b - 0.25f * (a - c) * r;
        const float lag = static_cast<float>(start + i) + r;
        // Multiples of the true period score nearly as high, so the earliest strong peak is
        // preferred to the highest one.
        if (!have_first && b >= 0.9f * highest) {
            have_first = true;
            first_period = lag;
            first_height = height;
        }
        if (tracking && b >= 0.85f * highest) {
            float dist = std::fabs(lag / p - 1.0f);
            if (dist < 0.2f && (!have_near || dist < near_dist)) {
                have_near = true;
                near_dist = dist;
                near_period = lag;
                near_height = height;
            }
        }
    }

    float h, height;
    if (have_near) {
        t.jump_count = 0;
        h = near_period;
        height = near_height;
    } else if (!have_first) {
        t.clarity = 0.0f;
        unvoiced(t);
        return;
    } else if (tracking) {
        // A far peak replaces p only on its third sighting within 8 percent of the first, with no
        // near peak in between. From p = 30 and a peak at 60, the results are 30, 30, 60.
        if (t.jump_count != 0 && std::fabs(first_period / t.jump_candidate - 1.0f) < 0.08f) {
            t.jump_count = saturating_inc(t.jump_count);
            h = t.jump_count > 2 ? first_period : p;
        } else {
            t.jump_candidate = first_period;
            t.jump_count = 1;
            h = p;
        }
        height = first_height;
    } else {
        h = first_period;
        height = first_height;
    }

    t.clarity = height;
    const float threshold = t.locked ? 0.55f : 0.8f;
    if (h <= 0.0f || height < threshold) {
        unvoiced(t);
        return;
    }
    voiced(t, h);
}

}  // namespace

PitchTracker new_pitch_tracker() { return PitchTracker{}; }

// jump_candidate can keep its old value, since it is read only while jump_count is nonzero.
void pitch_tracker_clear(PitchTracker& t) noexcept {
    t.lowpass.clear();
    t.highpass.clear();
    t.decim_sum = 0.0f;
    t.decim_count = t.write_count = t.hop_count = 0;
    t.ring.fill(0.0f);
    t.period = t.clarity = t.power_peak = t.candidate_period = 0.0f;
    t.locked = false;
    t.agree_count = t.unvoiced_count = t.jump_count = 0;
}

void pitch_tracker_set_rate(PitchTracker& t, float rate) noexcept {
    const float f = std::round(rate / 12000.0f);
    t.factor = f > 1.0f ? static_cast<std::uint64_t>(f) : 1;
    t.analysis_rate = rate / static_cast<float>(t.factor);
    t.lowpass.set(design_biquad(BiquadKind::LowPass, rate, std::min(2600.0f, 0.49f * rate), butterworth_q, 0.0f));
    t.highpass.set(design_biquad(BiquadKind::HighPass, t.analysis_rate, std::min(45.0f, 0.49f * t.analysis_rate),
                                 butterworth_q, 0.0f));
    pitch_tracker_clear(t);
}

void pitch_tracker_set_range(PitchTracker& t, float lo_hz, float hi_hz) noexcept {
    const float shortest = std::floor(t.analysis_rate / hi_hz);
    const float longest = std::ceil(t.analysis_rate / lo_hz);
    t.lag_min = shortest > 3.0f ? static_cast<std::uint64_t>(std::min(shortest, 258.0f)) : 3;
    t.lag_max = longest < 258.0f ? static_cast<std::uint64_t>(std::max(longest, 0.0f)) : 258;
}

bool pitch_tracker_push(PitchTracker& t, float sample) noexcept {
    float y = t.lowpass.process(sample + 1e-15f);
    t.decim_sum += y;
    if (++t.decim_count < t.factor) return false;
    // The tiny offsets keep the recursive filters from decaying into denormals in silence. The
    // highpass would remove a constant, so this one changes sign each time.
    const float v = t.decim_sum / static_cast<float>(t.factor) - t.dither;
    t.dither = -t.dither;
    t.decim_sum = 0.0f;
    t.decim_count = 0;
    t.ring[t.write_count & 2047] = t.highpass.process(v);
    ++t.write_count;
    ++t.hop_count;
    const float seconds = t.locked ? 0.002f : 0.004f;
    const std::uint64_t hop = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds * t.analysis_rate));
    if (t.hop_count < hop) return false;
    t.hop_count = 0;
    analyse(t);
    return true;
}

}  // namespace quelvor
