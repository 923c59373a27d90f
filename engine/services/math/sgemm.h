#pragma once
// The single-precision matrix product under every convolution of the stem
// splitter's and the transcriber's networks.
//
// [any thread] Pure; no threads of its own.
#include <cstddef>

namespace quelvor {

// C (m x n) = A (m x k) * B (k x n), row-major 32-bit floats; C is overwritten.
void sgemm_rowmajor(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c);

}  // namespace quelvor
