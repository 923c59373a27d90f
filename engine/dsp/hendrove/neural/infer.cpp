/*
 * Computes the activation functions and accumulating matrix products used to run neural captures.
 * Matrices are stored column by column, and products add to the output, so callers must put a bias
 * or zeros there first. Work on whole batches of frames goes through a table of function pointers
 * with a baseline and an AVX2 variant, while single products choose an unrolled routine by row
 * count. The table is picked while the library loads and can be switched afterwards.
 */
#include "dsp/hendrove/neural/infer.h"

#include <algorithm>
#include <cstring>

#include <immintrin.h>

#include "services/math/vector_isa.h"

namespace quelvor::hendrove::neural {

namespace {

// Compiler vector types of four and two floats; their arithmetic operators work lane by lane, and
// a scalar operand is spread over the lanes.
typedef float v4 __attribute__((vector_size(16)));
typedef float v2 __attribute__((vector_size(8)));

template <class V>
inline V load(const float* p) noexcept {
    // Copying through memcpy allows any float address, without the 16-byte alignment that
    // dereferencing a vector pointer would require.
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}
template <class V>
inline void store(float* p, V v) noexcept {
    std::memcpy(p, &v, sizeof(V));
}

constexpr float tanh_limit = 4.97f;  // bits 0x409F0A3D

// A ratio of polynomials that follows tanh closely: at 1 it gives 152839 / 200683, about 0.76159.
// For large inputs the ratio would grow roughly as x / 28 instead of levelling off, so the input
// is limited first; at the limit the result is about 0.9999994.
inline float tanh_core(float x) noexcept {
    x = std::clamp(x, -tanh_limit, tanh_limit);
    float y = x * x;
    return x * (((y + 378.0f) * y + 17325.0f) * y + 135135.0f) /
           (((28.0f * y + 3150.0f) * y + 62370.0f) * y + 135135.0f);
}

// The output column stays in R/4 registers while the columns stream past.
// Fully unrolled so that the accumulators stay in registers.
template <std::size_t R>
[[gnu::always_inline]] inline void matvec_fixed(float* out, const float* m, std::size_t cols, const float* x) noexcept {
    static_assert(R % 4 == 0);
    constexpr std::size_t n = R / 4;
    v4 acc[n];
#pragma GCC unroll 16
    // Starting from the existing output is what makes this an accumulation. Nothing is written
    // back until the last column, so out must not overlap the matrix or x.
    for (std::size_t i = 0; i < n; ++i) acc[i] = load<v4>(out + 4 * i);
    for (std::size_t j = 0; j < cols; ++j) {
        const float* col = m + j * R;
        const float xj = x[j];
#pragma GCC unroll 16
        for (std::size_t i = 0; i < n; ++i) acc[i] += load<v4>(col + 4 * i) * xj;
    }
#pragma GCC unroll 16
    for (std::size_t i = 0; i < n; ++i) store(out + 4 * i, acc[i]);
}

// Six rows are split into four and two lanes, which keeps every load and store inside the column
// and the six output floats.
void matvec_6(float* out, const float* m, std::size_t cols, const float* x) noexcept {
    v4 a = load<v4>(out);
    v2 b = load<v2>(out + 4);
    for (std::size_t j = 0; j < cols; ++j) {
        const float* col = m + j * 6;
        a += load<v4>(col) * x[j];
        b += load<v2>(col + 4) * x[j];
    }
    store(out, a);
    store(out + 4, b);
}

// Eight rows at a time with fused multiply-adds, for processors that have them.
template <std::size_t R>
[[gnu::target("avx2,fma")]] void matvec_fixed_avx2(float* out, const float* m, std::size_t cols,
                                                   const float* x) noexcept {
    static_assert(R % 8 == 0);
    constexpr std::size_t n = R / 8;
    __m256 acc[n];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < n; ++i) acc[i] = _mm256_loadu_ps(out + 8 * i);
    for (std::size_t j = 0; j < cols; ++j) {
        const float* col = m + j * R;
        const __m256 xj = _mm256_set1_ps(x[j]);
#pragma GCC unroll 8
        // The fused form rounds once per step instead of twice, so results can differ from the
        // baseline routine in the last bits.
        for (std::size_t i = 0; i < n; ++i) acc[i] = _mm256_fmadd_ps(_mm256_loadu_ps(col + 8 * i), xj, acc[i]);
    }
#pragma GCC unroll 8
    for (std::size_t i = 0; i < n; ++i) _mm256_storeu_ps(out + 8 * i, acc[i]);
}

// Decided once when the library loads.
const bool has_avx2_fma = has_avx2_and_fma();

}  // namespace

