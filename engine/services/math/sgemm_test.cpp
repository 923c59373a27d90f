#include "services/math/sgemm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "services/math/vector_isa.h"

namespace quelvor {
namespace {

// Sizes around the 4 x 16 tiles (full tiles, ragged edges, a single row or
// column), dense and mostly zero A, against a double-precision loop.
TEST(Sgemm, MatchesThePlainProduct) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    struct Size { std::size_t m, n, k; };
    for (Size s : {Size{1, 1, 1}, {4, 16, 9}, {8, 2112, 40}, {5, 17, 3}, {32, 88, 200}, {1, 704, 297}, {3, 5, 1}}) {
        for (bool sparse : {false, true}) {
            std::vector<float> a(s.m * s.k), b(s.k * s.n), c(s.m * s.n, 7.0f);
            for (float& v : a) v = sparse && d(rng) < 0.8f ? 0.0f : d(rng);
            for (float& v : b) v = d(rng);
            sgemm_rowmajor(s.m, s.n, s.k, a.data(), b.data(), c.data());
            double worst = 0.0;
            for (std::size_t i = 0; i < s.m; ++i)
                for (std::size_t j = 0; j < s.n; ++j) {
                    double want = 0.0;
                    for (std::size_t p = 0; p < s.k; ++p) want += double(a[i * s.k + p]) * b[p * s.n + j];
                    worst = std::max(worst, std::abs(want - c[i * s.n + j]));
                }
            EXPECT_LT(worst, 1e-4) << s.m << "x" << s.n << "x" << s.k << (sparse ? " sparse" : " dense");
        }
    }
}

// Either form sums each value's terms in rising k order, so a row gives the
// same bits whether A is mostly zero or not.
TEST(Sgemm, SparseAndDenseFormsAgreeBitForBit) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    const std::size_t n = 40, k = 30;
    std::vector<float> row(k), b(k * n);
    for (float& v : row) v = d(rng) < 0.3f ? 0.0f : d(rng);
    for (float& v : b) v = d(rng);
    // The row alone (dense enough for tiles) and the row under mostly zero rows.
    std::vector<float> dense(4 * k), sparse(4 * k, 0.0f);
    for (std::size_t r = 0; r < 4; ++r) std::copy(row.begin(), row.end(), dense.begin() + r * k);
    std::copy(row.begin(), row.end(), sparse.begin());
    std::vector<float> cd(4 * n), cs(4 * n);
    sgemm_rowmajor(4, n, k, dense.data(), b.data(), cd.data());
    sgemm_rowmajor(4, n, k, sparse.data(), b.data(), cs.data());
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(cd[j], cs[j]) << j;
}

// The wider build runs the same sums in the same order: the same bits as
// the baseline, for the networks' shapes, dense and mostly zero.
TEST(Sgemm, WideAndBaselineBuildsGiveTheSameBits) {
    if (widest_vector_isa() == VectorIsa::baseline) GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    struct Size { std::size_t m, n, k; };
    for (Size s : {Size{8, 2112, 936}, {1, 2112, 200}, {32, 704, 49}, {1, 704, 672}, {32, 352, 200}, {5, 37, 11}}) {
        for (bool sparse : {false, true}) {
            std::vector<float> a(s.m * s.k), b(s.k * s.n), wide(s.m * s.n), base(s.m * s.n);
            for (float& v : a) v = sparse && d(rng) < 0.8f ? 0.0f : d(rng);
            for (float& v : b) v = d(rng);
            sgemm_rowmajor(s.m, s.n, s.k, a.data(), b.data(), wide.data());
            sgemm_rowmajor_baseline(s.m, s.n, s.k, a.data(), b.data(), base.data());
            EXPECT_EQ(std::memcmp(wide.data(), base.data(), wide.size() * sizeof(float)), 0)
                << s.m << "x" << s.n << "x" << s.k << (sparse ? " sparse" : " dense");
        }
    }
}

}  // namespace
}  // namespace quelvor
