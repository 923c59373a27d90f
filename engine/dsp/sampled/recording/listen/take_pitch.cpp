/*
 * Follows the pitch of a take by autocorrelation. track_pitch steps a 4096-sample window through
 * the range and passes each one to detect_pitch, which returns a frequency and a clarity;
 * depending on that answer it tries a longer or shorter window, then stores a MIDI note or NaN.
 * The calls share the buffers and FFT plans of one PitchContext and overwrite the buffers each
 * time, so one context must not serve two calls at once.
 */
#include "dsp/sampled/recording/listen/take_pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvor {
namespace {

constexpr double k_rate = 48000.0;
constexpr std::size_t k_track_window = 4096;
constexpr std::size_t k_long_window = 8192;
constexpr std::size_t k_short_window = 1024;
constexpr std::uint64_t k_hop = 1440;

ComplexFft& plan_for(PitchContext& context, std::size_t length) {
    auto& plan = context.plans[length];
    if (!plan) plan = std::make_unique<ComplexFft>(length);
    return *plan;
}

float midi_of(float hz) { return float(12.0 * std::log2(double(hz) / 440.0) + 69.0); }

}  // namespace

std::pair<float, float> detect_pitch(PitchContext& context, std::span<const float> window) {
    const std::size_t n = window.size();
    if (n < 4) return {0.0f, 0.0f};
    float sum = 0.0f;
    for (float x : window) sum += x;
    const float mean = sum / float(n);
    context.centred.resize(n);
    float largest = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        context.centred[i] = window[i] - mean;
        largest = std::max(largest, std::fabs(context.centred[i]));
    }
    if (largest < 1e-5f) return {0.0f, 0.0f};

    // Zero padding to twice the window keeps the circular correlation of the FFT from wrapping the
    // window's end onto its start at lags below n.
    const std::size_t length = 2 * n;
    context.work.assign(length, Complex(0.0f, 0.0f));
    for (std::size_t i = 0; i < n; ++i) context.work[i] = Complex(context.centred[i], 0.0f);
    ComplexFft& fft = plan_for(context, length);
    fft.forward(context.work, context.work);
    for (auto& v : context.work) v = Complex(std::norm(v), 0.0f);
    fft.inverse(context.work, context.work);

    context.sums.resize(n + 1);
    context.sums[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        context.sums[i + 1] = context.sums[i] + double(context.centred[i]) * double(context.centred[i]);
    const double total = context.sums[n];
    context.nsdf.resize(n);
    for (std::size_t tau = 0; tau < n; ++tau) {
        const double r = double(context.work[tau].real()) / double(length);
        // Energy of the first n - tau samples plus that of the last n - tau. Dividing by it keeps
        // a quiet window on the same scale as a loud one.
        const double m = total - context.sums[tau] + context.sums[n - tau];
        context.nsdf[tau] = float(2.0 * r / std::max(m, 1e-12));
    }
    const auto& d = context.nsdf;

    const std::size_t limit = std::min<std::size_t>(n / 2, 2181);
    std::size_t first_negative = 0;
    for (std::size_t tau = 1; tau < limit; ++tau)
        if (d[tau] < 0.0f) {
            first_negative = tau;
            break;
        }
    if (first_negative == 0) return {0.0f, 0.0f};
    // Skips the tall peak around lag 0, which says nothing about pitch. The floor of 11 caps the
    // result near 4364 Hz.
    const std::size_t start = std::max<std::size_t>(first_negative + 1, 11);
    if (limit < start + 2) return {0.0f, 0.0f};

    float highest = 0.0f;
    for (std::size_t k = start; k <= limit - 2; ++k)
        if (d[k] > d[k - 1] && d[k] > 0.0f && d[k] >= d[k + 1]) highest = std::max(highest, d[k]);
    if (highest <= 0.0f) return {0.0f, 0.0f};
    // The first peak within 90% of the highest wins, since multiples of the period score almost as
    // well. With 0.95 at lag 100 and 0.97 at lag 200 the bar is 0.873, so the answer is 480 Hz,
    // not 240.
    for (std::size_t k = start; k <= limit - 2; ++k) {
        if (!(d[k] > d[k - 1] && d[k] > 0.0f && d[k] >= d[k + 1]) || d[k] < 0.9f * highest) continue;
        const float a = d[k - 1], b = d[k], c = d[k + 1];
        const float p = a - 2.0f * b + c;
        const float shift = p == 0.0f ? 0.0f : (a - c) * 0.5f / p;
        return {float(k_rate / (double(k) + double(shift))), b};
    }
    return {0.0f, 0.0f};
}

std::vector<PitchFrame> track_pitch(PitchContext& context, std::span<const float> samples, std::uint64_t from,
                                    std::uint64_t to) {
    std::vector<PitchFrame> track;
    const std::uint64_t length = samples.size();
    // The extra 2048 samples are half a window, so the last window is centred no later than `to`.
    const std::uint64_t stop = std::min(to + 2048, length);
    for (std::uint64_t n = from; n + k_track_window <= stop; n += k_hop) {
        auto [f, c] = detect_pitch(context, samples.subspan(n, k_track_window));
        const bool good = f >= 70.0f && f != 0.0f && c > 0.5f;
        // The long window is bounded by the whole take, not by stop, so it may read sound beyond
        // the range.
        if (!good && n + k_long_window <= length) {
            auto [f2, c2] = detect_pitch(context, samples.subspan(n, k_long_window));
            if (c2 > c || (c2 > 0.5f && f2 > 0.0f && f2 < 70.0f)) f = f2, c = c2;
        } else if (f > 700.0f) {
            auto [f3, c3] = detect_pitch(context, samples.subspan(n, k_short_window));
            if (c3 > 0.5f && f3 > 0.0f && std::fabs(midi_of(f3) - midi_of(f)) < 1.0f) f = f3, c = c3;
        }
        const float pitch = f > 0.0f && c > 0.5f ? midi_of(f) : std::numeric_limits<float>::quiet_NaN();
        track.push_back({n, pitch});
    }
    return track;
}

}  // namespace quelvor
