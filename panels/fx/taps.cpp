/*
 * Turns the newest values in a delay bank's rings into pictures: a smoothed spectrum, a line
 * hanging from the top edge and a level graph in dB. The two graphs are computed afresh on each
 * call. The spectrum instead keeps its trace and buffers in a SpectrumAnalyser, which must come
 * from new_spectrum_analyser and be passed to update_spectrum again each time with the seconds
 * since the last call.
 */
#include "fx/taps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "fx/cards.h"
#include "fx/controls.h"

namespace quelvor::panel {

SpectrumAnalyser new_spectrum_analyser() {
    SpectrumAnalyser a;
    a.window.resize(k_spectrum_size);
    // Hann window, dividing by the full size: it starts at 0 and reaches 1 at the middle sample.
    for (std::size_t n = 0; n < k_spectrum_size; ++n)
        a.window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / k_spectrum_size));
    a.input.assign(k_spectrum_size, 0.0f);
    a.transform.assign(k_spectrum_size, Complex(0.0f, 0.0f));
    a.spectrum.assign(k_spectrum_size / 2, -140.0f);
    return a;
}

bool taps_have_run(const DelayBank& taps) noexcept {
    return std::any_of(taps.rings.begin(), taps.rings.end(),
                       [](const std::unique_ptr<TapRing>& r) { return r->written.load(std::memory_order_relaxed) > 0; });
}

std::vector<float> recent_history(const DelayBank& taps, std::size_t ring, std::size_t n) {
    std::vector<float> out(n);
    taps.newest(ring, out);
    return out;
}

// Reuses the caller's buffer, so repeated reads of the same length need no new allocation.
void read_tap_history(const DelayBank& taps, std::size_t ring, std::size_t n, std::vector<float>& out) {
    out.resize(n);
    taps.newest(ring, out);
}

void update_spectrum(SpectrumAnalyser& a, const DelayBank& taps, std::size_t ring, double sample_rate,
                     const FreqGraph& graph, std::size_t columns, double dt, double tilt) {
    if (a.display.size() != columns) a.display.assign(columns, -140.0f);
    if (ring >= taps.ring_count()) meter_index_fault();
    const std::uint64_t written = taps.rings[ring]->written.load(std::memory_order_relaxed);
    // An unchanged write count means no new samples. Until 0.15 seconds of that have passed the
    // old samples are analysed again; after that the trace sinks to -140.
    if (written == a.last_written) a.stale_seconds += static_cast<float>(dt);
    else a.stale_seconds = 0.0f;
    a.last_written = written;
    // At 60 calls a second a rise covers half the remaining distance and a fall is at most about
    // 0.43 dB. The cap of 1 prevents overshoot after a long pause.
    const float rise = static_cast<float>(std::min(30.0 * dt, 1.0));
    const float fall = static_cast<float>(26.0 * dt);
    if (a.stale_seconds >= 0.15f) {
        for (float& d : a.display) d = d < -140.0f ? d + (-140.0f - d) * rise : std::max(d - fall, -140.0f);
        return;
    }
    taps.newest(ring, a.input);
    for (std::size_t i = 0; i < k_spectrum_size; ++i) a.transform[i] = Complex(a.input[i] * a.window[i], 0.0f);
    a.fft.forward(a.transform, a.transform);
    constexpr std::size_t bins = k_spectrum_size / 2;
    a.power_sum.resize(bins + 1);
    a.power_sum[0] = 0.0;
    for (std::size_t k = 0; k < bins; ++k) {
        // With an unscaled transform, a sine of amplitude 1 on a bin centre gives a quarter of the
        // size after the window, so this factor brings it to 0 dB. The floor of 1e-7 is -140 dB.
        const float mag = std::max(std::abs(a.transform[k]) * 4.0f / static_cast<float>(k_spectrum_size), 1e-7f);
        a.spectrum[k] = 20.0f * std::log10(mag);
        a.power_sum[k + 1] = a.power_sum[k] + static_cast<double>(mag) * static_cast<double>(mag);
    }
    const double bin_hz = sample_rate / static_cast<double>(k_spectrum_size);
    for (std::size_t i = 0; i < columns; ++i) {
        double f = graph.low * std::pow(graph.high / graph.low, (i + 0.5) / static_cast<double>(columns));
        double lo = 0.944 * f / bin_hz, hi = 1.059 * f / bin_hz;
        double v;
        // A column spans about a semitone each way. At bin position 10 that is 1.15 bins, so the
        // level is interpolated; at 100 it is 11.5, and the power of bins 94 to 105 is averaged
        // through the running sums.
        if (hi - lo < 1.5) {
            double p = std::clamp(f / bin_hz, 0.0, bins - 1.001);
            std::size_t g = static_cast<std::size_t>(std::floor(p));
            v = a.spectrum[g] + (p - g) * (a.spectrum[std::min(g + 1, bins - 1)] - a.spectrum[g]);
        } else {
            std::size_t from = std::min(static_cast<std::size_t>(std::floor(lo)), bins - 1);
            // Covers at least one bin, even above the last one, so the average never divides by
            // zero.
            std::size_t to = std::max(std::min(static_cast<std::size_t>(std::ceil(hi)), bins), from + 1);
            const double power = a.power_sum[to] - a.power_sum[from];
            v = 10.0 * std::log10(std::max(power / static_cast<double>(to - from), 1e-14));
        }
        // The tilt is in dB per octave around 1 kHz: 3 adds 6 dB at 4000 Hz.
        v += tilt * std::log2(std::max(f / 1000.0, 0.001));
        float& d = a.display[i];
        const float fv = static_cast<float>(v);
        d = fv > d ? d + (fv - d) * rise : std::max(d - fall, fv);
    }
}

