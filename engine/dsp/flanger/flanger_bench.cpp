/*
 * Times flanger_process over the four pairings of 64 or 512 with through-zero off or on; preparing
 * and setting parameters happen once, before the measured blocks.
 */
#include "dsp/common/bench_block.h"
#include "dsp/flanger/flanger.h"

namespace quelvor {
namespace {

void BM_flanger(benchmark::State& state) {
    FlangerState s = new_flanger();
    flanger_prepare(s, 48000.0f);
    flanger_apply_params(s, {{"through_zero", static_cast<double>(state.range(1))}, {"spread", 90.0}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { flanger_process(s, l, r, c); });
}
BENCHMARK(BM_flanger)->ArgsProduct({{64, 512}, {0, 1}});

}  // namespace
}  // namespace quelvor
