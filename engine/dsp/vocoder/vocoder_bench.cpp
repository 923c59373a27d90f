/*
 * Times one vocoder block on a held chord (notes mode 1), which sounds without any tracked pitch
 * or MIDI, for several pairs of block length and band count.
 */
#include <benchmark/benchmark.h>

#include "builtin/builtin.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

// Arguments: frames, bands.
void BM_VocoderBlock(benchmark::State& state) {
    BuiltinPtr b = create_builtin("vocoder");
    b->prepare(48000.0f, 1024);
    b->apply_params({{"notes", 1}, {"bands", static_cast<double>(state.range(1))}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { b->process(l, r, ctx); });
}
BENCHMARK(BM_VocoderBlock)->Args({64, 20})->Args({512, 20})->Args({512, 32});

}  // namespace
}  // namespace quelvor