// Reads ring 2, so a bank with fewer than three rings aborts.
std::vector<Point> history_line_points(const TapGraph& g) {
    if (g.taps == nullptr || g.taps->ring_count() < 3) std::abort();
    std::vector<float> values = recent_history(*g.taps, 2, g.points);
    std::vector<Point> out;
    out.reserve(values.size());
    const float s = static_cast<float>(std::max<std::size_t>(g.points, 2) - 1);
    const float h = g.rect.height();
    for (std::size_t k = 0; k < values.size(); ++k) {
        float x = g.rect.left + static_cast<float>(k) / s * g.rect.width();
        // Larger values hang lower: 6 on a range of 24 lies a quarter of the height down. Negative
        // values stay on the top edge.
        float y = g.rect.top + std::min(std::max(values[k], 0.0f) * h / (g.high - g.low), h);
        out.push_back({x, y});
    }
    return out;
}

std::vector<Point> dynamics_graph_points(const TapGraph& g, std::size_t ring) {
    if (g.taps == nullptr || ring >= g.taps->ring_count()) std::abort();
    std::vector<float> values = recent_history(*g.taps, ring, g.points);
    std::vector<Point> out;
    out.reserve(values.size());
    const float s = static_cast<float>(std::max<std::size_t>(g.points, 2) - 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
        float x = g.rect.left + static_cast<float>(k) / s * g.rect.width();
        // Ring values are linear amplitudes. With low -60 and high 0, 0.5 is about -6 dB and lands
        // at 0.9 of the height.
        float level = 20.0f * std::log10(std::max(values[k], 1e-7f));
        float t = std::clamp((level - g.low) / (g.high - g.low), 0.0f, 1.0f);
        out.push_back({x, g.rect.bottom - t * g.rect.height()});
    }
    return out;
}

void paint_history_line(const TapGraph& g, const wx::Painter& p) {
    const auto pts = history_line_points(g);
    const wx::Color c = wx::Color::hex(0xe06a4a);
    fill_under(p, pts, g.rect.top, with_opacity(c, 107), with_opacity(c, 51));
    stroke_polyline(p, pts, 1.3f, c);
}

void paint_dynamics_graph(const TapGraph& g, const wx::Painter& p, std::size_t ring, wx::Color colour, float fill,
                          float line) {
    const auto pts = dynamics_graph_points(g, ring);
    if (fill > 0.0f) fill_under(p, pts, g.rect.bottom, with_alpha(colour, fill), with_alpha(colour, fill * 0.25f));
    stroke_polyline(p, pts, 1.2f, with_alpha(colour, line));
}

}  // namespace quelvor::panel
