#include <benchmark/benchmark.h>

#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/bexlow/bexlow.h"

namespace quelvor {
namespace {

// Ten held trigger keys with strum and the arpeggiator on, the parameter map
// applied again every block (the chord table rebuilt), 256 frames at 48 kHz.
// 256 frames last 5.33 ms: a block under 53 us is below 1% of one core.
void BM_BexlowHeldKeysParamEveryBlock(benchmark::State& state) {
    BuiltinPtr b = create_builtin("bexlow");
    b->prepare(48000.0f, 1024);
    ParamMap a = default_param_map("bexlow"), c = a;
    a["strum_ms"] = c["strum_ms"] = 12;
    a["arp"] = c["arp"] = static_cast<double>(state.range(0));
    c["voicing"] = 3;
    b->apply_params(a);
    EventList out(1024);
    ProcessContext ctx;
    ctx.playing = true;
    std::vector<MidiEvent> press;
    for (std::uint8_t k = 0; k < 10; ++k) press.push_back({k, 0x90, static_cast<std::uint8_t>(48 + 2 * k), 100, 3});
    b->process_notes(256, ctx, press, false, out);
    std::uint64_t block = 1;
    for (auto _ : state) {
        b->apply_params(block % 2 ? c : a);
        out.clear();
        ctx.position = block * 256;
        b->process_notes(256, ctx, {}, false, out);
        benchmark::DoNotOptimize(out.size());
        ++block;
    }
}
BENCHMARK(BM_BexlowHeldKeysParamEveryBlock)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
