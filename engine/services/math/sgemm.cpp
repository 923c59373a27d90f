#include "services/math/sgemm.h"

#include <algorithm>

namespace quelvor {

void sgemm_rowmajor(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c) {
    std::fill(c, c + m * n, 0.0f);
    // Blocks of columns keep a stripe of C in cache while the rows of B stream by.
    constexpr std::size_t block = 512;
    for (std::size_t j0 = 0; j0 < n; j0 += block) {
        const std::size_t j1 = std::min(n, j0 + block);
        for (std::size_t i = 0; i < m; ++i) {
            float* ci = c + i * n;
            for (std::size_t p = 0; p < k; ++p) {
                const float av = a[i * k + p];
                if (av == 0.0f) continue;
                const float* bp = b + p * n;
                for (std::size_t j = j0; j < j1; ++j) ci[j] += av * bp[j];
            }
        }
    }
}

}  // namespace quelvor
