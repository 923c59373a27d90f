/*
 * Times halftime_process in modes 0 and 1, with windows of one beat rather than the default four
 * so that window changes come round more often.
 */
#include "dsp/common/bench_block.h"
#include "dsp/halftime/halftime.h"

namespace quelvor {
namespace {

void BM_halftime(benchmark::State& state) {
    HalftimeState s = new_halftime_state();
    halftime_apply_params(s, {{"mode", static_cast<double>(state.range(1))}, {"length_beats", 1.0}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { halftime_process(s, l, r, c); });
}
// Halftime and stutter (slice crossfades).
BENCHMARK(BM_halftime)->ArgsProduct({{64, 512}, {0, 1}});

}  // namespace
}  // namespace quelvor
