/*
 * Times the voice built-in through the Builtin interface, with a mix of 0.8 so the dry blend runs;
 * the second benchmark argument is the drive in dB, 0 or 9.
 */
#include <benchmark/benchmark.h>

#include "builtin/builtin.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

void BM_VoiceBlock(benchmark::State& state) {
    BuiltinPtr b = create_builtin("voice");
    b->prepare(48000.0f, 1024);
    b->apply_params({{"pitch", -5}, {"quantize", 1}, {"drive_db", static_cast<double>(state.range(1))}, {"mix", 0.8}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { b->process(l, r, ctx); });
}
BENCHMARK(BM_VoiceBlock)->Args({64, 0})->Args({512, 0})->Args({512, 9});

}  // namespace
}  // namespace quelvor
