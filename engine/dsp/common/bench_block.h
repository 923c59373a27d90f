#pragma once
// For effect benchmarks only: a stereo block with a fixed source signal copied
// into the working buffers before every run, so in-place effects see steady
// input, and the loop that times one effect per block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "builtin/builtin.h"

namespace quelvor {

struct BenchBlock {
    std::vector<float> source_l, source_r, l, r;

    explicit BenchBlock(std::size_t frames) : source_l(frames), source_r(frames), l(frames), r(frames) {
        std::uint32_t x = 2463534242u;
        for (std::size_t i = 0; i < frames; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            float noise = static_cast<float>(x) * 2.3283064e-10f - 0.5f;
            source_l[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.1f * noise;
            source_r[i] = 0.3f * std::cos(0.031f * static_cast<float>(i)) - 0.1f * noise;
        }
    }
    void refill() {
        l = source_l;
        r = source_r;
    }
    std::span<float> left() { return l; }
    std::span<float> right() { return r; }
};

// Times `process(left, right, ctx)` on blocks of state.range(index) frames.
template <class F>
void bench_blocks(benchmark::State& state, F process, int index = 0) {
    const auto frames = static_cast<std::size_t>(state.range(index));
    BenchBlock block(frames);
    ProcessContext ctx;
    ctx.playing = true;
    for (auto _ : state) {
        block.refill();
        process(block.left(), block.right(), ctx);
        ctx.position += frames;
        benchmark::DoNotOptimize(block.l.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

}  // namespace quelvor
