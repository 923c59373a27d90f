/*
 * Times the rider's block call at 48 kHz on default settings, for arguments 64 and 512; building
 * and preparing come before the timed blocks.
 */
#include <benchmark/benchmark.h>

#include "builtin/builtin.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

void BM_RiderBlock(benchmark::State& state) {
    BuiltinPtr b = create_builtin("rider");
    b->prepare(48000.0f, 1024);
    b->apply_params({});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { b->process(l, r, ctx); });
}
BENCHMARK(BM_RiderBlock)->Arg(64)->Arg(512);

}  // namespace
}  // namespace quelvor
