#include "dsp/common/bench_block.h"
#include "dsp/space/reverb.h"

namespace quelvor {
namespace {

void BM_reverb(benchmark::State& state) {
    ReverbState s = new_reverb();
    space_set_sample_rate(s, 48000.0f);
    space_apply_params(s, {{"algo", static_cast<double>(state.range(0))}, {"high_cut", 9000.0}, {"duck", 0.3}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { space_process(s, l, r, c); }, 1);
}

// Classic, plate, hall and space (the heaviest: in-line all-passes).
BENCHMARK(BM_reverb)->ArgsProduct({{0, 1, 2, 5}, {64, 512}});

// The hall at mix 0: it runs as at any other mix and passes the input.
void BM_reverb_mix_zero(benchmark::State& state) {
    ReverbState s = new_reverb();
    space_set_sample_rate(s, 48000.0f);
    space_apply_params(s, {{"algo", 2.0}, {"mix", 0.0}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { space_process(s, l, r, c); });
}
BENCHMARK(BM_reverb_mix_zero)->Arg(512);

}  // namespace
}  // namespace quelvor
