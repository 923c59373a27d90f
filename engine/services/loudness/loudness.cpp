/*
 * Turns a stereo clip into loudness figures and a single channel into a peak estimate. Each
 * channel runs through its own filter pair, the squared outputs of both add up in one running sum,
 * and the block and short-term energies are read from that sum. Integrated loudness is settled
 * first, because the short-term maximum and the range both depend on it. The peak estimate stands
 * apart and takes the samples as they are given.
 */
#include "services/loudness/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quelvor {
namespace {

// Truncates a positive float product to a count; negative and NaN give 0.
std::size_t whole_samples(float v) noexcept {
    if (!(v > 0.0f)) return 0;
    // Casting a float beyond the range of std::size_t is undefined, so huge products and infinity
    // saturate here.
    if (v >= 9.2e18f) return SIZE_MAX;
    return static_cast<std::size_t>(v);
}

// max that passes NaN values over
float nan_max(float a, float b) noexcept { return (b > a || std::isnan(a)) ? b : a; }

}  // namespace

std::array<BiquadSection, 2> k_weighting_filters(float rate) noexcept {
    std::array<BiquadSection, 2> sections;
    sections[0].set(design_biquad(BiquadKind::HighShelf, rate, 1681.97f, 0.7072f, 4.0f));
    sections[1].set(design_biquad(BiquadKind::HighPass, rate, 38.135f, 0.5003f, 0.0f));
    return sections;
}

std::vector<float> k_weight_channel(std::span<const float> channel, float rate) {
    // Built anew on each call, so no filter state passes from one channel or clip to the next.
    auto sections = k_weighting_filters(rate);
    std::vector<float> out(channel.size());
    for (std::size_t i = 0; i < channel.size(); ++i) out[i] = sections[1].process(sections[0].process(channel[i]));
    return out;
}

double lufs_of_energy(double z) noexcept { return z <= 1e-12 ? -120.691 : 10.0 * std::log10(z) - 0.691; }

LoudnessMeasurement measure_loudness(std::span<const float> left, std::span<const float> right, float rate) {
    std::size_t n = left.size();
    std::size_t nr = std::min(n, right.size());
    std::vector<float> l = k_weight_channel(left, rate);
    std::vector<float> r = k_weight_channel(right.first(nr), rate);

    std::size_t g = whole_samples(0.4f * rate);
    if (g == 0 || g > n) {
        double e = 0.0;
        for (std::size_t i = 0; i < nr; ++i) {
            double a = l[i], b = r[i];
            e += a * a + b * b;
        }
        e /= static_cast<double>(std::max<std::size_t>(n, 1));
        double v = lufs_of_energy(e);
        return {v, 0.0, v};
    }

    // prefix[i] is the energy of the first i frames, so the mean over a window of any length costs
    // one subtraction and one division.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double a = l[i], b = i < nr ? r[i] : 0.0;
        prefix[i + 1] = prefix[i] + a * a + b * b;
    }
    auto energy = [&](std::size_t from, std::size_t length) {
        return (prefix[from + length] - prefix[from]) / static_cast<double>(length);
    };

    // Blocks start a quarter of their length apart. At 48 kHz g is 19200 and h 4800, so 240000
    // frames give t = 46, that is 47 blocks. g <= n holds here, so n - g cannot wrap.
    std::size_t h = std::max<std::size_t>(g / 4, 1);
    std::size_t t = (n - g) / h;
    std::vector<double> gated;
    gated.reserve(t + 1);
    for (std::size_t j = 0; j <= t; ++j) {
        double z = energy(j * h, g);
        if (z > 1e-12 && 10.0 * std::log10(z) - 0.691 > -70.0) gated.push_back(z);
    }

    double integrated = -120.0;
    if (!gated.empty()) {
        double m = 0.0;
        for (double z : gated) m += z;
        m /= static_cast<double>(gated.size());
        // The mean behind this second gate covers only blocks already above -70, and it averages
        // energies, not decibels.
        double threshold = m <= 1e-12 ? -130.691 : 10.0 * std::log10(m) - 0.691 - 10.0;
        double sum = 0.0;
        std::size_t count = 0;
        for (double z : gated)
            if (lufs_of_energy(z) > threshold) sum += z, ++count;
        if (count > 0) integrated = lufs_of_energy(sum / static_cast<double>(count));
    }

    std::size_t window = whole_samples(3.0f * rate);
    std::size_t hop = std::max<std::size_t>(whole_samples(rate), 1);
    if (n < window || window == 0) return {integrated, 0.0, integrated};

    double short_max = integrated;
    std::vector<double> kept;
    for (std::size_t k = 0; k * hop + window <= n; ++k) {
        double s = lufs_of_energy(energy(k * hop, window));
        if (s > short_max) short_max = s;
        if (s > -70.0 && s > integrated - 20.0) kept.push_back(s);
    }
    double range = 0.0;
    if (kept.size() >= 2) {
        std::sort(kept.begin(), kept.end());
        // Nearest ranks in the sorted values: ten of them give c1 = 9 and the ranks round(8.55) =
        // 9 and round(0.9) = 1.
        double c1 = static_cast<double>(kept.size() - 1);
        range = kept[static_cast<std::size_t>(std::round(0.95 * c1))] -
                kept[static_cast<std::size_t>(std::round(0.1 * c1))];
    }
    return {integrated, range, short_max};
}

float true_peak(std::span<const float> x) noexcept {
    float peak = 0.0f;
    std::size_t n = x.size();
    if (n < 4) return 0.0f;
    for (std::size_t i = 1; i + 3 <= n; ++i) {
        float x0 = x[i - 1], x1 = x[i], x2 = x[i + 1], x3 = x[i + 2];
        peak = nan_max(peak, std::abs(x1));
        float near = nan_max(std::abs(x1), std::abs(x2));
        // Saves the cubic where it can hardly raise the peak: with the outer samples no larger
        // than the peak and both ends at 0.7 of it, the midpoint reaches at most (2 + 18 * 0.7) /
        // 16 = 0.9125 of it.
        if (std::isnan(near) || near >= 0.7f * peak) {
            float c0 = x1;
            float c1 = 0.5f * x2 - 0.5f * x0;
            float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
            float c3 = 1.5f * x1 - 0.5f * x0 - 1.5f * x2 + 0.5f * x3;
            for (float u : {0.25f, 0.5f, 0.75f}) peak = nan_max(peak, std::abs(((c3 * u + c2) * u + c1) * u + c0));
        }
    }
    return peak;
}

}  // namespace quelvor
