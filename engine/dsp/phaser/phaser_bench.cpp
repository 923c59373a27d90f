/*
 * Times phaser_process at 48 kHz with default settings, for benchmark arguments 64 and 512, on one
 * state that carries over between blocks.
 */
#include "dsp/common/bench_block.h"
#include "dsp/phaser/phaser.h"

namespace quelvor {
namespace {

void BM_phaser(benchmark::State& state) {
    PhaserState s;
    phaser_prepare(s, 48000.0f);
    phaser_apply_params(s, {});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { phaser_process(s, l, r, c); });
}
BENCHMARK(BM_phaser)->Arg(64)->Arg(512);

}  // namespace
}  // namespace quelvor
