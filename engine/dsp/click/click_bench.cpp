#include "dsp/click/click.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

// The bell at sixteenths keeps both voices sounding most of the time.
void BM_click(benchmark::State& state) {
    ClickState s = new_click_state();
    click_prepare(s, 48000.0f);
    click_apply_params(s, {{"sound", 3.0}, {"subdivision", 4.0}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& c) { click_process(s, l, r, c); });
}
BENCHMARK(BM_click)->Arg(64)->Arg(512);

}  // namespace
}  // namespace quelvor
