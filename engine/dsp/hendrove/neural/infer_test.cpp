/*
 * Checks the kernels against plain loops and known formulas, on each kernel target the processor
 * can run. The matrix tests fill buffers from fixed seeds, work out a reference with nested loops,
 * then run the kernel from the same starting output and compare within a small tolerance. The
 * activation test asks for exact equality where the array and scalar paths must agree. The kernel
 * target is shared state, so on_each_target switches it before each body and puts it back after
 * the last.
 */
#include "dsp/hendrove/neural/infer.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace quelvor::hendrove::neural {
namespace {

// Runs `body` once per kernel target this processor has, then goes back to the best.
template <class Body>
void on_each_target(Body&& body) {
    for (auto t : {KernelTarget::baseline, KernelTarget::avx2}) {
        if (!set_kernel_target(t)) continue;
        SCOPED_TRACE(t == KernelTarget::avx2 ? "avx2" : "baseline");
        body();
    }
    if (!set_kernel_target(KernelTarget::avx2)) set_kernel_target(KernelTarget::baseline);
}

TEST(NeuralKernels, MatvecMatchesNaiveForEveryRowCount) {
  on_each_target([] {
    // Seeding inside the lambda gives both targets the same numbers, so a failure on one alone
    // points at its kernels.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    // Up to 70 covers the row counts that have their own kernel, those between them, and those
    // above 64.
    for (std::size_t rows = 1; rows <= 70; ++rows) {
        for (std::size_t cols : {1u, 3u, 16u}) {
            // One more column in the matrix than inputs: it must be left out.
            std::vector<float> m(rows * (cols + 1)), x(cols), out(rows), ref(rows);
            for (auto& v : m) v = d(rng);
            for (auto& v : x) v = d(rng);
            // A random starting output shows that the kernel adds to it; one that overwrote it
            // would miss ref.
            for (std::size_t r = 0; r < rows; ++r) out[r] = ref[r] = d(rng);
            for (std::size_t j = 0; j < cols; ++j)
                for (std::size_t r = 0; r < rows; ++r) ref[r] += m[j * rows + r] * x[j];
            matvec_accumulate(out.data(), m.data(), m.size(), rows, x.data(), x.size());
            for (std::size_t r = 0; r < rows; ++r) EXPECT_NEAR(out[r], ref[r], 1e-5f) << rows << "x" << cols;
        }
    }
  });
}

TEST(NeuralKernels, FrameProductsMatchNaive) {
  on_each_target([] {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (std::size_t rows = 1; rows <= 70; ++rows) {
        for (auto [seg_len, segments, frames] : {std::array<std::size_t, 3>{3, 1, 1}, {16, 3, 13}, {5, 2, 64}}) {
            const std::size_t cols = seg_len * segments, stride = rows + 3;  // strides wider than a column
            std::vector<float> m(rows * cols), pool(seg_len * segments * frames * 2), out(stride * frames), ref;
            for (auto& v : m) v = d(rng);
            for (auto& v : pool) v = d(rng);
            for (auto& v : out) v = d(rng);
            ref = out;
            // Every (segment, frame) run at its own, scattered place.
            std::vector<const float*> src(segments * frames);
            // Starts are half a run apart, so runs can overlap. With seg_len 5, entry 1 starts at
            // 7 * 5 / 2 = 17. The largest offset stays below half the pool, which leaves room for
            // a whole run.
            for (std::size_t i = 0; i < src.size(); ++i) src[i] = pool.data() + ((i * 7) % (2 * src.size())) * seg_len / 2;
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t s = 0; s < segments; ++s)
                    for (std::size_t c = 0; c < seg_len; ++c)
                        for (std::size_t r = 0; r < rows; ++r)
                            ref[f * stride + r] += m[(s * seg_len + c) * rows + r] * src[s * frames + f][c];
            matmul_frames(out.data(), stride, m.data(), rows, seg_len, segments, src.data(), frames);
            // Covers the 3 padding floats after each column too: they must still hold their
            // starting values.
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_NEAR(out[i], ref[i], 2e-5f) << rows << " rows, " << cols << " cols, " << frames << " frames";
        }
    }
  });
}

TEST(NeuralKernels, ActivationsFollowTheirFormulas) {
  on_each_target([] {
    // Pins the bits of the clamp limit; an input of 100 must then give exactly what 4.97 gives.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(4.97f), 0x409F0A3Du);
    EXPECT_EQ(tanh_approx(100.0f), tanh_approx(4.97f));
    EXPECT_LE(tanh_approx(4.97f), 1.0f);
    EXPECT_EQ(tanh_approx(0.0f), 0.0f);
    for (float x : {-3.0f, -0.5f, 0.1f, 1.0f, 2.5f}) {
        EXPECT_NEAR(tanh_approx(x), std::tanh(x), 2e-3f) << x;
        EXPECT_NEAR(sigmoid_approx(x), 1.0f / (1.0f + std::exp(-x)), 2e-3f) << x;
    }
    struct Row { Activation a; float x, y; };
    // The leaky kinds have slope 0.01 outside their straight part: leaky_hardtanh at 3 is 1 + 0.01
    // * (3 - 1) = 1.02.
    for (auto [a, x, y] : std::vector<Row>{{Activation::hardtanh, 3.0f, 1.0f},
                                           {Activation::hardtanh, -0.25f, -0.25f},
                                           {Activation::relu, -2.0f, 0.0f},
                                           {Activation::relu, 2.0f, 2.0f},
                                           {Activation::leaky_relu, -2.0f, -0.02f},
                                           {Activation::leaky_hardtanh, 3.0f, 1.02f},
                                           {Activation::leaky_hardtanh, -3.0f, -1.02f},
                                           {Activation::leaky_hardtanh, 0.5f, 0.5f},
                                           {Activation::silu, 1.0f, sigmoid_approx(1.0f)},
                                           {Activation::sigmoid, 0.0f, 0.5f}})
        EXPECT_FLOAT_EQ(apply_activation_scalar(a, x), y);
    // The vector paths and the scalar tail agree value for value.
    std::vector<float> xs;
    // Runs from -6 to 6.1, past the clamp on both sides. 23 is no multiple of 4 or 8, so a tail is
    // left after whole vectors.
    for (int i = 0; i < 23; ++i) xs.push_back(-6.0f + 0.55f * float(i));
    for (auto a : {Activation::tanh, Activation::hardtanh, Activation::relu, Activation::leaky_relu,
                   Activation::sigmoid, Activation::silu, Activation::leaky_hardtanh}) {
        auto v = xs;
        apply_activation(a, v.data(), v.size());
        for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(v[i], apply_activation_scalar(a, xs[i]));
    }
    // The gate multiplies the first half by the sigmoid of the second, value for value.
    auto z = xs;
    z.resize(22);
    apply_gate(z.data(), 11);
    for (std::size_t j = 0; j < 11; ++j) EXPECT_EQ(z[j], xs[j] * sigmoid_approx(xs[11 + j])) << j;
  });
}

}  // namespace
}  // namespace quelvor::hendrove::neural
