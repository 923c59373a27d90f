/*
 * Reorders the input by bit-reversed index, then combines it in place in stages of doubling
 * length, all reading one twiddle table.
 */
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "services/fft/fft.h"

namespace quelvor {

void fft_radix2_f64(std::span<std::complex<double>> data, bool inverse) {
    std::size_t n = data.size();
    // Sizes 0 and 1 need no work; a size that is not a power of two returns with the data
    // untouched and no error.
    if (n < 2 || (n & (n - 1)) != 0) return;
    // j counts in bit-reversed order: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7 as i goes from 1 to 7.
    // Swapping only when i < j exchanges each pair once (1 with 4, 3 with 6); without the test the
    // second swap would undo the first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Twiddles from the full table keep the rounding of every stage at one step.
    std::vector<std::complex<double>> w(n / 2);
    double sign = inverse ? 1.0 : -1.0;
    for (std::size_t k = 0; k < n / 2; ++k)
        w[k] = std::polar(1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    // Shorter stages step through the table by stride: with n = 8 and len = 4 they use w[0] and
    // w[2].
    for (std::size_t len = 2; len <= n; len <<= 1) {
        std::size_t half = len / 2, stride = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < half; ++k) {
                auto t = w[k * stride] * data[i + k + half];
                data[i + k + half] = data[i + k] - t;
                data[i + k] += t;
            }
    }
}

}  // namespace quelvor
