/*
 * Times the tune built-in through the factory, as a host would run it. The first argument is the
 * block size and the second the mode parameter.
 */
#include <benchmark/benchmark.h>

#include "builtin/builtin.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

void BM_TuneBlock(benchmark::State& state) {
    BuiltinPtr b = create_builtin("tune");
    b->prepare(48000.0f, 1024);
    b->apply_params({{"mode", static_cast<double>(state.range(1))}, {"speed_ms", 10}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { b->process(l, r, ctx); });
}
BENCHMARK(BM_TuneBlock)->Args({64, 0})->Args({512, 0})->Args({512, 1});

}  // namespace
}  // namespace quelvor
