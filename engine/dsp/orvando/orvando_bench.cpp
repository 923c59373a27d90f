#include "dsp/common/bench_block.h"
#include "dsp/orvando/orvando.h"

namespace quelvor {
namespace {

// At rest, and with the stutter, the build's riser and the brake all working.
void BM_orvando(benchmark::State& state) {
    PerformanceState s = new_orvando_state();
    if (state.range(1) == 0)
        orvando_apply_params(s, {});
    else
        orvando_apply_params(s, {{"speed", -0.3}, {"stutter", 0.5}, {"build", 0.6}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { orvando_process(s, l, r, c); });
}
BENCHMARK(BM_orvando)->ArgsProduct({{64, 512}, {0, 1}});

}  // namespace
}  // namespace quelvor
