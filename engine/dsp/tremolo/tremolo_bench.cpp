/*
 * Times tremolo_process at 64 and 512 frames on a state prepared once beforehand, with song sync
 * and a quarter-cycle offset between the sides.
 */
#include "dsp/common/bench_block.h"
#include "dsp/tremolo/tremolo.h"

namespace quelvor {
namespace {

void BM_tremolo(benchmark::State& state) {
    TremoloState s = new_tremolo_state();
    tremolo_prepare(s, 48000.0f);
    tremolo_apply_params(s, {{"phase", 90.0}, {"sync", 0.25}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { tremolo_process(s, l, r, c); });
}
BENCHMARK(BM_tremolo)->Arg(64)->Arg(512);

}  // namespace
}  // namespace quelvor
