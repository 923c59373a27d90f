#pragma once
// Dot product in eight partial sums so the loop vectorises; scalar tail.
#include <cstddef>

namespace quelvor {

inline float dot8(const float* a, const float* b, std::size_t n) noexcept {
    float lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) lanes[k] += a[i + k] * b[i + k];
    float s = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; i < n; ++i) s += a[i] * b[i];
    return s;
}

}  // namespace quelvor
