#include <benchmark/benchmark.h>

#include "dsp/common/bench_block.h"
#include "dsp/space/reverb.h"

namespace quelvor {
namespace {

void BM_reverb(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(1));
    ReverbState s = new_reverb();
    space_set_sample_rate(s, 48000.0f);
    space_apply_params(s, {{"algo", static_cast<double>(state.range(0))}, {"high_cut", 9000.0}, {"duck", 0.3}});
    BenchBlock block(frames);
    ProcessContext ctx;
    for (auto _ : state) {
        block.refill();
        space_process(s, block.left(), block.right(), ctx);
        benchmark::DoNotOptimize(block.l.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

// Classic, plate, hall and space (the heaviest: in-line all-passes).
BENCHMARK(BM_reverb)->ArgsProduct({{0, 1, 2, 5}, {64, 512}});

}  // namespace
}  // namespace quelvor
