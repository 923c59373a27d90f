/*
 * Holds the calculations behind the effect graphs: frequency-to-pixel mapping, filter responses,
 * reverb decay times, hit testing of equaliser bands and the hashes that key cached drawings. The
 * functions keep no state, so equal inputs give equal results. Curves are computed in doubles and
 * narrowed to float when they become decibel values or screen points.
 */
#include "fx/curves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dsp/space/reverb.h"
#include "dsp/vasp/fx/curves.h"
#include "services/filters/biquad.h"
#include "services/hash/siphash.h"

namespace quelvor::panel {

namespace {

constexpr double k_pi = std::numbers::pi;

// Mean feedback line length plus the extra loop delay of algorithm 1-5, ms.
double reverb_loop_ms(std::uint64_t algo) {
    const ReverbVoicing& v = reverb_voicing(algo);
    double sum = 0.0;
    for (float t : v.line_times) sum += t;
    // The fixed divisor gives the mean for eight line times.
    return sum / 8.0 + v.inline_time;
}

}  // namespace

float FreqGraph::x_of(double hz) const noexcept {
    // Logarithmic position: low lands on the left edge and high on the right. From 20 Hz to 20
    // kHz, 200 Hz lies a third of the way across. Frequencies under 1 Hz count as 1, which keeps
    // the logarithm finite, but results outside the graph are not clamped.
    double t = std::log(std::max(hz, 1.0) / low) / std::log(high / low);
    return rect.left + static_cast<float>(t) * rect.width();
}

std::vector<float> response_curve_db(std::span<const FilterSection> sections, float sample_rate, const FreqGraph& graph,
                                     std::span<const float> xs) {
    std::vector<BiquadCoefficients> coeffs;
    coeffs.reserve(sections.size());
    // The coefficients are designed once per section, ahead of the loop over the pixels.
    for (const auto& s : sections)
        coeffs.push_back(design_biquad(static_cast<BiquadKind>(s.type), sample_rate, s.frequency, s.q, s.gain_db));
    std::vector<float> out;
    out.reserve(xs.size());
    const double width = graph.rect.width();
    for (float x : xs) {
        double t = (x - graph.rect.left) / width;
        // The inverse of FreqGraph::x_of, turning a pixel back into its frequency.
        double f = graph.low * std::pow(graph.high / graph.low, t);
        // Held just below half the sample rate, so a graph reaching further right repeats the last
        // value instead of folding back.
        double w = 2.0 * k_pi * std::min(f, 0.49 * sample_rate) / sample_rate;
        double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
        double db = 0.0;
        for (const auto& c : coeffs) {
            double nr = c.b0 + c.b1 * c1 + c.b2 * c2, ni = c.b1 * s1 + c.b2 * s2;
            // The leading 1.0 in the denominator takes the coefficients as already divided by a0.
            // The imaginary parts' sign does not matter, since they are squared.
            double dr = 1.0 + c.a1 * c1 + c.a2 * c2, di = c.a1 * s1 + c.a2 * s2;
            double ratio = (nr * nr + ni * ni) / std::max(dr * dr + di * di, 1e-20);
            // Sections in series multiply their gains, so their decibels add up.
            db += 10.0 * std::log10(std::max(ratio, 1e-20));
        }
        out.push_back(static_cast<float>(db));
    }
    return out;
}

std::vector<Point> filter_curve_points(const FreqGraph& graph, const Rect& plot, const VaspFilterSettings& setting,
                                       std::uint32_t first, std::uint32_t last) {
    std::vector<Point> out;
    for (std::uint32_t i = first; i <= last; ++i) {
        // Index 0 is 20 Hz, 70 about 632 Hz and 140 is 20 kHz.
        double f = 20.0 * std::pow(1000.0, i / 140.0);
        float r = filter_response_db(setting, static_cast<float>(f));
        // The plot spans -36 to +24 dB, so 0 dB sits at 0.6 of its height and anything outside is
        // held at the edge.
        float t = std::clamp((r + 36.0f) / 60.0f, 0.0f, 1.0f);
        out.push_back({graph.x_of(f), plot.bottom - plot.height() * t});
        if (i == last) break;  // last may be the largest unsigned value
    }
    return out;
}

double reverb_decay_curve(const ParamValues& params, double sample_rate, double frequency) {
    double a = std::clamp(std::round(param_or(params, "algo", 0.0)), 0.0, 5.0);
    // A NaN survives both round and clamp, so it is replaced here, before the cast to an integer
    // further down.
    if (std::isnan(a)) a = 0.0;
    double s = std::clamp(param_or(params, "size", 0.6), 0.0, 1.0);
    double p = param_or(params, "damping", 0.4);
    double w = 2.0 * k_pi * std::min(std::max(frequency, 1.0), 0.49 * sample_rate) / sample_rate;
    if (a == 0.0) {
        double d = 0.4 * std::clamp(p, 0.0, 1.0);
        // The loop gain times the magnitude of a one-pole lowpass, which is 1 at zero frequency
        // and falls as frequency rises.
        double g = (0.7 + 0.28 * s) * (1.0 - d) / std::sqrt(d * d + 1.0 - 2.0 * d * std::cos(w));
        g = std::clamp(g, 0.001, 0.9995);
        // A 60 dB decay is a factor of 10^-3, hence the 3. The loop lasts about 31.25 ms, so g =
        // 0.9 gives roughly 2.05 s. The clamp above keeps g below 1, where the logarithm would
        // reach zero.
        return -3.0 * (1378.0 / 44100.0) / std::log10(g);
    }
    double t60 = std::max(param_or(params, "decay_s", 1.8), 0.05);
    double k = reverb_loop_ms(static_cast<std::uint64_t>(a)) * (s + 0.5) * 0.001;
    // The gain per pass that loses 60 dB in t60 seconds. With damping under 0.001, c stays 0 and
    // the final line gives t60 back, as long as the gain clamp does not bite.
    double g0 = std::pow(10.0, -3.0 * k / t60);
    double c = 0.0;
    if (!(p < 0.001)) {
        // Damping shortens the decay at the reference frequency to 1 - 0.85 p of t60: with p = 0.5
        // and t60 = 2 s, that is 1.15 s. h is the extra gain per pass this takes.
        double h = std::max(std::pow(10.0, (1.0 / (1.0 - 0.85 * std::min(p, 1.0)) - 1.0) * (-3.0 * k / t60)), 1e-4);
        double q = std::pow(std::min(h, 0.99999), 2.0);
        double u = 1.0 - std::cos(2.0 * k_pi * std::min(0.45 * sample_rate, 8000.0) / sample_rate) * q;
        // c is the smaller root of v c^2 - 2 u c + v = 0, the pole whose squared magnitude at the
        // reference frequency is q. Capping h below 1 keeps v above zero for the division.
        double v = 1.0 - q;
        c = std::clamp((u - std::sqrt(std::max(u * u - v * v, 0.0))) / v, 0.0, 0.999);
    }
    double g = g0 * (1.0 - c) / std::sqrt(c * c + 1.0 - 2.0 * c * std::cos(w));
    g = std::clamp(g, 1e-6, 0.99999);
    return -3.0 * k / std::log10(g);
}

// Tells whether the pointer is on a band's dynamic-range handle. Within 9 px of both handles the
// main one wins, so this returns false.
bool eq_band_hit(std::span<const EqBand> bands, std::size_t i, const EqGraphMapping& map, Point pointer) {
    if (i >= bands.size()) return false;
    const EqBand& b = bands[i];
    const bool no_gain = b.type >= 3 && b.type <= 6;
    if (no_gain || !(std::fabs(b.dynamic_range) > 0.05)) return false;
    const float x = map.x.x_of(b.frequency);
    const double r = map.range_db;
    auto y_of = [&](double g) { return map.centre_y - static_cast<float>(g / r) * map.half_height; };
    // Both gains are limited to the graph's range, so a handle beyond it can still be reached at
    // the edge.
    const double g_dyn = std::clamp((b.gain + b.dynamic_range) * map.gain_scale, -r, r);
    const double g_main = std::clamp(b.gain * map.gain_scale, -r, r);
    auto dist = [&](float y) { return std::hypot(pointer.x - x, pointer.y - y); };
    if (!(dist(y_of(g_dyn)) < 9.0f)) return false;
    return dist(y_of(g_main)) > 9.0f;
}

std::uint64_t hash_values(std::span<const float> values) {
    SipHasher13 h;
    for (float v : values) {
        // Hashes the exact bits, so 0.0 and -0.0 count as different, while a NaN with the same
        // bits matches itself.
        std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) h.write_u8(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return h.finish();
}

std::uint64_t hash_label(std::string_view text, std::uint8_t extra) {
    SipHasher13 h;
    h.write_text(text);
    // The extra byte gives several slots under the same text separate keys.
    h.write_u8(extra);
    return h.finish();
}

std::uint64_t hash_points_rect(std::span<const double> values, const Rect& rect, std::uint64_t extra) {
    SipHasher13 h;
    for (double v : values) h.write_u64(std::bit_cast<std::uint64_t>(v));
    // The rectangle is part of the hash, so moving or resizing the graph changes the result even
    // when the values stay the same.
    for (float f : {rect.left, rect.top, rect.right, rect.bottom}) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
        for (int i = 0; i < 4; ++i) h.write_u8(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    h.write_u64(extra);
    return h.finish();
}

}  // namespace quelvor::panel
