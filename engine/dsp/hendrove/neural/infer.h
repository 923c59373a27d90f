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

// Clamped rational tanh; `tanh_approx_unclamped` skips the final clamp to [-1, 1].
float tanh_approx(float x) noexcept;
float tanh_approx_unclamped(float x) noexcept;
float sigmoid_approx(float x) noexcept;
float apply_activation_scalar(Activation kind, float x) noexcept;
void apply_activation(Activation kind, float* values, std::size_t count) noexcept;

// out[0..rows) += M * x, M column-major with `matrix_size` floats; uses
// min(matrix_size / rows, x_size) columns. Row counts 1, 4, 6, 8, 12, 16, 20,
// 24, 32, 40, 48 and 64 keep the output column in registers; others take the
// general form.
void matvec_accumulate(float* out, const float* matrix, std::size_t matrix_size, std::size_t rows, const float* x,
                       std::size_t x_size) noexcept;
// The general form alone, for every row count (benchmarks compare the two).
void matvec_accumulate_general(float* out, const float* matrix, std::size_t rows, std::size_t cols,
                               const float* x) noexcept;
// Sum of a[i] * b[i], four products at a time with a scalar tail.
float dot(const float* a, const float* b, std::size_t n) noexcept;

}  // namespace quelvor::hendrove::neural