// Only the output is left unclamped; the input is still limited in tanh_core, so large values do
// not run away.
float tanh_approx_unclamped(float x) noexcept { return tanh_core(x); }

// The outer clamp removes any rounding overshoot, so a finite input never gives a magnitude above
// 1.
float tanh_approx(float x) noexcept { return std::clamp(tanh_core(x), -1.0f, 1.0f); }

// Uses the identity sigmoid(x) = 0.5 * tanh(x / 2) + 0.5. An input of 2 gives 0.5 * 0.7616 + 0.5,
// about 0.881, and the clamped tanh keeps the result within 0 and 1.
float sigmoid_approx(float x) noexcept { return 0.5f * tanh_approx(0.5f * x) + 0.5f; }

float apply_activation_scalar(Activation kind, float x) noexcept {
    switch (kind) {
        case Activation::tanh: return tanh_approx(x);
        case Activation::hardtanh: return std::clamp(x, -1.0f, 1.0f);
        case Activation::relu: return x > 0.0f ? x : 0.0f;
        case Activation::leaky_relu: return x > 0.0f ? x : 0.01f * x;
        case Activation::sigmoid: return sigmoid_approx(x);
        case Activation::silu: return x * sigmoid_approx(x);
        case Activation::leaky_hardtanh:
            // Beyond the limits the slope drops to 0.01 but the curve stays continuous: 3 gives 1
            // + 0.01 * 2 = 1.02.
            if (x > 1.0f) return 1.0f + 0.01f * (x - 1.0f);
            if (x < -1.0f) return -1.0f + 0.01f * (x + 1.0f);
            return x;
    }
    // Reached only for a value outside the listed kinds, which then acts as the identity.
    return x;
}

namespace {

// The kernels twice: for the baseline target, and with 8-float vectors and
// fused multiply-adds for processors that have AVX2. Which one runs is chosen
// once, at load.
namespace base {
using V = v4;
// The included kernel source is compiled against the names defined here, so this namespace and the
// wide one must offer the same set, with W matching the number of floats in V.
constexpr std::size_t W = 4;
inline V vload(const float* p) noexcept { return load<V>(p); }
inline void vstore(float* p, V v) noexcept { store(p, v); }
inline V vsplat(float x) noexcept { return V{x, x, x, x}; }
inline V vfma(V a, V b, V c) noexcept { return a * b + c; }
#include "dsp/hendrove/neural/kernels.inc"
}  // namespace base

// GCC contracts a*b+c in C++ whenever the target has FMA; off here, so that
// only vfma fuses and the activations keep the scalar results.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#pragma clang fp contract(off)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#pragma GCC optimize("fp-contract=off")
#endif
namespace wide {
typedef float V __attribute__((vector_size(32)));
constexpr std::size_t W = 8;
// The unaligned load and store accept any float address. The casts only reinterpret the 32 bytes
// between the two vector types and convert no values.
inline V vload(const float* p) noexcept { return (V)_mm256_loadu_ps(p); }
inline void vstore(float* p, V v) noexcept { _mm256_storeu_ps(p, (__m256)v); }
inline V vsplat(float x) noexcept { return (V)_mm256_set1_ps(x); }
inline V vfma(V a, V b, V c) noexcept { return (V)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c); }
#include "dsp/hendrove/neural/kernels.inc"
}  // namespace wide
QUELVOR_TARGET_END

