#include "services/filters/biquad.h"

#include <algorithm>
#include <cmath>

namespace quelvor {

BiquadCoefficients design_biquad(BiquadKind kind, float rate, float frequency, float q, float gain_db) noexcept {
    constexpr float pi = 3.14159265358979323846f;
    float f = std::max(10.0f, frequency);
    f = std::min(f, 0.49f * rate);
    float w0 = 2.0f * pi * f / rate;
    float s = std::sin(w0);
    float c = std::cos(w0);
    float qq = q >= 0.05f ? q : 0.05f;  // NaN compares false and falls to 0.05
    float alpha = s / (2.0f * qq);
    float A = std::pow(10.0f, gain_db / 40.0f);
    float b0, b1, b2, a0, a1, a2;
    switch (kind) {
        case BiquadKind::LowPass:
            b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
        case BiquadKind::HighPass:
            b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
        case BiquadKind::Peak:
            b0 = 1 + alpha * A; b1 = -2 * c; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * c; a2 = 1 - alpha / A;
            break;
        case BiquadKind::LowShelf: {
            float sa = 2 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1) - (A - 1) * c + sa);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - sa);
            a0 = (A + 1) + (A - 1) * c + sa;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - sa;
            break;
        }
        case BiquadKind::HighShelf: {
            float sa = 2 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1) + (A - 1) * c + sa);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - sa);
            a0 = (A + 1) - (A - 1) * c + sa;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - sa;
            break;
        }
        case BiquadKind::BandPass:
        default:
            b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void oversampler_prepare(Oversampler& os, float rate, std::uint32_t factor) noexcept {
    std::uint32_t n = factor == 0 ? 1 : std::min<std::uint32_t>(factor, 4);
    if (n == os.factor && rate == os.sample_rate) return;
    os.factor = n;
    os.sample_rate = rate;
    float nf = static_cast<float>(n);
    float fc = std::min(0.49f * nf * rate, std::max(10.0f, std::min(0.45f * rate, 22000.0f)));
    float w = 2.0f * 3.14159265358979323846f * fc / (nf * rate);
    float s = std::sin(w), c = std::cos(w);
    static constexpr float d[6] = {7.6612973f, 2.6131258f, 1.6426795f, 1.2604723f, 1.0823922f, 1.008629f};
    for (int k = 0; k < 6; ++k) {
        float alpha = s / d[k];
        float a0 = 1 + alpha;
        BiquadSection sec;
        sec.b0 = (1 - c) / 2 / a0;
        sec.b1 = (1 - c) / a0;
        sec.b2 = (1 - c) / 2 / a0;
        sec.a1 = -2 * c / a0;
        sec.a2 = (1 - alpha) / a0;
        os.interpolation[k] = sec;
        os.decimation[k] = sec;
    }
}

float oversampler_filter_sample(Oversampler& os, float x, bool stuffed) noexcept {
    if (os.factor < 2) return x;
    float v = stuffed ? 1e-20f : x * static_cast<float>(os.factor) + 1e-20f;
    for (auto& sec : os.interpolation) v = sec.process(v);
    return v;
}

float oversampler_decimate_sample(Oversampler& os, float x) noexcept {
    float v = x + 1e-20f;
    for (auto& sec : os.decimation) v = sec.process(v);
    return v;
}

