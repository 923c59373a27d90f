// The amp rig's cost per block: a crunch guitar rig with an overdrive and a
// squeeze pedal and a hall in the rack, stereo input, 48 kHz.
#include <benchmark/benchmark.h>

#include "catalogue/catalogue.h"
#include "dsp/common/bench_block.h"
#include "dsp/hendrove/hendrove.h"

namespace quelvor::hendrove {
namespace {

void BM_HendroveCrunchTwoPedalsHall(benchmark::State& state) {
    Rig rig = new_amp_rig(Instrument::guitar, "crunch");
    Slot od, comp, hall;
    od.id = 1;
    od.kind = "overdrive";
    comp.id = 2;
    comp.kind = "squeeze";
    hall.id = 3;
    hall.kind = "hall";
    rig.chain.pre = {od, comp};
    rig.chain.post = {hall};
    HendroveProcessor p;
    p.prepare(48000.0f, 1024);
    p.set_state(write_rig_json(rig));
    p.apply_params(default_param_map("hendrove"));
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { p.process(l, r, ctx); });
}
BENCHMARK(BM_HendroveCrunchTwoPedalsHall)->Arg(256);

}  // namespace
}  // namespace quelvor::hendrove
