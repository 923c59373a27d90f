#pragma once
// The single-precision matrix product under every convolution of the stem
// splitter's and the transcriber's networks.
//
// [any thread] Pure; no threads of its own.
#include <cstddef>

namespace quelvor {

// C (m x n) = A (m x k) * B (k x n), row-major 32-bit floats; C is overwritten.
// Built for the widest vector instructions the processor runs (AVX2 or the
// baseline), chosen on first use; every build gives the same bits.
void sgemm_rowmajor(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c);
// The baseline build alone, which the tests hold the wider one against.
void sgemm_rowmajor_baseline(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c);

}  // namespace quelvor