namespace {

// Sections 0-3 in the lanes of `lo`, sections 4 and 5 in the first two of
// `hi` (its other two stay zero): registers of the baseline target.
typedef float lanes4f __attribute__((vector_size(16)));
typedef std::int32_t mask4 __attribute__((vector_size(16)));

struct Pair {
    lanes4f lo, hi;
};

struct SixSections {
    Pair b0{}, b1{}, b2{}, a1{}, a2{}, z1{}, z2{};
};

// One section lane group's step; lanes outside `active` keep their state.
template <bool Masked>
inline lanes4f step4(lanes4f b0, lanes4f b1, lanes4f b2, lanes4f a1, lanes4f a2, lanes4f& z1, lanes4f& z2, lanes4f in,
                     mask4 active) noexcept {
    const lanes4f y = b0 * in + z1;
    const lanes4f n1 = b1 * in - a1 * y + z2;
    const lanes4f n2 = b2 * in - a2 * y;
    if constexpr (Masked) {
        z1 = active ? n1 : z1;
        z2 = active ? n2 : z2;
    } else {
        z1 = n1;
        z2 = n2;
    }
    return y;
}

template <bool Masked>
inline Pair step(SixSections& c, Pair in, Pair active) noexcept {
    mask4 m_lo{}, m_hi{};
    if constexpr (Masked) {
        __builtin_memcpy(&m_lo, &active.lo, sizeof m_lo);
        __builtin_memcpy(&m_hi, &active.hi, sizeof m_hi);
    }
    return {step4<Masked>(c.b0.lo, c.b1.lo, c.b2.lo, c.a1.lo, c.a2.lo, c.z1.lo, c.z2.lo, in.lo, m_lo),
            step4<Masked>(c.b0.hi, c.b1.hi, c.b2.hi, c.a1.hi, c.a2.hi, c.z1.hi, c.z2.hi, in.hi, m_hi)};
}

// Section k's next input is section k-1's output; section 0 takes `x`.
inline Pair shift_in(Pair y, float x) noexcept {
    const lanes4f head{x};
    return {__builtin_shufflevector(y.lo, head, 4, 0, 1, 2), __builtin_shufflevector(y.lo, y.hi, 3, 4, 6, 7)};
}

inline void set_lane(SixSections& c, Pair SixSections::*field, int k, float v) noexcept {
    Pair& p = c.*field;
    if (k < 4)
        p.lo[k] = v;
    else
        p.hi[k - 4] = v;
}

inline float lane(const SixSections& c, Pair SixSections::*field, int k) noexcept {
    const Pair& p = c.*field;
    return k < 4 ? p.lo[k] : p.hi[k - 4];
}

// N chains side by side, so one chain's step hides the other's latency.
template <std::size_t N>
void run_chains(BiquadSection (*const chains[N])[6], float* const samples[N], std::size_t count) noexcept {
    if (count == 0) return;
    SixSections c[N];
    for (std::size_t n = 0; n < N; ++n)
        for (int k = 0; k < 6; ++k) {
            const BiquadSection& sec = (*chains[n])[k];
            set_lane(c[n], &SixSections::b0, k, sec.b0);
            set_lane(c[n], &SixSections::b1, k, sec.b1);
            set_lane(c[n], &SixSections::b2, k, sec.b2);
            set_lane(c[n], &SixSections::a1, k, sec.a1);
            set_lane(c[n], &SixSections::a2, k, sec.a2);
            set_lane(c[n], &SixSections::z1, k, sec.z1);
            set_lane(c[n], &SixSections::z2, k, sec.z2);
        }
    // Step t feeds sample t to section 0 and gives sample t-5 out of section 5;
    // section k works at step t only while 0 <= t-k < count.
    const std::size_t steps = count + 5;
    auto mask_at = [&](std::size_t t) {
        std::int32_t m[8] = {};
        for (std::size_t k = 0; k < 6; ++k) m[k] = t >= k && t - k < count ? -1 : 0;
        Pair p;
        __builtin_memcpy(&p.lo, m, sizeof p.lo);
        __builtin_memcpy(&p.hi, m + 4, sizeof p.hi);
        return p;
    };
    Pair in[N];
    for (std::size_t n = 0; n < N; ++n) in[n] = Pair{lanes4f{samples[n][0]}, lanes4f{}};
    std::size_t t = 0;
    auto masked_step = [&](std::size_t at) {
        const Pair active = mask_at(at);
        for (std::size_t n = 0; n < N; ++n) {
            const Pair y = step<true>(c[n], in[n], active);
            if (at >= 5) samples[n][at - 5] = y.hi[1];
            in[n] = shift_in(y, at + 1 < count ? samples[n][at + 1] : 0.0f);
        }
    };
    for (; t < steps && (t < 5 || t >= count); ++t) masked_step(t);
    for (; t + 1 < count; ++t)
        for (std::size_t n = 0; n < N; ++n) {
            const Pair y = step<false>(c[n], in[n], Pair{});
            samples[n][t - 5] = y.hi[1];
            in[n] = shift_in(y, samples[n][t + 1]);
        }
    for (; t < steps; ++t) masked_step(t);
    for (std::size_t n = 0; n < N; ++n)
        for (int k = 0; k < 6; ++k) {
            (*chains[n])[k].z1 = lane(c[n], &SixSections::z1, k);
            (*chains[n])[k].z2 = lane(c[n], &SixSections::z2, k);
        }
}

}  // namespace

void run_six_sections(BiquadSection (&chain)[6], float* samples, std::size_t count) noexcept {
    BiquadSection(*const chains[1])[6] = {&chain};
    float* const runs[1] = {samples};
    run_chains<1>(chains, runs, count);
}

void run_six_sections(BiquadSection (&a)[6], float* samples_a, BiquadSection (&b)[6], float* samples_b,
                      std::size_t count) noexcept {
    BiquadSection(*const chains[2])[6] = {&a, &b};
    float* const runs[2] = {samples_a, samples_b};
    run_chains<2>(chains, runs, count);
}

}  // namespace quelvor
