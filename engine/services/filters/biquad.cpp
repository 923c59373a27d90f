/*
 * Designs second-order filters, runs the oversampler's filter chains one sample at a time, and
 * runs chains of six sections over whole buffers with vector registers. The buffer runner is
 * written against a small set of lane helpers that exist in a narrow and a wide form, and the same
 * kernel is included into both namespaces. A function pointer picks the form for the machine, and
 * the public overloads pack their arguments into pointer arrays for it. Both forms must keep the
 * arithmetic order of BiquadSection::process, or their results would no longer match bit for bit.
 */
#include "services/filters/biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "services/math/fixed_math.h"
#include "services/math/vector_isa.h"

namespace quelvor {

BiquadCoefficients design_biquad(BiquadKind kind, float rate, float frequency, float q, float gain_db) noexcept {
    constexpr float pi = 3.14159265358979323846f;
    // The argument order matters: with a NaN frequency the comparison is false and std::max
    // returns its first argument, 10. The upper limit is applied last, so it wins at very low
    // rates, and it keeps w0 below pi, where the sine and with it alpha would vanish.
    float f = std::max(10.0f, frequency);
    f = std::min(f, 0.49f * rate);
    float w0 = 2.0f * pi * f / rate;
    float s = sin_fixed(w0);
    float c = cos_fixed(w0);
    float qq = q >= 0.05f ? q : 0.05f;  // NaN compares false and falls to 0.05
    float alpha = s / (2.0f * qq);
    // Dividing by 40 and not 20 gives the square root of the linear gain, as the peak and shelf
    // formulas apply A twice. For +12 dB, A is about 2 and the gain at the centre about 4.
    float A = pow_fixed(10.0f, gain_db / 40.0f);
    float b0, b1, b2, a0, a1, a2;
    switch (kind) {
        case BiquadKind::LowPass:
            b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
        case BiquadKind::HighPass:
            b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
        // At 0 dB A is 1, so numerator and denominator are equal and the section passes its input
        // unchanged.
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
        // An enum value outside the list also ends up as a band-pass, which has a gain of 1 at its
        // centre frequency.
        case BiquadKind::BandPass:
        default:
            b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void oversampler_prepare(Oversampler& os, float rate, std::uint32_t factor) noexcept {
    std::uint32_t n = factor == 0 ? 1 : std::min<std::uint32_t>(factor, 4);
    // Returning early lets a caller prepare repeatedly without a break in the sound; past this
    // point the sections are replaced and their states start from zero.
    if (n == os.factor && rate == os.sample_rate) return;
    os.factor = n;
    os.sample_rate = rate;
    float nf = static_cast<float>(n);
    // The cutoff follows the base rate, not the raised one: 48000 gives 21600, while 96000 is
    // capped at 22000. The outer limit keeps it below half the raised rate.
    float fc = std::min(0.49f * nf * rate, std::max(10.0f, std::min(0.45f * rate, 22000.0f)));
    float w = 2.0f * 3.14159265358979323846f * fc / (nf * rate);
    float s = sin_fixed(w), c = cos_fixed(w);
    // Each divisor stands where design_biquad has 2q, so the first section has a Q of about 3.83
    // and the last about 0.5. Together the six give the flat Butterworth response; changing one
    // alone would bend it.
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
        // Both chains share coefficients but keep separate states, as they filter different
        // signals.
        os.interpolation[k] = sec;
        os.decimation[k] = sec;
    }
}

float oversampler_filter_sample(Oversampler& os, float x, bool stuffed) noexcept {
    if (os.factor < 2) return x;
    // Inserted zeros lower the average level by the factor, so real samples are scaled up to make
    // up for it: at 4x, 0.5 enters as 2.0 and is followed by three stuffed calls. The tiny offset
    // keeps the states from decaying into slow subnormal floats during silence.
    float v = stuffed ? 1e-20f : x * static_cast<float>(os.factor) + 1e-20f;
    for (auto& sec : os.interpolation) v = sec.process(v);
    return v;
}

float oversampler_decimate_sample(Oversampler& os, float x) noexcept {
    float v = x + 1e-20f;
    for (auto& sec : os.decimation) v = sec.process(v);
    return v;
}

// The six-section runner in two builds: two 4-lane registers per chain on
// the baseline target, one 8-lane register with AVX2. Every lane does the
// same float operations in the same order, so both give the same bits.
namespace narrow {

typedef float lanes4f __attribute__((vector_size(16)));
typedef std::int32_t mask4 __attribute__((vector_size(16)));

// Sections 0-3 in the lanes of `lo`, sections 4 and 5 in the first two of
// `hi` (its other two stay zero).
struct Lanes {
    lanes4f lo{}, hi{};
};
struct Mask {
    mask4 lo{}, hi{};
};

inline Lanes first_lane(float x) noexcept { return {lanes4f{x}, lanes4f{}}; }
inline void set_lane(Lanes& p, int k, float v) noexcept {
    if (k < 4)
        p.lo[k] = v;
    else
        p.hi[k - 4] = v;
}
inline float lane(const Lanes& p, int k) noexcept { return k < 4 ? p.lo[k] : p.hi[k - 4]; }
// Lanes k with lo < k <= hi (of the six).
inline Mask lanes_between(std::int32_t lo, std::int32_t hi) noexcept {
    // The spare lanes carry index 8, above any section number, so they never become active. For
    // example, lo = -1 and hi = 2 select sections 0, 1 and 2.
    const mask4 first = {0, 1, 2, 3}, second = {4, 5, 8, 8};
    return {(first > lo) & (first <= hi), (second > lo) & (second <= hi)};
}

// The vector form of BiquadSection::process. Both new states are computed before either is stored,
// because n1 needs the old z2. When Masked is false, `active` is ignored and every lane is
// updated.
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

struct SixSections {
    Lanes b0, b1, b2, a1, a2, z1, z2;
};

// One step of all six sections; lanes outside `active` keep their state.
template <bool Masked>
inline Lanes step(SixSections& c, Lanes in, Mask active) noexcept {
    return {step4<Masked>(c.b0.lo, c.b1.lo, c.b2.lo, c.a1.lo, c.a2.lo, c.z1.lo, c.z2.lo, in.lo, active.lo),
            step4<Masked>(c.b0.hi, c.b1.hi, c.b2.hi, c.a1.hi, c.a2.hi, c.z1.hi, c.z2.hi, in.hi, active.hi)};
}

// Section k's next input is section k-1's output; section 0 takes `x`.
inline Lanes shift_in(Lanes y, float x) noexcept {
    const lanes4f head{x};
    // Indices 0-3 pick from the first argument and 4-7 from the second. The input enters lane 0,
    // section 3's output crosses from lo to hi, and section 5's output drops out, so it has to be
    // taken with last_section from the unshifted value.
    return {__builtin_shufflevector(y.lo, head, 4, 0, 1, 2), __builtin_shufflevector(y.lo, y.hi, 3, 4, 6, 7)};
}

inline float last_section(Lanes y) noexcept { return y.hi[1]; }

#include "services/filters/six_sections_kernel.inc"

}  // namespace narrow

// Code up to the matching end macro is built for AVX2 and must be reached only through the
// run-time choice below.
QUELVOR_TARGET_BEGIN("avx2")
namespace wide {

typedef float lanes8f __attribute__((vector_size(32)));
typedef std::int32_t mask8 __attribute__((vector_size(32)));

// Sections 0-5 in lanes 0-5; lanes 6 and 7 stay zero.
using Lanes = lanes8f;
using Mask = mask8;

inline Lanes first_lane(float x) noexcept { return Lanes{x}; }
inline void set_lane(Lanes& p, int k, float v) noexcept { p[k] = v; }
inline float lane(const Lanes& p, int k) noexcept { return p[k]; }
// Lanes k with lo < k <= hi (of the six).
inline Mask lanes_between(std::int32_t lo, std::int32_t hi) noexcept {
    const mask8 index = {0, 1, 2, 3, 4, 5, 8, 8};
    return (index > lo) & (index <= hi);
}

// The zero initialisers matter for lanes 6 and 7, whose coefficients and states must be zero.
struct SixSections {
    Lanes b0{}, b1{}, b2{}, a1{}, a2{}, z1{}, z2{};
};

template <bool Masked>
inline Lanes step(SixSections& c, Lanes in, Mask active) noexcept {
    const Lanes y = c.b0 * in + c.z1;
    const Lanes n1 = c.b1 * in - c.a1 * y + c.z2;
    const Lanes n2 = c.b2 * in - c.a2 * y;
    if constexpr (Masked) {
        c.z1 = active ? n1 : c.z1;
        c.z2 = active ? n2 : c.z2;
    } else {
        c.z1 = n1;
        c.z2 = n2;
    }
    return y;
}

// Unlike the narrow form, this moves section 5's output into lane 6; the zero coefficients there
// keep finite values from going any further.
inline Lanes shift_in(Lanes y, float x) noexcept { return __builtin_shufflevector(y, Lanes{x}, 8, 0, 1, 2, 3, 4, 5, 6); }

inline float last_section(Lanes y) noexcept { return y[5]; }

#include "services/filters/six_sections_kernel.inc"

}  // namespace wide
QUELVOR_TARGET_END

namespace {

using ChainsRun = void (*)(BiquadSection (*const*)[6], float* const*, std::size_t, std::size_t) noexcept;

// Chosen once during static initialisation, so each call costs only an indirect jump.
const ChainsRun k_run_chains = widest_vector_isa() == VectorIsa::baseline ? narrow::run_chains : wide::run_chains;

}  // namespace

void run_six_sections(BiquadSection (&chain)[6], float* samples, std::size_t count) noexcept {
    // The kernel takes arrays of chain and sample pointers, so a single chain is passed as an
    // array of one.
    BiquadSection(*const chains[1])[6] = {&chain};
    float* const runs[1] = {samples};
    k_run_chains(chains, runs, 1, count);
}

void run_six_sections(BiquadSection (&a)[6], float* samples_a, BiquadSection (&b)[6], float* samples_b,
                      std::size_t count) noexcept {
    BiquadSection(*const chains[2])[6] = {&a, &b};
    float* const runs[2] = {samples_a, samples_b};
    k_run_chains(chains, runs, 2, count);
}

void run_six_sections(BiquadSection (*const chains[])[6], float* const samples[], std::size_t chain_count,
                      std::size_t count) noexcept {
    // The kernel gets at most four chains per call: six chains run as four and then two, and a
    // count of zero makes no call.
    for (std::size_t c = 0; c < chain_count; c += 4) k_run_chains(chains + c, samples + c, std::min<std::size_t>(chain_count - c, 4), count);
}

void run_six_sections_baseline(BiquadSection (*const chains[])[6], float* const samples[], std::size_t chain_count,
                               std::size_t count) noexcept {
    // Groups the chains as the dispatched version does, so a comparison of the two differs only in
    // the register width.
    for (std::size_t c = 0; c < chain_count; c += 4)
        narrow::run_chains(chains + c, samples + c, std::min<std::size_t>(chain_count - c, 4), count);
}

}  // namespace quelvor