struct Kernels {
    // Tells matvec_accumulate, which does not go through the pointers, whether it may call the
    // AVX2 routines.
    bool wide;
    void (*activation)(Activation, float*, std::size_t) noexcept;
    void (*gate)(float*, std::size_t) noexcept;
    // Returns false to decline a product, after which matmul_frames does the work itself. As that
    // fallback adds to the output, a declining kernel must leave it untouched.
    bool (*frames_product)(float*, std::size_t, const float*, std::size_t, std::size_t, std::size_t,
                           const float* const*, std::size_t) noexcept;
    void (*fill)(float*, std::size_t, const float*, std::size_t, std::size_t) noexcept;
    void (*mix)(float*, std::size_t, const float*, std::size_t, const float*, std::size_t) noexcept;
    void (*activate)(Activation, float*, std::size_t, std::size_t, bool, std::size_t) noexcept;
    void (*residual)(float*, float*, const float*, const float*, const float*, std::size_t, std::size_t,
                     std::size_t) noexcept;
};

// The entries are matched to the struct's members by position, so a reordered or added member has
// to be followed in both tables.
constexpr Kernels base_kernels{false, base::activation, base::gate, base::frames_product,
                               base::fill_frames, base::mix_frames, base::activate_frames, base::residual_frames};
constexpr Kernels wide_kernels{true, wide::activation, wide::gate, wide::frames_product,
                               wide::fill_frames, wide::mix_frames, wide::activate_frames, wide::residual_frames};
// The baseline ones from the start (constant initialization), so even a
// static initializer elsewhere finds kernels; the best ones once this file's
// initializers have run.
const Kernels* kernels = &base_kernels;
// The comma expression assigns the pointer as a side effect and yields true for the flag itself.
// It depends on has_avx2_fma being defined earlier in the same file, since initializers run in
// that order.
[[maybe_unused]] const bool kernels_chosen = (kernels = has_avx2_fma ? &wide_kernels : &base_kernels, true);

}  // namespace

// Asking for AVX2 on a processor without it returns false and keeps the current table. The pointer
// is a plain variable, so switch only while no other thread is running kernels.
bool set_kernel_target(KernelTarget target) noexcept {
    if (target == KernelTarget::avx2 && !has_avx2_fma) return false;
    kernels = target == KernelTarget::avx2 ? &wide_kernels : &base_kernels;
    return true;
}

void apply_activation(Activation kind, float* values, std::size_t count) noexcept {
    kernels->activation(kind, values, count);
}

void apply_gate(float* z, std::size_t n) noexcept { kernels->gate(z, n); }

// Adds to each output frame the product of one wide matrix with an input made of several segments,
// each read through its own pointer. Pointers are grouped by segment, then frame: with 5 frames,
// segment 2 of frame 1 is src[11]. With 4 rows and a segment length of 2, the columns for segment
// 2 start 16 floats into the matrix.
void matmul_frames(float* out, std::size_t out_stride, const float* m, std::size_t rows, std::size_t seg_len,
                   std::size_t segments, const float* const* src, std::size_t frames) noexcept {
    if (rows == 0 || frames == 0) return;
    if (kernels->frames_product(out, out_stride, m, rows, seg_len, segments, src, frames)) return;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t s = 0; s < segments; ++s)
            matvec_accumulate(out + f * out_stride, m + s * seg_len * rows, seg_len * rows, rows,
                              src[s * frames + f], seg_len);
}

// Like the wrappers after it, this looks up the kernel once for the whole batch of frames rather
// than once per frame.
void fill_frames(float* z, std::size_t stride, const float* v, std::size_t rows, std::size_t frames) noexcept {
    kernels->fill(z, stride, v, rows, frames);
}

void mix_frames(float* z, std::size_t stride, const float* v, std::size_t rows, const float* xs,
                std::size_t frames) noexcept {
    kernels->mix(z, stride, v, rows, xs, frames);
}

