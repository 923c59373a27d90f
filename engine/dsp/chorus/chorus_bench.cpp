/*
 * Times chorus_process at block sizes 64 and 512, on lines sized once for 48 kHz and with feedback
 * on, which the defaults leave off.
 */
#include "dsp/chorus/chorus.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

void BM_chorus(benchmark::State& state) {
    ChorusState s = new_chorus_state();
    chorus_prepare(s, 48000.0f);
    chorus_apply_params(s, {{"feedback", 0.4}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { chorus_process(s, l, r, c); });
}
BENCHMARK(BM_chorus)->Arg(64)->Arg(512);

}  // namespace
}  // namespace quelvor
