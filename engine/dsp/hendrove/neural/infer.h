#pragma once
// Numeric building blocks shared by the neural models: the rational tanh and
// the sigmoid built on it, the seven activations, and the matrix-vector
// kernel that adds a column-major matrix times a vector to an output.
//
// [audio thread] Everything here is allocation-free and lock-free.
#include <cstddef>
#include <cstdint>

namespace quelvor::hendrove::neural {

enum class Activation : std::uint8_t { tanh, hardtanh, relu, leaky_relu, sigmoid, silu, leaky_hardtanh };

// Which kernels run: the baseline ones (4-float vectors) or the AVX2+FMA
// ones. The best the processor has is chosen at load; tests and benchmarks
// switch to compare. False when the processor lacks the target.
// [main thread] Never while a model plays.
enum class KernelTarget : std::uint8_t { baseline, avx2 };
bool set_kernel_target(KernelTarget target) noexcept;

// Clamped rational tanh; `tanh_approx_unclamped` skips the final clamp to [-1, 1].
float tanh_approx(float x) noexcept;
float tanh_approx_unclamped(float x) noexcept;
float sigmoid_approx(float x) noexcept;
float apply_activation_scalar(Activation kind, float x) noexcept;
void apply_activation(Activation kind, float* values, std::size_t count) noexcept;
// z[j] *= sigmoid_approx(z[n + j]) for j < n: a gated layer's second half.
void apply_gate(float* z, std::size_t n) noexcept;

// out[0..rows) += M * x, M column-major with `matrix_size` floats; uses
// min(matrix_size / rows, x_size) columns. Row counts 1, 4, 6, 8, 12, 16, 20,
// 24, 32, 40, 48 and 64 keep the output column in registers; others take the
// general form.
void matvec_accumulate(float* out, const float* matrix, std::size_t matrix_size, std::size_t rows, const float* x,
                       std::size_t x_size) noexcept;
// The general form alone, for every row count (benchmarks compare the two).
void matvec_accumulate_general(float* out, const float* matrix, std::size_t rows, std::size_t cols,
                               const float* x) noexcept;
// A product over many frames at once: for each frame f < frames, the `rows`
// values at out + f * out_stride get M times column f added, where column f
// is `segments` runs of seg_len floats, run s starting at src[s * frames + f]
// (a dilated convolution's taps, each from its own history frame). M is
// column-major, rows x (segments * seg_len). Each output sums its products
// in column order, as matvec_accumulate does.
void matmul_frames(float* out, std::size_t out_stride, const float* m, std::size_t rows, std::size_t seg_len,
                   std::size_t segments, const float* const* src, std::size_t frames) noexcept;
// The per-frame steps of a WaveNet layer over many frames, frame f of each
// buffer at f * stride:
// z_f[0..rows) = v;
void fill_frames(float* z, std::size_t stride, const float* v, std::size_t rows, std::size_t frames) noexcept;
// z_f[r] += v[r] * xs[f];
void mix_frames(float* z, std::size_t stride, const float* v, std::size_t rows, const float* xs,
                std::size_t frames) noexcept;
// the activation on z_f[0..c), then, when gated, z_f[j] *= sigmoid_approx(z_f[c + j]);
void activate_frames(Activation kind, float* z, std::size_t stride, std::size_t c, bool gated,
                     std::size_t frames) noexcept;
// head_f[j] += z_f[j] and out_f[j] = in_f[j] + bias[j] for j < c.
void residual_frames(float* head, float* out, const float* z, const float* in, const float* bias, std::size_t c,
                     std::size_t stride, std::size_t frames) noexcept;
// Sum of a[i] * b[i], four products at a time with a scalar tail.
float dot(const float* a, const float* b, std::size_t n) noexcept;

}  // namespace quelvor::hendrove::neural