void activate_frames(Activation kind, float* z, std::size_t stride, std::size_t c, bool gated,
                     std::size_t frames) noexcept {
    kernels->activate(kind, z, stride, c, gated, frames);
}

void residual_frames(float* head, float* out, const float* z, const float* in, const float* bias, std::size_t c,
                     std::size_t stride, std::size_t frames) noexcept {
    kernels->residual(head, out, z, in, bias, c, stride, frames);
}

// Sums four interleaved partial sums and then the leftovers: for n = 7, four products go through
// the vector and three through the scalar loop. The order of additions differs from a plain loop,
// so rounding can too. An empty input gives 0.
float dot(const float* a, const float* b, std::size_t n) noexcept {
    v4 acc = {0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) acc += load<v4>(a + i) * load<v4>(b + i);
    float s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

void matvec_accumulate_general(float* out, const float* m, std::size_t rows, std::size_t cols,
                               const float* x) noexcept {
    for (std::size_t j = 0; j < cols; ++j) {
        const float* col = m + j * rows;
        const float xj = x[j];
        std::size_t r = 0;
        // Rows are taken in eights, then pairs, then a possible single one; 11 rows become 8 + 2 +
        // 1. No step reads or writes past the column's end.
        for (; r + 8 <= rows; r += 8) {
            store(out + r, load<v4>(out + r) + load<v4>(col + r) * xj);
            store(out + r + 4, load<v4>(out + r + 4) + load<v4>(col + r + 4) * xj);
        }
        for (; r + 2 <= rows; r += 2) store(out + r, load<v2>(out + r) + load<v2>(col + r) * xj);
        if (r < rows) out[r] += col[r] * xj;
    }
}

void matvec_accumulate(float* out, const float* m, std::size_t matrix_size, std::size_t rows, const float* x,
                       std::size_t x_size) noexcept {
    if (rows == 0) return;
    // The column count is limited by both the matrix and the input: 24 floats with 6 rows give 4
    // columns, but an input of 3 values uses only 3. The division drops an incomplete last column,
    // and the check above keeps it from dividing by zero.
    const std::size_t cols = std::min(matrix_size / rows, x_size);
    if (kernels->wide) {
        switch (rows) {
            case 8: matvec_fixed_avx2<8>(out, m, cols, x); return;
            case 16: matvec_fixed_avx2<16>(out, m, cols, x); return;
            case 24: matvec_fixed_avx2<24>(out, m, cols, x); return;
            case 32: matvec_fixed_avx2<32>(out, m, cols, x); return;
            case 40: matvec_fixed_avx2<40>(out, m, cols, x); return;
            case 48: matvec_fixed_avx2<48>(out, m, cols, x); return;
            case 64: matvec_fixed_avx2<64>(out, m, cols, x); return;
            // Row counts without an AVX2 routine, such as 12 or 20, go on to the baseline switch
            // below, so being on a wide processor does not exclude them.
            default: break;
        }
    }
    switch (rows) {
        // With a single row, each column is one float and the matrix lies in memory as a plain
        // array, so the product reduces to a dot product.
        case 1: out[0] += dot(m, x, cols); return;
        case 4: matvec_fixed<4>(out, m, cols, x); return;
        case 6: matvec_6(out, m, cols, x); return;
        case 8: matvec_fixed<8>(out, m, cols, x); return;
        case 12: matvec_fixed<12>(out, m, cols, x); return;
        case 16: matvec_fixed<16>(out, m, cols, x); return;
        case 20: matvec_fixed<20>(out, m, cols, x); return;
        case 24: matvec_fixed<24>(out, m, cols, x); return;
        case 32: matvec_fixed<32>(out, m, cols, x); return;
        case 40: matvec_fixed<40>(out, m, cols, x); return;
        case 48: matvec_fixed<48>(out, m, cols, x); return;
        case 64: matvec_fixed<64>(out, m, cols, x); return;
        default: matvec_accumulate_general(out, m, rows, cols, x); return;
    }
}

}  // namespace quelvor::hendrove::neural
