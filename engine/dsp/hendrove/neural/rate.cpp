/*
 * Builds windowed-sinc tables and uses them to read a ring of pushed samples at fractional
 * positions. A pair is built first, with offsets that share out one whole-sample latency. After
 * that each push adds a sample, can_produce tells whether the newest tap's sample has arrived, and
 * produce sums the taps. Positions come from the written and produced counters, so these must be
 * reset or copied together with the ring.
 */
#include "dsp/hendrove/neural/rate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace quelvor::hendrove::neural {

namespace {

// Sums the power series, where term n is term n-1 times (y / 2n) squared. The negated test also
// ends the loop once a NaN gets in.
double bessel_i0(double y) {
    double sum = 1.0, term = 1.0;
    for (int n = 1; n < 1000; ++n) {
        const double q = y / (2.0 * n);
        term *= q * q;
        sum += term;
        if (!(term > 1e-12 * sum)) break;
    }
    return sum;
}

}  // namespace

PhaseTable design_phase_table(double ratio) {
    // A ratio below 1 keeps the full band, while one above 1 widens the sinc and so lowers its
    // cutoff to suit the slower output. For 48000 to 44100, e is 1.088 and g is ceil(17.41) = 18,
    // giving 36 taps a row.
    const double e = std::clamp(ratio, 1.0, max_conversion_ratio);
    PhaseTable t;
    t.g = static_cast<std::uint64_t>(std::ceil(16.0 * e));
    const std::size_t taps = 2 * t.g;
    t.phases.resize(257 * taps);
    const double i0_beta = bessel_i0(9.0);
    const double g = static_cast<double>(t.g);
    std::vector<double> row(taps);
    for (std::size_t p = 0; p <= 256; ++p) {
        double sum = 0.0;
        for (std::size_t k = 0; k < taps; ++k) {
            const double x = double(k) - g + 1.0 - double(p) / 256.0;
            const double u = x / g;
            const double w = std::fabs(u) < 1.0 ? bessel_i0(9.0 * std::sqrt(1.0 - u * u)) / i0_beta : 0.0;
            const double a = std::numbers::pi * x / e;
            const double s = std::fabs(x / e) < 1e-9 ? 1.0 : std::sin(a) / a;
            row[k] = w * s / e;
            sum += row[k];
        }
        // Dividing by the row's sum gives the same gain at 0 Hz in each phase, so a steady input
        // gets no ripple as the phase moves.
        for (std::size_t k = 0; k < taps; ++k) t.phases[p * taps + k] = static_cast<float>(row[k] / sum);
    }
    return t;
}

RateConverter new_rate_converter(double input_rate, double output_rate, double offset) {
    RateConverter c;
    c.ratio = input_rate / output_rate;
    PhaseTable t = design_phase_table(c.ratio);
    c.phases = std::move(t.phases);
    c.g = t.g;
    const std::uint64_t len = std::bit_ceil(4 * c.g + 8);  // the smallest power of two above 4g + 7
    c.ring.assign(len, 0.0f);
    c.mask = len - 1;
    c.offset = offset;
    return c;
}

RateConverterPair new_rate_converter_pair(float host_rate, float model_rate) {
    const double h = host_rate, m = model_rate;
    const double g_in = double(design_phase_table(h / m).g), g_out = double(design_phase_table(m / h).g);
    const double lat = std::ceil((g_out + 1.0) * h / m + g_in);
    RateConverterPair p;
    p.latency = lat >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(lat);
    p.into_model = new_rate_converter(h, m, g_in);
    // The way back waits for what is left of the latency, counted in model samples: for 44100 to
    // 48000, (34 - 16) x 48000 / 44100 is about 19.59.
    p.out_of_model = new_rate_converter(m, h, (double(p.latency) - g_in) * m / h);
    return p;
}

void push_sample(RateConverter& c, float x) noexcept {
    c.ring[c.written & c.mask] = x;
    c.written += 1;
}

namespace {

inline std::int64_t position_floor(const RateConverter& c, double& t) noexcept {
    // Multiplying from the count, not adding the ratio up, keeps rounding error from building.
    t = double(c.produced) * c.ratio - c.offset;
    return static_cast<std::int64_t>(std::floor(t));
}

}  // namespace

bool can_produce(const RateConverter& c) noexcept {
    double t;
    const std::int64_t K = position_floor(c, t);
    return K + static_cast<std::int64_t>(c.g) < static_cast<std::int64_t>(c.written);
}

float produce(RateConverter& c) noexcept {
    double t;
    const std::int64_t K = position_floor(c, t);
    const double f = (t - double(K)) * 256.0;
    const std::size_t P = std::min<std::size_t>(static_cast<std::size_t>(f), 255);
    const float frac = static_cast<float>(f - double(P));
    const std::size_t taps = 2 * c.g;
    const float* a = c.phases.data() + P * taps;
    const float* b = a + taps;
    // With K = -16 and g = 16, first is -31, so k0 is 31 and just the last tap reads sample 0.
    const std::int64_t first = K - static_cast<std::int64_t>(c.g) + 1;
    // Taps whose sample lies before the start meet silence.
    const std::size_t k0 = first < 0 ? static_cast<std::size_t>(std::min<std::int64_t>(-first, std::int64_t(taps))) : 0;
    float y = 0.0f;
    for (std::size_t k = k0; k < taps; ++k) {
        const float tap = a[k] + (b[k] - a[k]) * frac;
        y += tap * c.ring[static_cast<std::uint64_t>(first + std::int64_t(k)) & c.mask];
    }
    c.produced += 1;
    return y;
}

void reset_rate_converter(RateConverter& c) noexcept {
    std::fill(c.ring.begin(), c.ring.end(), 0.0f);
    c.written = 0;
    c.produced = 0;
}

void reset_rate_converter_pair(RateConverterPair& p) noexcept {
    reset_rate_converter(p.into_model);
    reset_rate_converter(p.out_of_model);
}

void copy_rate_converter_state(RateConverter& to, const RateConverter& from) noexcept {
    if (to.ring.size() != from.ring.size()) return;
    std::copy(from.ring.begin(), from.ring.end(), to.ring.begin());
    to.written = from.written;
    to.produced = from.produced;
}

}  // namespace quelvor::hendrove::neural
