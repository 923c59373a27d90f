#include "services/math/sgemm.h"

#include <algorithm>

#include "services/math/vector_isa.h"

namespace quelvor {

namespace {

constexpr std::size_t k_tile_rows = 4;
constexpr std::size_t k_tile_cols = 16;

// A full tile of 4 rows by 16 columns of C, its sums held in a local block
// (registers once vectorised) while the k steps stream one short run of B
// each. A step whose four A values are all zero adds nothing and is skipped,
// which keeps sparse weights cheap.
[[gnu::always_inline]] inline void full_tile(std::size_t n, std::size_t k, const float* a, const float* b, float* c) {
    float acc[k_tile_rows][k_tile_cols] = {};
    const float* a0 = a;
    const float* a1 = a + k;
    const float* a2 = a + 2 * k;
    const float* a3 = a + 3 * k;
    for (std::size_t p = 0; p < k; ++p) {
        const float v0 = a0[p], v1 = a1[p], v2 = a2[p], v3 = a3[p];
        if (v0 == 0.0f && v1 == 0.0f && v2 == 0.0f && v3 == 0.0f) continue;
        const float* bp = b + p * n;
        for (std::size_t j = 0; j < k_tile_cols; ++j) {
            acc[0][j] += v0 * bp[j];
            acc[1][j] += v1 * bp[j];
            acc[2][j] += v2 * bp[j];
            acc[3][j] += v3 * bp[j];
        }
    }
    for (std::size_t r = 0; r < k_tile_rows; ++r) std::copy_n(acc[r], k_tile_cols, c + r * n);
}

// Rows i0 .. i1 - 1 of C over the columns j0 .. j1 - 1, a row at a time:
// each nonzero A value scales a contiguous run of B into the row. The ragged
// edges of the tiles (the single-row products of one-channel layers among
// them), and the faster form when most of A is zero (hand-made weights).
[[gnu::always_inline]] inline void row_block(std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1, std::size_t n,
                                             std::size_t k, const float* a, const float* b, float* c) {
    for (std::size_t i = i0; i < i1; ++i) {
        float* ci = c + i * n;
        std::fill(ci + j0, ci + j1, 0.0f);
        for (std::size_t p = 0; p < k; ++p) {
            const float av = a[i * k + p];
            if (av == 0.0f) continue;
            const float* bp = b + p * n;
            for (std::size_t j = j0; j < j1; ++j) ci[j] += av * bp[j];
        }
    }
}

[[gnu::always_inline]] inline void product(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b,
                                            float* c) {
    // Every C value is the sum over k in rising order of its nonzero terms,
    // whichever form runs, so both give the same values.
    const auto zeros = static_cast<std::size_t>(std::count(a, a + m * k, 0.0f));
    if (2 * zeros > m * k) {
        // Blocks of columns, so that the rows of C being summed stay in cache.
        constexpr std::size_t block = 512;
        for (std::size_t j0 = 0; j0 < n; j0 += block) row_block(0, m, j0, std::min(n, j0 + block), n, k, a, b, c);
        return;
    }
    const std::size_t tiled_rows = m - m % k_tile_rows, tiled_cols = n - n % k_tile_cols;
    for (std::size_t i = 0; i < tiled_rows; i += k_tile_rows) {
        for (std::size_t j = 0; j < tiled_cols; j += k_tile_cols) full_tile(n, k, a + i * k, b + j, c + i * n + j);
        if (tiled_cols < n) row_block(i, i + k_tile_rows, tiled_cols, n, n, k, a, b, c);
    }
    if (tiled_rows < m) row_block(tiled_rows, m, 0, n, n, k, a, b, c);
}

void product_baseline(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c) {
    product(m, n, k, a, b, c);
}

// The same code with eight floats a register: each value's sum keeps its
// order and no multiply-add is fused, so both give the same bits.
[[gnu::target("avx2")]] void product_avx2(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b,
                                          float* c) {
    product(m, n, k, a, b, c);
}

}  // namespace

void sgemm_rowmajor(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c) {
    using ProductFn = void (*)(std::size_t, std::size_t, std::size_t, const float*, const float*, float*);
    static const ProductFn chosen = widest_vector_isa() == VectorIsa::baseline ? product_baseline : product_avx2;
    chosen(m, n, k, a, b, c);
}

void sgemm_rowmajor_baseline(std::size_t m, std::size_t n, std::size_t k, const float* a, const float* b, float* c) {
    product_baseline(m, n, k, a, b, c);
}

}  // namespace quelvor
