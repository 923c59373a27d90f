// The wide builds must keep the scalar rounding: no fused multiply-adds,
// also in the inline helpers the headers bring.
#if defined(__clang__)
#pragma clang fp contract(off)
#else
#pragma GCC optimize("fp-contract=off")
#endif

#include "dsp/vasp/osc_copies.h"

#include <immintrin.h>

#include <cstring>

#include "dsp/vasp/osc.h"
#include "services/math/vector_isa.h"

namespace quelvor {

// A copy's phase moves by its step, and the step by `step`, after every frame
// (both wrapping at 32 bits), so frame i reads at
// phase + i * start + step * i (i + 1) / 2.

void osc_copies_baseline(const OscCopies& c, float* sl, float* srr, std::size_t n) noexcept {
    const float* s0 = c.s0;
    std::size_t j = 0;
    if (c.xf == nullptr) {
        // Two copies per pass: independent phase chains, one pass over the sums.
        for (; j + 1 < c.count; j += 2) {
            std::uint32_t cur[2] = {c.start[j], c.start[j + 1]};
            const std::uint32_t step[2] = {c.step[j], c.step[j + 1]};
            std::uint32_t ph[2] = {c.phases[j], c.phases[j + 1]};
            const float gl0 = c.gain_l[j], gr0 = c.gain_r[j], gl1 = c.gain_l[j + 1], gr1 = c.gain_r[j + 1];
            for (std::size_t i = 0; i < n; ++i) {
                const float v0 = read_cycle(s0, ph[0]);
                const float v1 = read_cycle(s0, ph[1]);
                sl[i] += v0 * gl0 + v1 * gl1;
                srr[i] += v0 * gr0 + v1 * gr1;
                cur[0] += step[0];
                cur[1] += step[1];
                ph[0] += cur[0];
                ph[1] += cur[1];
            }
            c.phases[j] = ph[0];
            c.phases[j + 1] = ph[1];
        }
    }
    for (; j < c.count; ++j) {
        std::uint32_t cur = c.start[j];
        const std::uint32_t step = c.step[j];
        std::uint32_t ph = c.phases[j];
        const float gl = c.gain_l[j], gr = c.gain_r[j];
        if (c.xf != nullptr) {
            for (std::size_t i = 0; i < n; ++i) {
                const float va = read_cycle(s0, ph);
                const float vb = read_cycle(c.s1, ph);
                const float val = va + (vb - va) * c.xf[i];
                sl[i] += val * gl;
                srr[i] += val * gr;
                cur += step;
                ph += cur;
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const float val = read_cycle(s0, ph);
                sl[i] += val * gl;
                srr[i] += val * gr;
                cur += step;
                ph += cur;
            }
        }
        c.phases[j] = ph;
    }
}

// The eight-lane reads: each lane's pair of neighbouring samples in one
// 64-bit load, the loads paired into the lower and upper halves, then split
// into the lower and upper samples. Eight plain loads beat two gathers on the
// processors we run on; the samples read are the same.
QUELVOR_TARGET_BEGIN("avx2")
namespace wide8 {
constexpr std::size_t W = 8;
typedef float F __attribute__((vector_size(32)));
typedef std::uint32_t U __attribute__((vector_size(32)));
inline F read_lanes(const float* s, U ph) noexcept {
    const U idx = ph >> 21;
    const __m256 fr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256((__m256i)ph, _mm256_set1_epi32(0x1FFFFF))),
                                    _mm256_set1_ps(1.0f / 2097152.0f));
    auto pair_at = [&](unsigned k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + idx[k])); };
    // Frames 0 1 4 5 in x and 2 3 6 7 in y, so the in-lane shuffles below
    // leave the samples in frame order.
    const __m128i x0 = _mm_unpacklo_epi64(pair_at(0), pair_at(1));
    const __m128i x1 = _mm_unpacklo_epi64(pair_at(4), pair_at(5));
    const __m128i y0 = _mm_unpacklo_epi64(pair_at(2), pair_at(3));
    const __m128i y1 = _mm_unpacklo_epi64(pair_at(6), pair_at(7));
    const __m256 x = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(x0), x1, 1));
    const __m256 y = _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(y0), y1, 1));
    const __m256 lo = _mm256_shuffle_ps(x, y, 0x88), hi = _mm256_shuffle_ps(x, y, 0xDD);
    return (F)_mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(hi, lo), fr));
}
#include "dsp/vasp/osc_copies_kernel.inc"
}  // namespace wide8
QUELVOR_TARGET_END

QUELVOR_TARGET_BEGIN("avx512f")
namespace wide16 {
constexpr std::size_t W = 16;
typedef float F __attribute__((vector_size(64)));
typedef std::uint32_t U __attribute__((vector_size(64)));
typedef int I __attribute__((vector_size(64)));
typedef int I8 __attribute__((vector_size(32)));
inline F read_lanes(const float* s, U ph) noexcept {
    // Vector operations where GCC's own intrinsics would leave a source
    // undefined (and warn).
    const I idx = (I)(ph >> 21);
    const F fr = __builtin_convertvector((I)(ph & 0x1FFFFFu), F) * (1.0f / 2097152.0f);
    const I8 first = __builtin_shufflevector(idx, idx, 0, 1, 2, 3, 4, 5, 6, 7);
    const I8 second = __builtin_shufflevector(idx, idx, 8, 9, 10, 11, 12, 13, 14, 15);
    const auto* q = reinterpret_cast<const long long*>(s);
    const __m512i none = _mm512_setzero_si512();
    const __m512 x = _mm512_castsi512_ps(_mm512_mask_i32gather_epi64(none, 0xFF, (__m256i)first, q, 4));
    const __m512 y = _mm512_castsi512_ps(_mm512_mask_i32gather_epi64(none, 0xFF, (__m256i)second, q, 4));
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const F lo = (F)_mm512_permutex2var_ps(x, even, y), hi = (F)_mm512_permutex2var_ps(x, odd, y);
    return lo + (hi - lo) * fr;
}
#include "dsp/vasp/osc_copies_kernel.inc"
}  // namespace wide16
QUELVOR_TARGET_END

void osc_copies_avx2(const OscCopies& c, float* l, float* r, std::size_t n) noexcept { wide8::copies(c, l, r, n); }
void osc_copies_avx512(const OscCopies& c, float* l, float* r, std::size_t n) noexcept {
    wide16::copies(c, l, r, n);
}

namespace {

using CopiesFn = void (*)(const OscCopies&, float*, float*, std::size_t) noexcept;

const VectorIsa k_isa = widest_vector_isa();
// The baseline build until this file's initializers have run, so even a
// static initializer elsewhere finds a kernel.
CopiesFn k_render = osc_copies_baseline;
[[maybe_unused]] const bool k_chosen = (k_render = k_isa == VectorIsa::avx512f ? osc_copies_avx512
                                                   : k_isa == VectorIsa::avx2  ? osc_copies_avx2
                                                                               : osc_copies_baseline,
                                        true);

}  // namespace

VectorIsa osc_copies_isa() noexcept { return k_isa; }

void osc_copies_render(const OscCopies& c, float* l, float* r, std::size_t n) noexcept { k_render(c, l, r, n); }

}  // namespace quelvor
